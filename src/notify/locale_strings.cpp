/*
 * Holds one constant table of card texts per language and picks one by language tag. The tables
 * are filled by position, so each string must stand at the place of its field in LocaleStrings; a
 * swapped pair still compiles and shows the wrong text. get lower-cases the tag, compares it with
 * the known spellings and returns a reference to a table that lives as long as the program.
 * ShowConfig::from copies from that table whatever a request leaves out.
 */
#include "notify/locale_strings.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lumivane::notify {
namespace {

// Also the table for unknown tags. The smart and morning eyebrows share one text here, while the
// other languages word them differently.
const LocaleStrings kVietnamese = {
    "Thư giãn mắt",
    "Đứng dậy vận động",
    "Làm việc liên tục quá lâu",
    "Bài tập nhẹ",
    "Cá nhân hóa gợi ý",
    "Nhìn xa 6m, không nhìn màn hình",
    "Đứng dậy, đi lại nhẹ nhàng",
    "Hít thở chậm, thả lỏng một chút",
    "Làm theo hướng dẫn",
    "Xác nhận nhóm công việc để học thói quen",
    "Nghỉ mắt ngay",
    "Đứng dậy ngay",
    "Hít thở ngay",
    "Đúng vậy",
    "Thực hiện",
    "Không hỏi lại",
    "Nhắc lại sau",
    "Để sau",
    "Bỏ qua",
    "CẦN CHÚ Ý",
    "THÀNH TÍCH",
    "GỢI Ý HIỆU QUẢ",
    "NHẮC NHẸ",
    "GỢI Ý HIỆU QUẢ",
};

// A new field in LocaleStrings needs a string at the same place in all six tables. One left off
// the end would be a null pointer, which must not be assigned to a std::string.
const LocaleStrings kEnglish = {
    "Eye break",
    "Stand up and move",
    "You've been at it a while",
    "Light exercise",
    "Personalise",
    "Look 6 m away — away from the screen",
    "Stand up and walk around gently",
    "Breathe slowly, relax a little",
    "Follow the guide",
    "Confirm your work category so the app can learn",
    "Take a break",
    "Stand up now",
    "Breathe now",
    "Yes, correct",
    "Do it",
    "Don't ask again",
    "Remind me later",
    "Later",
    "Skip",
    "HEADS UP",
    "ACHIEVEMENT",
    "SMART TIP",
    "GENTLE REMINDER",
    "PRODUCTIVITY TIP",
};

const LocaleStrings kSpanish = {
    "Descanso visual",
    "Levántate y muévete",
    "Llevas un buen rato sin parar",
    "Ejercicio ligero",
    "Personalizar",
    "Mira a 6 m de distancia, lejos de la pantalla",
    "Levántate y camina con calma",
    "Respira despacio y relájate un poco",
    "Sigue la guía",
    "Confirma tu categoría de trabajo para que la app aprenda",
    "Tomar un descanso",
    "Levantarme ahora",
    "Respirar ahora",
    "Sí, correcto",
    "Hacerlo",
    "No volver a preguntar",
    "Recuérdamelo más tarde",
    "Más tarde",
    "Omitir",
    "ATENCIÓN",
    "LOGRO",
    "CONSEJO INTELIGENTE",
    "RECORDATORIO AMABLE",
    "CONSEJO DE PRODUCTIVIDAD",
};

const LocaleStrings kChinese = {
    "眼部休息",
    "起身活动一下",
    "你已经连续工作很久了",
    "轻度运动",
    "个性化",
    "远眺 6 米外，离开屏幕",
    "站起来轻松走动一下",
    "慢慢呼吸，放松一下",
    "跟着指引做",
    "确认你的工作类别，让应用学习你的习惯",
    "休息一下",
    "现在起身",
    "现在呼吸",
    "是的，没错",
    "开始",
    "不再询问",
    "稍后提醒我",
    "稍后",
    "跳过",
    "请注意",
    "成就",
    "智能建议",
    "温馨提醒",
    "效率建议",
};

const LocaleStrings kJapanese = {
    "目の休憩",
    "立ち上がって体を動かそう",
    "長時間作業が続いています",
    "軽い運動",
    "パーソナライズ",
    "画面から離れて6m先を見ましょう",
    "立ち上がって軽く歩きましょう",
    "ゆっくり呼吸して、少しリラックスしましょう",
    "ガイドに従ってください",
    "アプリが学習できるよう、作業カテゴリを確認してください",
    "休憩する",
    "今すぐ立つ",
    "今すぐ深呼吸",
    "はい、正しいです",
    "実行する",
    "今後は聞かない",
    "後でリマインド",
    "後で",
    "スキップ",
    "注意",
    "達成",
    "スマートなヒント",
    "やさしいリマインダー",
    "生産性のヒント",
};

const LocaleStrings kKorean = {
    "눈 휴식",
    "일어나서 움직이세요",
    "오랫동안 쉬지 않고 일했어요",
    "가벼운 운동",
    "맞춤 설정",
    "화면에서 눈을 떼고 6m 앞을 바라보세요",
    "일어나서 가볍게 걸어 보세요",
    "천천히 숨 쉬며 잠시 긴장을 풀어 보세요",
    "안내를 따라 하세요",
    "앱이 학습할 수 있도록 작업 카테고리를 확인해 주세요",
    "휴식하기",
    "지금 일어나기",
    "지금 호흡하기",
    "네, 맞아요",
    "실행",
    "다시 묻지 않기",
    "나중에 알림",
    "나중에",
    "건너뛰기",
    "주의",
    "성과",
    "스마트 팁",
    "가벼운 알림",
    "생산성 팁",
};

}  // namespace

const LocaleStrings& LocaleStrings::get(std::string_view tag) {
  std::string t(tag);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold for non-ASCII bytes.
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Whole tags are compared, not prefixes: "EN-us" becomes "en-us" and matches, but "en-GB" or
  // "en_US" matches nothing and ends up with Vietnamese.
  if (t == "en-us" || t == "en") return kEnglish;
  if (t == "ja-jp" || t == "ja") return kJapanese;
  if (t == "ko-kr" || t == "ko") return kKorean;
  if (t == "zh-cn" || t == "zh") return kChinese;
  if (t == "es-es" || t == "es") return kSpanish;
  // An empty tag lands here too, so callers get a complete table for any input.
  return kVietnamese;
}

}  // namespace lumivane::notify
