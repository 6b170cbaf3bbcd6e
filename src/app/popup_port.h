#pragma once

// What the application's popup flows need from the notifier side: card
// requests that return handles, blocking requests for the informational
// cards, and the card texts. The notifier daemon provides the real one; when
// no daemon runs, the flows have no port.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/concurrency.h"
#include "common/result.h"
#include "engine/records.h"

namespace lumivane::app {

// How a card ended. kAnswered: the helper reported a result code for a card
// the user saw (0 = primary action). kUndelivered: the card never reached the
// user or the helper went away while it was open — there is no answer.
struct PopupOutcome {
  enum class End { kAnswered, kUndelivered };
  End end = End::kUndelivered;
  int code = 2;
  bool answered() const { return end == End::kAnswered; }
  bool accepted() const { return answered() && code == 0; }
};

class PopupHandle {
 public:
  virtual ~PopupHandle() = default;
  // True when the helper acknowledged that the card is on screen.
  virtual bool WaitReady(SteadyClock::duration timeout) = 0;
  // The outcome once the card closed, or nullopt when the timeout passed.
  virtual std::optional<PopupOutcome> WaitExit(SteadyClock::duration timeout) = 0;
  // Withdraws the card. Safe to call more than once.
  virtual void Kill() = 0;
};

// A handle that is ready at once and has already ended undelivered: what the
// flows get when no notifier daemon runs.
class FinishedHandle final : public PopupHandle {
 public:
  bool WaitReady(SteadyClock::duration) override { return true; }
  std::optional<PopupOutcome> WaitExit(SteadyClock::duration) override { return PopupOutcome{}; }
  void Kill() override {}
};

struct CardText {
  std::string title;
  std::string body;
};

class PopupPort {
 public:
  virtual ~PopupPort() = default;

  // Cards with a handle.
  virtual Result<std::shared_ptr<PopupHandle>> BreakAlert(const engine::BreakAlert& alert,
                                                          const CardText& text,
                                                          const std::string& language,
                                                          bool sound) = 0;
  virtual Result<std::shared_ptr<PopupHandle>> WaterAlert(const engine::BreakAlert& alert,
                                                          const CardText& text,
                                                          const std::string& language,
                                                          bool sound) = 0;
  virtual Result<std::shared_ptr<PopupHandle>> BreakScreen(const engine::BreakType& type,
                                                           int duration_sec, const CardText& text,
                                                           const std::string& language,
                                                           bool sound) = 0;
  virtual Result<std::shared_ptr<PopupHandle>> SuccessCheck(const std::string& question,
                                                            const std::string& subtitle,
                                                            const std::string& yes,
                                                            const std::string& no,
                                                            const std::string& language) = 0;
  // Fire-and-forget toast.
  virtual void WaterReward(const std::string& language, bool sound) = 0;

  // Blocking cards: return when the card closed.
  virtual Status Info(const std::string& title, const std::string& message,
                      const std::string& language, bool sound, const std::string& placement) = 0;
  virtual Status Test(const std::string& kind, bool sound) = 0;
  // Answer: confirmed (primary action) or not; an error when undelivered.
  virtual Result<bool> AppFeedback(const std::string& display_name, const std::string& label,
                                   const std::string& language, bool sound) = 0;
  // Answer: (action value, dismissed); an error when undelivered.
  virtual Result<std::pair<std::string, bool>> Morning(
      const engine::MorningInterventionPayload& prompt, const std::string& language,
      bool sound) = 0;

  // Texts. mode is "alert" or "countdown".
  virtual CardText BreakText(const engine::BreakAlert& alert, const std::string& mode,
                             const std::string& language) = 0;
  virtual std::string PoolKey(const engine::BreakAlert& alert) = 0;
  virtual int PoolSize(const std::string& key, const std::string& language) = 0;
  virtual CardText FormatVariant(const std::string& key, int index, const std::string& language,
                                 int seconds, int steps) = 0;
};

}  // namespace lumivane::app
