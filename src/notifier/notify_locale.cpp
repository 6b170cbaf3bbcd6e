/*
 * Holds the tray and reminder texts in six languages and turns them into finished strings. One
 * builder per language fills a notifyLocale; Table() runs all six once and keeps the results under
 * tags such as en-US. NotifyLocaleFor() picks a record by tag, with Vietnamese for an unknown one,
 * and FormatTemplate() puts values into %s and %d slots. fmtDuration() joins the two to give a
 * length of time in words. The builders, the table and SupportedLanguages() have to be kept in
 * step by hand.
 */
#include "notifier/notify_locale.h"

#include <map>

namespace lumivane::notifier {
namespace {

// The fallback language: NotifyLocaleFor() hands out this record for a tag it does not know. The
// fallback works on whole records, so a field left unset in a builder keeps its default value and
// is not borrowed from another language. A new field therefore needs a line in each of the six
// builders.
notifyLocale Vietnamese() {
  notifyLocale l;
  l.TrayDefault = "Lumivane AI - Chăm sóc sức khỏe văn phòng";
  l.TrayDNDOn = "Lumivane AI — Không làm phiền: Đang bật";
  // Takes one text and one number: "A" and 5 give "A — Không làm phiền: 5 phút". FormatTemplate()
  // draws texts and numbers from separate lists, so a translation may put %d before %s without a
  // change in the caller.
  l.TrayDNDMin = "%s — Không làm phiền: %d phút";
  l.TrayOpen = "Mở Lumivane AI";
  l.TrayDNDLabel = "🔕 Không làm phiền";
  l.TrayDND30m = "Tập trung: 30 phút";
  l.TrayDND1h = "Tập trung: 1 giờ";
  l.TrayDNDIndef = "Đến khi tắt";
  l.TrayQuit = "Thoát";
  l.TrayOpenTip = "Hiện cửa sổ chính";
  l.TrayDNDTip = "Tạm tắt mọi nhắc nhở";
  l.TrayDND30mTip = "Tắt nhắc nhở 30 phút";
  l.TrayDND1hTip = "Tắt nhắc nhở 1 giờ";
  l.TrayDNDIndefTip = "Tắt nhắc nhở cho đến khi bật lại";
  l.TrayQuitTip = "Đóng Lumivane AI hoàn toàn";
  // Has no slot, because fmtDuration() returns this text as it stands, without a pass through
  // FormatTemplate().
  l.ZeroSec = "0 giây";
  l.FmtSec = "%d giây";
  l.FmtMin = "%d phút";
  // Minutes have to come first. Both slots are %d and are filled from left to right, so 125
  // seconds arrives as 2 and then 5; a translation that put seconds in front would show the two
  // swapped.
  l.FmtMinSec = "%d phút %d giây";
  l.InfoEyebrow = "THÔNG TIN";
  l.Skip = "Bỏ qua";
  l.EyeEyebrow = "NHẮC NGHỈ MẮT";
  l.EyePrimary = "Nghỉ mắt thôi";
  l.StressEyebrow = "NHẮC HÍT THỞ";
  l.StressPrimary = "Hít thở một chút";
  l.SitEyebrow = "NHẮC VẬN ĐỘNG";
  l.SitPrimary = "Đứng dậy thôi";
  l.BreakSecondary = "Để sau";
  l.EyeCountdownTitle = "Thư giãn mắt";
  l.EyeAlertTitle = "Đến lúc nghỉ mắt";
  // No unit follows %s, so the text put there has to bring its own, as the "20 giây" that
  // fmtDuration() gives for 20 does.
  l.EyeLookMsg = "Nhìn xa khoảng 6m trong %s để mắt thư giãn nhé?";
  l.EyeScreenMsg = "Rời màn hình trong %s để mắt được nghỉ ngơi nhé?";
  l.StressCountdownTitle = "Thả lỏng, hít thở";
  l.StressAlertTitle = "Bạn đang làm việc liên tục";
  l.StressMsg =
      "Có vẻ bạn chưa có khoảng nghỉ tự nhiên nào trong một lúc. Hít thở chậm trong %s nhé?";
  l.SitCountdownTitle = "Đứng dậy vận động";
  l.SitAlertTitle = "Đến lúc đứng dậy";
  l.SitStandMsg = "Đứng dậy, vươn vai nhẹ trong %s nhé?";
  l.SitWalkMsg = "Đứng dậy và đi khoảng %d bước trong %s nhé?";
  l.WaterRewards = {"Tuyệt, cơ thể cảm ơn bạn.", "Tốt lắm, thêm một thói quen tốt nữa rồi.",
                    "Rất tốt. Giữ nhịp này nhé."};
  // Each inner pair is a short heading followed by its message. Both are plain strings, so
  // swapping them would still compile and only show up on screen.
  l.WaterMorning = {{"Bắt đầu ngày mới nhẹ nhàng",
                     "Sau một đêm dài, cơ thể cần được bù nước. Uống một ly nước nhé?"},
                    {"Uống nước đầu ngày", "Nạp nước nhẹ để khởi động tốt hơn nhé?"}};
  l.WaterAfternoon = {
      {"Đầu chiều rồi", "Uống nước nhẹ để tỉnh táo hơn nhé?"},
      {"Làm mới nhịp buổi chiều", "Đầu chiều dễ chậm nhịp. Một ngụm nước giúp bạn tỉnh táo lại."}};
  l.WaterReminder = {{"Nghỉ nhẹ, uống chút nước", "Một ngụm nước rồi tiếp tục nào."},
                     {"Bạn đang làm tốt", "Uống chút nước để cơ thể dễ chịu hơn nhé?"}};
  l.WaterEyebrow = "NHẮC UỐNG NƯỚC";
  l.WaterPrimary = "Đã uống";
  l.WaterSecondary = "Nhắc sau";
  return l;
}

notifyLocale English() {
  notifyLocale l;
  l.TrayDefault = "Lumivane AI - Office health";
  l.TrayDNDOn = "Lumivane AI — Do Not Disturb: On";
  l.TrayDNDMin = "%s — Do Not Disturb: %d min";
  l.TrayOpen = "Open Lumivane AI";
  l.TrayDNDLabel = "🔕 Do Not Disturb";
  l.TrayDND30m = "Focus: 30 min";
  l.TrayDND1h = "Focus: 1 hour";
  l.TrayDNDIndef = "Until restart";
  l.TrayQuit = "Quit";
  l.TrayOpenTip = "Show main window";
  l.TrayDNDTip = "Pause all reminders";
  l.TrayDND30mTip = "Disable reminders for 30 min";
  l.TrayDND1hTip = "Disable reminders for 1 hour";
  l.TrayDNDIndefTip = "Disable reminders until restart";
  l.TrayQuitTip = "Close Lumivane AI completely";
  l.ZeroSec = "0 seconds";
  l.FmtSec = "%d seconds";
  l.FmtMin = "%d minutes";
  // Uses short units where FmtSec and FmtMin spell them out: 90 seconds reads "1 min 30 sec",
  // while 120 reads "2 minutes".
  l.FmtMinSec = "%d min %d sec";
  l.InfoEyebrow = "INFORMATION";
  l.Skip = "Skip";
  l.EyeEyebrow = "EYE BREAK";
  l.EyePrimary = "Take a break";
  l.StressEyebrow = "BREATHING BREAK";
  l.StressPrimary = "Take a breath";
  l.SitEyebrow = "MOVEMENT BREAK";
  l.SitPrimary = "Stand up";
  l.BreakSecondary = "Later";
  l.EyeCountdownTitle = "Eye break";
  l.EyeAlertTitle = "Time for an eye break";
  l.EyeLookMsg = "Look at something about 6 meters away for %s to relax your eyes.";
  l.EyeScreenMsg = "Step away from the screen for %s to rest your eyes.";
  l.StressCountdownTitle = "Breathe and relax";
  l.StressAlertTitle = "You've been at it for a while";
  l.StressMsg = "No natural pause in a while — breathe slowly for %s.";
  l.SitCountdownTitle = "Stand up and move";
  l.SitAlertTitle = "Time to stand up";
  l.SitStandMsg = "Stand up and have a gentle stretch for %s.";
  l.SitWalkMsg = "Stand up and walk about %d steps in %s.";
  l.WaterRewards = {"Nice! Your body thanks you.", "Good habit. Keep it up!",
                    "Well done. Stay hydrated!"};
  l.WaterMorning = {{"Start the day well",
                     "After a night's sleep, your body needs water. Have a glass when you can."},
                    {"Morning hydration", "Kick-start your morning with a glass of water."}};
  l.WaterAfternoon = {
      {"Mid-afternoon check-in", "A glass of water now can help keep your energy up."},
      {"Stay sharp", "Early afternoons can drag — a sip of water helps you stay focused."}};
  l.WaterReminder = {
      {"Quick water break", "A sip of water, then back to it."},
      {"You're doing great", "Keep going — this is a good moment to drink some water."}};
  l.WaterEyebrow = "HYDRATION REMINDER";
  l.WaterPrimary = "I drank";
  l.WaterSecondary = "Remind me later";
  return l;
}

notifyLocale Spanish() {
  notifyLocale l;
  l.TrayDefault = "Lumivane AI - Salud en la oficina";
  l.TrayDNDOn = "Lumivane AI — No molestar: activado";
  l.TrayDNDMin = "%s — No molestar: %d min";
  l.TrayOpen = "Abrir Lumivane AI";
  l.TrayDNDLabel = "🔕 No molestar";
  l.TrayDND30m = "Concentración: 30 min";
  l.TrayDND1h = "Concentración: 1 hora";
  l.TrayDNDIndef = "Hasta reiniciar";
  l.TrayQuit = "Salir";
  l.TrayOpenTip = "Mostrar la ventana principal";
  l.TrayDNDTip = "Pausar todos los recordatorios";
  l.TrayDND30mTip = "Desactivar recordatorios durante 30 min";
  l.TrayDND1hTip = "Desactivar recordatorios durante 1 hora";
  l.TrayDNDIndefTip = "Desactivar recordatorios hasta reiniciar";
  l.TrayQuitTip = "Cerrar Lumivane AI por completo";
  l.ZeroSec = "0 segundos";
  l.FmtSec = "%d segundos";
  l.FmtMin = "%d minutos";
  l.FmtMinSec = "%d min %d s";
  l.InfoEyebrow = "INFORMACIÓN";
  l.Skip = "Omitir";
  l.EyeEyebrow = "DESCANSO VISUAL";
  l.EyePrimary = "Tomar un descanso";
  l.StressEyebrow = "PAUSA PARA RESPIRAR";
  l.StressPrimary = "Respirar un momento";
  l.SitEyebrow = "PAUSA ACTIVA";
  l.SitPrimary = "Levantarme";
  l.BreakSecondary = "Más tarde";
  l.EyeCountdownTitle = "Descanso visual";
  l.EyeAlertTitle = "Hora de descansar la vista";
  l.EyeLookMsg = "Mira algo a unos 6 metros durante %s para relajar la vista.";
  l.EyeScreenMsg = "Aléjate de la pantalla durante %s para descansar la vista.";
  l.StressCountdownTitle = "Respira y relájate";
  l.StressAlertTitle = "Llevas un buen rato sin parar";
  l.StressMsg = "Hace rato que no haces una pausa: respira despacio durante %s.";
  l.SitCountdownTitle = "Levántate y muévete";
  l.SitAlertTitle = "Hora de levantarse";
  l.SitStandMsg = "Levántate y estírate suavemente durante %s.";
  // The step count is a number and the time is a ready-made text: 20 and "1 min 30 s" give "camina
  // unos 20 pasos en 1 min 30 s."
  l.SitWalkMsg = "Levántate y camina unos %d pasos en %s.";
  l.WaterRewards = {"¡Genial! Tu cuerpo te lo agradece.", "Buen hábito. ¡Sigue así!",
                    "Bien hecho. ¡Mantente hidratado!"};
  l.WaterMorning = {{"Empieza bien el día",
                     "Después de dormir, tu cuerpo necesita agua. Bebe un vaso cuando puedas."},
                    {"Hidratación matutina", "Empieza la mañana con un vaso de agua."}};
  // The last message is written as two adjacent literals that the compiler joins. The space that
  // ends the first half keeps "a" and "concentrarte" apart.
  l.WaterAfternoon = {
      {"Control de media tarde", "Un vaso de agua ahora te ayuda a mantener la energía."},
      {"Mantente alerta",
       "Las primeras horas de la tarde se hacen largas: un sorbo de agua te ayuda a "
       "concentrarte."}};
  l.WaterReminder = {
      {"Pausa rápida para beber", "Un sorbo de agua y sigue."},
      {"Lo estás haciendo genial", "Sigue así: es un buen momento para beber agua."}};
  l.WaterEyebrow = "RECORDATORIO DE HIDRATACIÓN";
  l.WaterPrimary = "Ya bebí";
  l.WaterSecondary = "Recuérdamelo luego";
  return l;
}

notifyLocale Chinese() {
  notifyLocale l;
  l.TrayDefault = "Lumivane AI - 办公健康";
  l.TrayDNDOn = "Lumivane AI — 勿扰模式：已开启";
  l.TrayDNDMin = "%s — 勿扰模式：%d 分钟";
  l.TrayOpen = "打开 Lumivane AI";
  l.TrayDNDLabel = "🔕 勿扰模式";
  l.TrayDND30m = "专注：30 分钟";
  l.TrayDND1h = "专注：1 小时";
  l.TrayDNDIndef = "直到重新开启";
  l.TrayQuit = "退出";
  l.TrayOpenTip = "显示主窗口";
  l.TrayDNDTip = "暂停所有提醒";
  l.TrayDND30mTip = "关闭提醒 30 分钟";
  l.TrayDND1hTip = "关闭提醒 1 小时";
  l.TrayDNDIndefTip = "关闭提醒直到重新开启";
  l.TrayQuitTip = "完全关闭 Lumivane AI";
  l.ZeroSec = "0 秒";
  l.FmtSec = "%d 秒";
  l.FmtMin = "%d 分钟";
  l.FmtMinSec = "%d 分 %d 秒";
  l.InfoEyebrow = "信息";
  l.Skip = "跳过";
  l.EyeEyebrow = "护眼提醒";
  l.EyePrimary = "休息一下";
  l.StressEyebrow = "呼吸提醒";
  l.StressPrimary = "深呼吸一下";
  l.SitEyebrow = "活动提醒";
  l.SitPrimary = "站起来";
  l.BreakSecondary = "稍后";
  l.EyeCountdownTitle = "眼部休息";
  l.EyeAlertTitle = "该让眼睛休息了";
  // The time comes straight after the object and before the comma, so "20 秒" reads as part of the
  // first clause.
  l.EyeLookMsg = "看看约 6 米外的物体 %s，让眼睛放松一下。";
  l.EyeScreenMsg = "离开屏幕 %s，让眼睛休息一下。";
  l.StressCountdownTitle = "呼吸放松";
  l.StressAlertTitle = "你已经连续工作一段时间了";
  l.StressMsg = "好一阵没有自然停顿了，慢慢呼吸 %s 吧。";
  l.SitCountdownTitle = "起身活动";
  l.SitAlertTitle = "该站起来了";
  l.SitStandMsg = "站起来轻轻伸展 %s。";
  l.SitWalkMsg = "站起来走大约 %d 步，用时 %s。";
  l.WaterRewards = {"太棒了！你的身体会感谢你。", "好习惯，继续保持！", "做得好，记得补水！"};
  l.WaterMorning = {{"美好的一天从喝水开始", "睡了一夜，身体需要水分。方便时喝一杯水吧。"},
                    {"早晨补水", "用一杯水开启你的早晨。"}};
  l.WaterAfternoon = {{"午后小提醒", "现在喝杯水，有助于保持精力。"},
                      {"保持敏锐", "午后容易犯困，喝口水帮你保持专注。"}};
  l.WaterReminder = {{"喝水小憩", "喝口水，然后继续。"},
                     {"你做得很好", "继续加油，现在正是喝水的好时机。"}};
  l.WaterEyebrow = "喝水提醒";
  l.WaterPrimary = "我喝了";
  l.WaterSecondary = "稍后提醒我";
  return l;
}

notifyLocale Japanese() {
  notifyLocale l;
  l.TrayDefault = "Lumivane AI - オフィスヘルスケア";
  l.TrayDNDOn = "Lumivane AI — おやすみモード：オン";
  l.TrayDNDMin = "%s — おやすみモード：%d 分";
  l.TrayOpen = "Lumivane AI を開く";
  l.TrayDNDLabel = "🔕 おやすみモード";
  l.TrayDND30m = "集中：30 分";
  l.TrayDND1h = "集中：1 時間";
  l.TrayDNDIndef = "再開するまで";
  l.TrayQuit = "終了";
  l.TrayOpenTip = "メインウィンドウを表示";
  l.TrayDNDTip = "すべてのリマインダーを一時停止";
  l.TrayDND30mTip = "30 分間リマインダーをオフ";
  l.TrayDND1hTip = "1 時間リマインダーをオフ";
  l.TrayDNDIndefTip = "再開するまでリマインダーをオフ";
  l.TrayQuitTip = "Lumivane AI を完全に終了";
  l.ZeroSec = "0 秒";
  l.FmtSec = "%d 秒";
  l.FmtMin = "%d 分";
  l.FmtMinSec = "%d 分 %d 秒";
  l.InfoEyebrow = "お知らせ";
  l.Skip = "スキップ";
  l.EyeEyebrow = "目の休憩";
  l.EyePrimary = "休憩する";
  l.StressEyebrow = "呼吸の休憩";
  l.StressPrimary = "深呼吸する";
  l.SitEyebrow = "運動の休憩";
  l.SitPrimary = "立ち上がる";
  l.BreakSecondary = "後で";
  l.EyeCountdownTitle = "目の休憩";
  l.EyeAlertTitle = "目を休める時間です";
  l.EyeLookMsg = "約6m先のものを%s見て、目をリラックスさせましょう。";
  // The slot opens the sentence, since the time goes before the rest of the phrase in Japanese.
  // FormatTemplate() fills a slot at any position, the first byte included.
  l.EyeScreenMsg = "%s画面から離れて、目を休めましょう。";
  l.StressCountdownTitle = "呼吸してリラックス";
  l.StressAlertTitle = "しばらく作業が続いています";
  l.StressMsg = "しばらく自然な休憩がありません。%sゆっくり呼吸しましょう。";
  l.SitCountdownTitle = "立ち上がって体を動かそう";
  l.SitAlertTitle = "立ち上がる時間です";
  l.SitStandMsg = "立ち上がって%s軽くストレッチしましょう。";
  // There are no spaces around the slots, so the values run straight into the text: 20 and "30 秒"
  // give "約20歩、30 秒かけて".
  l.SitWalkMsg = "立ち上がって約%d歩、%sかけて歩きましょう。";
  l.WaterRewards = {"いいですね！体が喜んでいます。", "よい習慣です。この調子で！",
                    "よくできました。水分補給を続けましょう！"};
  l.WaterMorning = {{"よい一日のはじまり",
                     "一晩眠ったあと、体は水分を必要としています。できるときに一杯どうぞ。"},
                    {"朝の水分補給", "コップ一杯の水で朝をスタートしましょう。"}};
  l.WaterAfternoon = {{"午後のチェックイン", "今の一杯の水が、元気を保つ助けになります。"},
                      {"シャキッといこう", "午後は眠くなりがち。ひと口の水で集中を保ちましょう。"}};
  l.WaterReminder = {
      {"ちょっと水分補給", "ひと口飲んで、また続けましょう。"},
      {"よくがんばっています", "その調子。今が水を飲むのにちょうどいいタイミングです。"}};
  l.WaterEyebrow = "水分補給リマインダー";
  l.WaterPrimary = "飲みました";
  l.WaterSecondary = "後で知らせて";
  return l;
}

notifyLocale Korean() {
  notifyLocale l;
  l.TrayDefault = "Lumivane AI - 사무실 건강 관리";
  l.TrayDNDOn = "Lumivane AI — 방해 금지: 켜짐";
  l.TrayDNDMin = "%s — 방해 금지: %d분";
  l.TrayOpen = "Lumivane AI 열기";
  l.TrayDNDLabel = "🔕 방해 금지";
  l.TrayDND30m = "집중: 30분";
  l.TrayDND1h = "집중: 1시간";
  l.TrayDNDIndef = "다시 켤 때까지";
  l.TrayQuit = "종료";
  l.TrayOpenTip = "메인 창 표시";
  l.TrayDNDTip = "모든 알림 일시 중지";
  l.TrayDND30mTip = "30분 동안 알림 끄기";
  l.TrayDND1hTip = "1시간 동안 알림 끄기";
  l.TrayDNDIndefTip = "다시 켤 때까지 알림 끄기";
  l.TrayQuitTip = "Lumivane AI 완전히 종료";
  l.ZeroSec = "0초";
  l.FmtSec = "%d초";
  l.FmtMin = "%d분";
  l.FmtMinSec = "%d분 %d초";
  l.InfoEyebrow = "정보";
  l.Skip = "건너뛰기";
  l.EyeEyebrow = "눈 휴식 알림";
  l.EyePrimary = "휴식하기";
  l.StressEyebrow = "호흡 알림";
  l.StressPrimary = "숨 고르기";
  l.SitEyebrow = "움직임 알림";
  l.SitPrimary = "일어나기";
  l.BreakSecondary = "나중에";
  l.EyeCountdownTitle = "눈 휴식";
  l.EyeAlertTitle = "눈을 쉴 시간이에요";
  // The fixed word 동안 follows the time, so no particle has to change its form to suit the inserted
  // text. Keep a fixed word after each slot when rewording.
  l.EyeLookMsg = "약 6m 떨어진 곳을 %s 동안 바라보며 눈의 긴장을 풀어 주세요.";
  l.EyeScreenMsg = "%s 동안 화면에서 벗어나 눈을 쉬게 해 주세요.";
  l.StressCountdownTitle = "호흡하고 긴장 풀기";
  l.StressAlertTitle = "한동안 쉬지 않고 일했어요";
  l.StressMsg = "한동안 자연스러운 휴식이 없었어요. %s 동안 천천히 숨 쉬세요.";
  l.SitCountdownTitle = "일어나서 움직이세요";
  l.SitAlertTitle = "일어날 시간이에요";
  l.SitStandMsg = "일어나서 %s 동안 가볍게 스트레칭하세요.";
  l.SitWalkMsg = "일어나서 약 %d걸음을 %s 동안 걸어 보세요.";
  l.WaterRewards = {"좋아요! 몸이 고마워해요.", "좋은 습관이에요. 계속 이어 가세요!",
                    "잘했어요. 수분을 유지하세요!"};
  l.WaterMorning = {
      {"좋은 하루의 시작", "밤새 잔 뒤에는 몸에 수분이 필요해요. 가능할 때 물 한 잔 드세요."},
      {"아침 수분 보충", "물 한 잔으로 아침을 시작하세요."}};
  l.WaterAfternoon = {{"오후 체크인", "지금 물 한 잔이 에너지 유지에 도움이 돼요."},
                      {"또렷하게", "이른 오후는 늘어지기 쉬워요. 물 한 모금이 집중을 도와줘요."}};
  l.WaterReminder = {{"잠깐 물 마시기", "물 한 모금 마시고 다시 시작해요."},
                     {"잘하고 있어요", "계속 이대로! 지금이 물 마시기 좋은 때예요."}};
  l.WaterEyebrow = "물 마시기 알림";
  l.WaterPrimary = "마셨어요";
  l.WaterSecondary = "나중에 알려 주세요";
  return l;
}

// The transparent std::less<> lets NotifyLocaleFor() search with a string_view without building a
// std::string for each lookup.
const std::map<std::string, notifyLocale, std::less<>>& Table() {
  // Built on the first call, with all six languages filled whichever one is asked for; the
  // language makes concurrent first calls wait for one another. The map is allocated and never
  // deleted, so references into it stay valid even while other static objects are being destroyed
  // at exit.
  static const auto* table = new std::map<std::string, notifyLocale, std::less<>>{
      {"vi-VN", Vietnamese()}, {"en-US", English()},  {"es-ES", Spanish()},
      {"zh-CN", Chinese()},    {"ja-JP", Japanese()}, {"ko-KR", Korean()},
  };
  return *table;
}

}  // namespace

// Repeats the keys of Table() in a fixed order, which the map cannot give because it sorts by tag
// and would put en-US first. A tag listed here but absent from the table would quietly get
// Vietnamese texts.
const std::vector<std::string>& SupportedLanguages() {
  static const std::vector<std::string> tags = {"vi-VN", "en-US", "es-ES",
                                                "zh-CN", "ja-JP", "ko-KR"};
  return tags;
}

// Matches the whole tag exactly, case included: "en-US" finds English, while "en" or "en-us" gets
// Vietnamese. The returned reference points into the table, so callers may keep it.
const notifyLocale& NotifyLocaleFor(std::string_view tag) {
  const auto& t = Table();
  auto it = t.find(tag);
  // This second lookup is not checked, so the vi-VN entry must stay in Table(); without it the
  // line below would dereference end().
  if (it == t.end()) it = t.find("vi-VN");
  return it->second;
}

// Fills %s from texts and %d from numbers, each list in its own order, and turns %% into a single
// percent sign. Widths and other printf forms are not understood: "%5d" comes out unchanged and
// uses up no number. Values left over at the end are ignored.
std::string FormatTemplate(std::string_view tmpl, std::initializer_list<std::string_view> texts,
                           std::initializer_list<int> numbers) {
  std::string out;
  // The 16 extra bytes are only a guess at the growth; longer values make the string grow as
  // usual.
  out.reserve(tmpl.size() + 16);
  auto next_text = texts.begin();
  auto next_number = numbers.begin();
  // Walks bytes, not characters. That works for UTF-8 text because the byte for % never occurs
  // inside a multi-byte character. Inserted values go straight to the output and are not scanned
  // again, so a % within a text argument stays as it is.
  for (size_t i = 0; i < tmpl.size(); ++i) {
    // A percent sign in the last position has nothing after it and is copied as text; this test
    // also keeps the read of tmpl[i + 1] in range.
    if (tmpl[i] != '%' || i + 1 == tmpl.size()) {
      out.push_back(tmpl[i]);
      continue;
    }
    char kind = tmpl[i + 1];
    // A slot is filled only while its list still has a value. The extra step of i skips the kind
    // letter, and the loop's own step moves past the other byte.
    if (kind == 's' && next_text != texts.end()) {
      out.append(*next_text++);
      ++i;
    } else if (kind == 'd' && next_number != numbers.end()) {
      out.append(std::to_string(*next_number++));
      ++i;
    } else if (kind == '%') {
      out.push_back('%');
      ++i;
    } else {
      // Unknown kind or no value left: only the percent sign is copied, and the next round copies
      // the letter as ordinary text. "%d %d" with the single number 7 gives "7 %d".
      out.push_back('%');
    }
  }
  return out;
}

}  // namespace lumivane::notifier

namespace lumivane::notifier {

// Gives a length of time in the words of the given language, in seconds, minutes, or both. There
// is no hour form, so 3725 seconds in English is "62 min 5 sec". An unknown language tag yields
// Vietnamese.
std::string fmtDuration(int seconds, std::string_view language) {
  const notifyLocale& l = NotifyLocaleFor(language);
  // Negative values count as zero, and returning here means the divisions below only see positive
  // numbers.
  if (seconds <= 0) return l.ZeroSec;
  if (seconds < 60) return FormatTemplate(l.FmtSec, {}, {seconds});
  // Tested before the plain minute form so that leftover seconds are not lost: 125 gives 2 and 5.
  if (seconds % 60 != 0) return FormatTemplate(l.FmtMinSec, {}, {seconds / 60, seconds % 60});
  // Reached only for whole minutes, from 60 seconds up: 120 gives 2, and 3600 gives 60.
  return FormatTemplate(l.FmtMin, {}, {seconds / 60});
}

}  // namespace lumivane::notifier
