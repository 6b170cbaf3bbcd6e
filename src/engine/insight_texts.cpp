/*
 * Holds the wording of the score breakdown, its advice, the trend insights and the mode notices as
 * constant tables, one per language, and picks a table by locale tag. A raw locale goes through
 * normalizeInsightLocale first, since the lookups compare exact tags and answer Vietnamese for
 * whatever they do not match. The tables last for the whole run, so the returned references stay
 * valid. Texts with {name} marks are templates, which the caller completes with FillText.
 */
#include "engine/insight_texts.h"

#include "common/strings.h"

namespace lumivane::engine {
namespace {

// The initialisers are matched to the fields of InsightTexts by position alone. Almost everything
// is a const char*, so two swapped neighbours still compile and show the wrong text, and a string
// left off the end becomes a null pointer. The eleven loose strings at the end are four
// consistency labels, three work time templates, two break kinds and two trend templates. A field
// added to the struct needs its text at the same place in all six tables.
const InsightTexts kEnglish = {
    {"Movement breaks", "Eye breaks", "Active work time"},
    {"A short stand-up break roughly every 45 minutes helps cut long sitting streaks.",
     "The 40-20-20 rule helps reduce eye strain and keeps your focus fresher during long "
     "sessions.",
     "Once you reach around 2 hours of active work, the base score becomes much more stable for "
     "the day."},
    {"Just getting started",
     "The score is still in its warm-up phase. Once more active work is recorded, movement and "
     "eye-break patterns will reflect the day more clearly."},
    {"Your habit rhythm looks strong today",
     "You have kept your breaks fairly consistent while working, so the score reflects a stable "
     "routine across the day."},
    {"There are still several gaps in today's score",
     "The score is not low because you worked too little. It is low because your break rhythm is "
     "lagging behind your work rhythm, so fix the weakest point first."},
    {"Your base routine is decent with one clear gap",
     "Today already has a solid base. Fixing the missing piece should make work and rest feel "
     "more balanced."},
    {"Prioritize short movement breaks",
     "Most of the lost score is coming from missed movement breaks. Cutting long sitting streaks "
     "more consistently will lift the total score quickly.",
     "Stand up or walk a short distance after each longer work stretch."},
    {"Prioritize consistent eye breaks",
     "Your eye-break component is currently lagging behind your work rhythm. Adding short "
     "distance-looking breaks can recover this part fairly quickly.",
     "After each longer work block, look 20 feet away for 20 seconds to create a clear eye "
     "break."},
    {"The score is still in its startup phase",
     "You do not have enough active work time yet for the base score to stabilize. That is "
     "normal if your work session has only recently started.",
     "Keep working at your normal pace. Do not try to optimize the score too early."},
    "Very steady",
    "Doing well",
    "Out of rhythm",
    "Needs recovery",
    "{m}m active work",
    "{h}h {m}m active work",
    "{h}h active work",
    "Eye strain",
    "Long sitting",
    "{type} peaks at {time}",
    "Best break acceptance at {time} ({rate}%)",
};

// This table is also the fallback of insightTextsFor, so it is what a reader with an unmatched
// locale sees. Units stand directly behind the number: {h} = 1 and {m} = 5 give "1g 5p làm việc
// thực". The names inside the braces are keys for FillText and stay untranslated in each table.
const InsightTexts kVietnamese = {
    {"Đứng dậy", "Nghỉ mắt", "Thời gian làm việc thực"},
    {"Mỗi 45 phút nên có một lần đứng dậy ngắn để cắt chuỗi ngồi liên tục.",
     "Quy tắc 40-20-20 giúp mắt bớt mỏi và giữ đầu óc tỉnh hơn khi làm việc dài.",
     "Khi đã có khoảng 2 giờ làm việc thực, điểm nền trong ngày sẽ ổn định hơn."},
    {"Mới bắt đầu ngày làm việc",
     "Điểm hiện tại còn mang tính khởi động. Khi có thêm thời gian làm việc thực, phần đứng dậy "
     "và nghỉ mắt sẽ phản ánh rõ hơn nhịp làm việc hôm nay."},
    {"Nhịp thói quen hôm nay đang rất ổn",
     "Bạn đang giữ được nhịp nghỉ khá đều trong lúc làm việc, nên điểm phản ánh một thói quen "
     "tương đối ổn định trong ngày."},
    {"Điểm hôm nay còn nhiều khoảng trống",
     "Điểm chưa thấp vì bạn làm ít, mà vì nhịp nghỉ đang chưa theo kịp nhịp làm việc. Nên ưu "
     "tiên vá đúng điểm yếu nhất trước."},
    {"Nền thói quen đang ổn nhưng còn một điểm hụt",
     "Ngày hôm nay đã có nền tương đối tốt. Chỉ cần bù thêm phần còn thiếu để nhịp nghỉ và nhịp "
     "làm việc cân hơn."},
    {"Ưu tiên đứng dậy ngắn",
     "Phần điểm mất nhiều nhất đang nằm ở các lần đứng dậy. Chỉ cần cắt chuỗi ngồi liên tục đều "
     "hơn, tổng điểm sẽ lên rõ.",
     "Đứng dậy hoặc đi vài chục bước sau mỗi chặng làm việc dài."},
    {"Ưu tiên nghỉ mắt đều",
     "Phần nghỉ mắt hiện đang thấp hơn nhịp làm việc. Thêm các khoảng nhìn xa ngắn sẽ giúp kéo "
     "lại điểm ở thành phần này khá nhanh.",
     "Cứ mỗi khoảng làm việc dài, nhìn xa 20 giây để tạo một nhịp nghỉ mắt rõ ràng."},
    {"Điểm còn ở giai đoạn khởi động",
     "Bạn chưa có đủ thời gian làm việc thực để điểm nền trong ngày ổn định. Điều này bình "
     "thường nếu buổi làm việc mới bắt đầu.",
     "Tiếp tục làm việc theo nhịp bình thường, đừng cố tối ưu điểm quá sớm."},
    "Rất vững",
    "Đang ổn",
    "Đang hụt nhịp",
    "Cần bù thêm",
    "{m}p làm việc thực",
    "{h}g {m}p làm việc thực",
    "{h}g làm việc thực",
    "Mắt mỏi",
    "Ngồi lâu",
    "{type} nhiều nhất vào {time}",
    "Chấp nhận nghỉ tốt nhất vào {time} ({rate}%)",
};

// The colon after {type} keeps the break kind outside the sentence, so "Fatiga visual" and "Mucho
// tiempo sentado" both fit without agreement. The space in "{rate} %" is part of the text: the
// caller supplies only the number, and each table writes its own percent sign.
const InsightTexts kSpanish = {
    {"Pausas de movimiento", "Descansos visuales", "Tiempo de trabajo activo"},
    {"Una pausa breve para ponerte de pie cada 45 minutos, más o menos, ayuda a cortar los "
     "largos ratos sentado.",
     "La regla 40-20-20 ayuda a reducir la fatiga visual y mantiene tu concentración más fresca "
     "en las sesiones largas.",
     "Cuando llegas a unas 2 horas de trabajo activo, la puntuación base se vuelve mucho más "
     "estable durante el día."},
    {"Apenas empezando",
     "La puntuación aún está en fase de calentamiento. Cuando se registre más trabajo activo, "
     "los patrones de movimiento y de descanso visual reflejarán el día con más claridad."},
    {"Tu ritmo de hábitos se ve sólido hoy",
     "Has mantenido tus pausas bastante constantes mientras trabajabas, así que la puntuación "
     "refleja una rutina estable a lo largo del día."},
    {"Aún quedan varios huecos en la puntuación de hoy",
     "La puntuación no es baja porque hayas trabajado poco. Es baja porque tu ritmo de pausas va "
     "por detrás de tu ritmo de trabajo, así que corrige primero el punto más débil."},
    {"Tu rutina base va bien, con un hueco claro",
     "Hoy ya tienes una base sólida. Completar la parte que falta hará que el trabajo y el "
     "descanso se sientan más equilibrados."},
    {"Prioriza pausas cortas de movimiento",
     "La mayor parte de la puntuación perdida viene de pausas de movimiento que no hiciste. "
     "Cortar los largos ratos sentado con más constancia subirá la puntuación total rápidamente.",
     "Ponte de pie o camina un poco después de cada tramo largo de trabajo."},
    {"Prioriza descansos visuales constantes",
     "Tus descansos visuales van por detrás de tu ritmo de trabajo. Añadir pausas cortas mirando "
     "a lo lejos puede recuperar esta parte con bastante rapidez.",
     "Después de cada bloque largo de trabajo, mira a unos 6 metros durante 20 segundos para "
     "hacer un descanso visual claro."},
    {"La puntuación aún está en su fase inicial",
     "Todavía no tienes suficiente tiempo de trabajo activo para que la puntuación base se "
     "estabilice. Es normal si tu sesión de trabajo empezó hace poco.",
     "Sigue trabajando a tu ritmo normal. No intentes optimizar la puntuación demasiado pronto."},
    "Muy constante",
    "Vas bien",
    "Fuera de ritmo",
    "Necesita recuperación",
    "{m} min de trabajo activo",
    "{h} h {m} min de trabajo activo",
    "{h} h de trabajo activo",
    "Fatiga visual",
    "Mucho tiempo sentado",
    "{type}: pico en la franja {time}",
    "Mejor aceptación de pausas en la franja {time} ({rate} %)",
};

// Here {time} opens the acceptance text, while English puts it near the end. That works because
// FillText finds marks by name, not by order. The parentheses may be full-width, but the braces
// must stay ASCII, as FillText looks for the single byte '{'.
const InsightTexts kChinese = {
    {"起身活动", "护眼休息", "有效工作时长"},
    {"大约每 45 分钟起身活动一下，有助于打断长时间久坐。",
     "40-20-20 法则有助于缓解眼睛疲劳，让你在长时间工作中保持专注。",
     "有效工作约 2 小时后，当天的基础分会稳定得多。"},
    {"刚刚开始",
     "目前的分数仍处于热身阶段。记录到更多有效工作时间后，起身活动和护眼休息的情况会更清楚地反映今"
     "天的节奏。"},
    {"今天的习惯节奏很稳", "你在工作时保持了相当规律的休息，所以分数反映出一天中稳定的作息。"},
    {"今天的分数还有不少空缺",
     "分数偏低并不是因为你工作得少，而是休息节奏没有跟上工作节奏。先补上最薄弱的一环。"},
    {"基础习惯不错，但还有一处明显短板",
     "今天已经打下了不错的基础。补上缺少的部分，工作与休息会更加平衡。"},
    {"优先安排短暂的起身活动",
     "丢失的分数大多来自错过的起身活动。更规律地打断久坐，总分会很快提升。",
     "每段较长的工作之后，站起来或走几步。"},
    {"优先保持规律的护眼休息",
     "护眼休息部分目前落后于你的工作节奏。增加几次短暂的远眺，可以较快地把这部分分数追回来。",
     "每完成一段较长的工作后，远眺约 6 米外 20 秒，给眼睛一次明确的休息。"},
    {"分数仍处于起步阶段",
     "有效工作时间还不够，当天的基础分尚未稳定。如果工作刚开始不久，这很正常。",
     "按平常的节奏继续工作，不必过早刻意追求分数。"},
    "非常稳定",
    "状态不错",
    "节奏失衡",
    "需要补足",
    "有效工作 {m} 分钟",
    "有效工作 {h} 小时 {m} 分钟",
    "有效工作 {h} 小时",
    "眼睛疲劳",
    "久坐",
    "{type}高峰出现在 {time}",
    "{time} 的休息接受率最高（{rate}%）",
};

// Adjacent literals are joined with nothing between them, so a split inside a word does not show:
// the pieces ending in "パタ", then "ー", then starting with "ン" read "パターン". A space added at a
// split would appear in the middle of the sentence.
const InsightTexts kJapanese = {
    {"体を動かす休憩", "目の休憩", "実作業時間"},
    {"45 分ごとを目安に短く立ち上がると、長時間の座りっぱなしを断ち切れます。",
     "40-20-20 ルールは目の疲れを和らげ、長時間の作業でも集中力を保ちやすくします。",
     "実作業が 2 時間ほどになると、その日のベーススコアがぐっと安定します。"},
    {"まだ始まったばかり",
     "スコアはまだウォームアップ段階です。実作業の記録が増えるにつれて、立ち上がりと目の休憩のパタ"
     "ー"
     "ンが今日の様子をより正確に映すようになります。"},
    {"今日は習慣のリズムがとても良好です",
     "作業中も休憩をかなり規則的に取れているので、スコアは一日を通して安定したリズムを表しています"
     "。"},
    {"今日のスコアにはまだ抜けがあります",
     "スコアが低いのは作業時間が短いからではなく、休憩のリズムが作業のリズムに追いついていないため"
     "で"
     "す。まずは一番弱いところから整えましょう。"},
    {"基本のリズムは良好、ただし抜けが一つあります",
     "今日はすでにしっかりした土台があります。足りない部分を補えば、作業と休憩のバランスがもっと良"
     "く"
     "なります。"},
    {"短い立ち上がり休憩を優先",
     "失ったスコアの多くは、逃した立ち上がり休憩によるものです。座りっぱなしをもっと規則的に区切れ"
     "ば"
     "、合計スコアはすぐに上がります。",
     "長めの作業のあとに、立ち上がるか少し歩きましょう。"},
    {"目の休憩を規則的に",
     "目の休憩の項目が作業のリズムに遅れています。短く遠くを見る休憩を足せば、この項目はすぐに取り"
     "戻"
     "せます。",
     "長めの作業のあとは、6 メートルほど先を 20 秒見て、はっきりした目の休憩をとりましょう。"},
    {"スコアはまだ立ち上がり段階です",
     "ベーススコアが安定するほどの実作業時間がまだありません。作業を始めたばかりなら自然なことです"
     "。",
     "いつものペースで作業を続けましょう。早い段階でスコアを気にしすぎないでください。"},
    "とても安定",
    "順調",
    "リズムが乱れ気味",
    "立て直しが必要",
    "実作業 {m} 分",
    "実作業 {h} 時間 {m} 分",
    "実作業 {h} 時間",
    "目の疲れ",
    "座りすぎ",
    "{type}のピークは {time}",
    "休憩の受け入れ率が最も高いのは {time}（{rate}%）",
};

// Korean separates words with spaces, so a literal that breaks between words must end in a space,
// as "오늘 " does before "하루를 "; without it the two words run together. The particle 에 after {time}
// keeps its form whatever sound comes before it, so it suits any value.
const InsightTexts kKorean = {
    {"움직임 휴식", "눈 휴식", "실제 작업 시간"},
    {"약 45분마다 잠깐 일어나면 오래 앉아 있는 흐름을 끊는 데 도움이 돼요.",
     "40-20-20 규칙은 눈의 피로를 줄이고 긴 작업 중에도 집중력을 유지하게 도와줘요.",
     "실제 작업이 2시간 정도 쌓이면 그날의 기본 점수가 훨씬 안정돼요."},
    {"이제 막 시작했어요",
     "점수는 아직 준비 단계예요. 실제 작업 시간이 더 기록되면 일어서기와 눈 휴식 패턴이 오늘 "
     "하루를 "
     "더 분명하게 보여 줄 거예요."},
    {"오늘 습관 리듬이 아주 좋아요",
     "일하는 동안 휴식을 꽤 규칙적으로 챙겨서, 점수가 하루 동안의 안정된 루틴을 보여 주고 있어요."},
    {"오늘 점수에는 아직 빈틈이 많아요",
     "일을 적게 해서 점수가 낮은 게 아니에요. 휴식 리듬이 작업 리듬을 따라가지 못하고 있어서예요. "
     "가장 약한 부분부터 채워 보세요."},
    {"기본 루틴은 괜찮지만 빈틈이 하나 있어요",
     "오늘은 이미 탄탄한 기반이 있어요. 부족한 부분만 채우면 일과 휴식의 균형이 더 좋아질 거예요."},
    {"짧은 움직임 휴식을 우선하세요",
     "잃은 점수의 대부분은 놓친 움직임 휴식에서 나오고 있어요. 오래 앉아 있는 흐름을 더 규칙적으로 "
     "끊으면 총점이 빠르게 올라가요.",
     "긴 작업 구간이 끝날 때마다 일어서거나 잠깐 걸어 보세요."},
    {"규칙적인 눈 휴식을 우선하세요",
     "눈 휴식 항목이 작업 리듬보다 뒤처져 있어요. 잠깐씩 먼 곳을 바라보는 휴식을 더하면 이 부분을 "
     "꽤 빨리 회복할 수 있어요.",
     "긴 작업 구간이 끝날 때마다 6미터 떨어진 곳을 20초 동안 바라보며 눈을 쉬게 하세요."},
    {"점수는 아직 시작 단계예요",
     "기본 점수가 안정될 만큼 실제 작업 시간이 아직 충분하지 않아요. 작업을 시작한 지 얼마 안 "
     "됐다면 자연스러운 일이에요.",
     "평소 속도대로 계속 일하세요. 너무 일찍 점수를 최적화하려 하지 마세요."},
    "매우 안정적",
    "잘하고 있어요",
    "리듬이 흐트러졌어요",
    "회복이 필요해요",
    "실제 작업 {m}분",
    "실제 작업 {h}시간 {m}분",
    "실제 작업 {h}시간",
    "눈 피로",
    "오래 앉기",
    "{type}: {time}에 가장 많아요",
    "휴식 수락률이 가장 높은 시간: {time} ({rate}%)",
};

// The after-hours notice comes first, then the start of work. Both have the same shape, so a swap
// compiles and announces the wrong switch.
const ModeTexts kEnglishModes = {
    {"🌙 After hours", "Alert threshold raised. Feel free to relax."},
    {"☀️ Work hours begin", "Good morning! Lumivane is ready to remind you to take breaks."},
};

// Serves each locale other than the exact tag "en-US", not just Vietnamese.
const ModeTexts kVietnameseModes = {
    {"🌙 Chế độ sau giờ", "Ngưỡng nhắc đã tăng. Bạn có thể thư giãn thoải mái hơn."},
    {"☀️ Bắt đầu giờ làm việc",
     "Chào buổi làm việc! Lumivane sẵn sàng nhắc bạn nghỉ đúng lúc."},
};

}  // namespace

// The comparison is exact and case-sensitive, so "en" gives Vietnamese unless it was normalised
// before. A normalised "es-ES" also gives Vietnamese, because notices exist in two languages while
// insights have six.
const ModeTexts& modeTextsFor(std::string_view locale) {
  return locale == "en-US" ? kEnglishModes : kVietnameseModes;
}

// Trimming and lowering come first, so " EN " becomes "en" and returns "en-US", in the spelling
// the table lookups compare with. Normalising a result again leaves it unchanged.
std::string normalizeInsightLocale(std::string_view locale) {
  const std::string t = ToLowerAscii(TrimSpace(locale));
  // Whole tags are compared, not prefixes: "en-GB" and "en_US" match no branch and end as "vi-VN".
  if (t == "en-us" || t == "en") return "en-US";
  if (t == "es-es" || t == "es") return "es-ES";
  if (t == "zh-cn" || t == "zh") return "zh-CN";
  if (t == "ja-jp" || t == "ja") return "ja-JP";
  if (t == "ko-kr" || t == "ko") return "ko-KR";
  return "vi-VN";
}

// Expects a tag from normalizeInsightLocale; a bare "ja" matches nothing here and falls through to
// Vietnamese. A new language needs a branch both here and there.
const InsightTexts& insightTextsFor(std::string_view locale) {
  if (locale == "en-US") return kEnglish;
  if (locale == "es-ES") return kSpanish;
  if (locale == "zh-CN") return kChinese;
  if (locale == "ja-JP") return kJapanese;
  if (locale == "ko-KR") return kKorean;
  return kVietnamese;
}

// Builds the result in one pass from left to right. Inserted values are not scanned again, so
// braces inside a value stay as text. "{h}h {m}m active work" with h = 2 and m = 5 gives "2h 5m
// active work".
std::string FillText(std::string_view tmpl,
                     std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  // The extra 16 bytes are only headroom for values longer than their marks; the string still
  // grows when they need more.
  out.reserve(tmpl.size() + 16);
  size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] == '{') {
      // Takes the nearest closing brace, without nesting. In "{a{b}" the first name read is "a{b";
      // when that is unknown, only its '{' is copied and the scan goes on, so a known b = 1 is
      // still filled, giving "{a1".
      const size_t close = tmpl.find('}', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = tmpl.substr(i + 1, close - i - 1);
        // With a name listed twice, the first value wins.
        const auto* hit = std::find_if(values.begin(), values.end(),
                                       [&](const auto& v) { return v.first == name; });
        if (hit != values.end()) {
          out += hit->second;
          i = close + 1;
          continue;
        }
      }
    }
    // Reached for plain text, for a '{' that is never closed and for an unknown name. Copying
    // single bytes keeps UTF-8 characters whole, because no byte of a multi-byte character equals
    // '{'.
    out += tmpl[i++];
  }
  return out;
}

}  // namespace lumivane::engine
