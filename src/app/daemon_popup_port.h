#pragma once

// The popup flows' view of the notifier daemon: card requests through the
// process-wide daemon, and the card texts.

#include "app/popup_port.h"

namespace lumivane::app {

class DaemonPopupPort final : public PopupPort {
 public:
  explicit DaemonPopupPort(const Clock& clock) : clock_(clock) {}

  Result<std::shared_ptr<PopupHandle>> BreakAlert(const engine::BreakAlert& alert,
                                                  const CardText& text, const std::string& language,
                                                  bool sound) override;
  Result<std::shared_ptr<PopupHandle>> WaterAlert(const engine::BreakAlert& alert,
                                                  const CardText& text, const std::string& language,
                                                  bool sound) override;
  Result<std::shared_ptr<PopupHandle>> BreakScreen(const engine::BreakType& type, int duration_sec,
                                                   const CardText& text,
                                                   const std::string& language,
                                                   bool sound) override;
  Result<std::shared_ptr<PopupHandle>> SuccessCheck(const std::string& question,
                                                    const std::string& subtitle,
                                                    const std::string& yes, const std::string& no,
                                                    const std::string& language) override;
  void WaterReward(const std::string& language, bool sound) override;
  Status Info(const std::string& title, const std::string& message, const std::string& language,
              bool sound, const std::string& placement) override;
  Status Test(const std::string& kind, bool sound) override;
  Result<bool> AppFeedback(const std::string& display_name, const std::string& label,
                           const std::string& language, bool sound) override;
  Result<std::pair<std::string, bool>> Morning(const engine::MorningInterventionPayload& prompt,
                                               const std::string& language, bool sound) override;

  CardText BreakText(const engine::BreakAlert& alert, const std::string& mode,
                     const std::string& language) override;
  std::string PoolKey(const engine::BreakAlert& alert) override;
  int PoolSize(const std::string& key, const std::string& language) override;
  CardText FormatVariant(const std::string& key, int index, const std::string& language,
                         int seconds, int steps) override;

 private:
  const Clock& clock_;
};

}  // namespace lumivane::app
