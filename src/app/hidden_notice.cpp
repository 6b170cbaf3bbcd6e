/*
 * Picks the card's title and message by exact, case-sensitive match on the language tag. A bare
 * "en" therefore matches no branch and gets the Vietnamese texts.
 */
#include "app/hidden_notice.h"

namespace lumivane::app {

HiddenNotice HiddenNoticeFor(std::string_view language) {
  if (language == "en-US") {
    return {"Lumivane AI is still running",
            "Lumivane AI is still running — open it again from your applications menu."};
  }
  if (language == "es-ES") {
    return {"Lumivane AI sigue en marcha",
            "Lumivane AI sigue en marcha — ábrelo de nuevo desde el menú de aplicaciones."};
  }
  if (language == "zh-CN") {
    return {"Lumivane AI 仍在运行", "Lumivane AI 仍在运行 — 可从应用程序菜单再次打开。"};
  }
  if (language == "ja-JP") {
    return {"Lumivane AI は実行中です",
            "Lumivane AI は実行中です — アプリケーションメニューから再び開けます。"};
  }
  if (language == "ko-KR") {
    return {"Lumivane AI가 계속 실행 중입니다",
            "Lumivane AI가 계속 실행 중입니다 — 애플리케이션 메뉴에서 다시 열 수 있습니다."};
  }
  // "vi-VN" has no branch of its own and arrives here like an unknown tag, so further languages
  // must be tested above this line.
  return {"Lumivane AI vẫn đang chạy",
          "Lumivane AI vẫn đang chạy — hãy mở lại từ menu ứng dụng của bạn."};
}

}  // namespace lumivane::app
