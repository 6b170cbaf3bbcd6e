#pragma once

// The popup flows' view of the notifier daemon: card requests through the
// daemon attached to the port, and the card texts.

#include <memory>
#include <mutex>

#include "app/popup_port.h"

namespace lumivane::notifier {
class NotifierDaemon;
}

namespace lumivane::app {

class DaemonPopupPort final : public PopupPort {
 public:
  // Until a daemon is attached every card ends undelivered at once.
  explicit DaemonPopupPort(const Clock& clock) : clock_(clock) {}

  // The daemon that carries the cards from now on. Thread-safe.
  void Attach(std::shared_ptr<notifier::NotifierDaemon> daemon);
  // Forgets the daemon and returns it (null when none was attached); later
  // cards end undelivered at once. Thread-safe.
  std::shared_ptr<notifier::NotifierDaemon> Detach();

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
  std::shared_ptr<notifier::NotifierDaemon> Daemon() const;

  const Clock& clock_;
  mutable std::mutex mu_;
  std::shared_ptr<notifier::NotifierDaemon> daemon_;
};

}  // namespace lumivane::app
