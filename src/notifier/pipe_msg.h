#pragma once

// The one message record of the popup link between lumivane and
// lumivane-notify, and its JSON line codec. Both programs link this.
//
// Wire format: one JSON object per line, UTF-8, ended by a single line feed.
// Every key is optional; unknown keys are ignored; a known key holding the
// wrong JSON type makes the whole line invalid; JSON null counts as absent.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lumivane::link {

struct PipeMsg {
  std::optional<std::string> id{};       // request id (UUID text)
  std::optional<std::string> op{};       // main program → helper: "show", "dismiss", "ping"
  std::optional<std::string> ev{};       // helper → main program: "ready", "result", "hb", "pong"
  std::optional<std::string> mode{};     // "alert", "info", "countdown"
  std::optional<std::string> type{};     // card type ("eye", "water", "info", ...)
  std::optional<std::string> locale{};   // language tag of the helper's default texts
  std::optional<std::string> eyebrow{};  // caption above the title
  std::optional<std::string> title{};
  std::optional<std::string> message{};
  std::optional<std::string> primary{};    // primary button label
  std::optional<std::string> secondary{};  // secondary button label
  std::optional<std::string> skip{};       // countdown skip button label
  std::optional<int> duration{};           // seconds
  std::optional<bool> sound{};
  std::optional<std::string> variant{};    // colour theme
  std::optional<std::string> detail{};     // extra line of detail
  std::optional<std::string> placement{};  // "default" or "elevated"
  std::optional<int> code{};               // result code, in "result" only

  bool operator==(const PipeMsg&) const = default;
};

// Which keys a writer puts on the wire.
enum class EncodeRule {
  // The main program's rule: a key is written only when its value is a
  // non-empty string, a non-zero number or true — except "sound", which is
  // written whenever it is set (false included).
  kOmitEmpty,
  // The helper's rule: every present value is written (so "code": 0 goes out).
  kPresent,
};

// Encodes one message as a JSON object without the line feed. Fails when a
// text is not valid UTF-8.
Result<std::string> EncodePipeMsg(const PipeMsg& msg, EncodeRule rule);

// Encodes and appends the line feed: the exact bytes of one write.
Result<std::string> EncodePipeLine(const PipeMsg& msg, EncodeRule rule);

// Decodes one line (without its line feed). Fails when the line is not a JSON
// object or a known key has the wrong type; the error says why.
Result<PipeMsg> DecodePipeMsg(std::string_view line);

// Writes the message as its JSON text (every present key); for test output.
std::ostream& operator<<(std::ostream& os, const PipeMsg& msg);

// A fresh random version-4 UUID in its canonical 36-character form.
std::string NewRequestId();

}  // namespace lumivane::link
