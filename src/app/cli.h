#pragma once

// The command line that reaches the running program over its session-bus
// interface: `lumivane status|dnd|break|open|export ...`. None of the
// commands starts the program or opens its window (except `open`, which
// asks the running one to).
//
// Exit codes: 0 done; 1 the program is not running or refused the request;
// 2 bad arguments (the usage is printed).

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumivane::app {

extern const char kCommandUsage[];

// Whether args (without the program's name) start with a command word.
bool IsCommandLine(const std::vector<std::string>& args);

struct CliCommand {
  enum class Kind { kStatus, kDnd, kBreak, kOpen, kExport };
  Kind kind = Kind::kStatus;
  // status
  bool json = false, follow = false;
  std::string status_template;  // --format; empty: the summary line
  // dnd: the program's mode ("30m", "1h", "indefinite", "off")
  std::string dnd_mode;
  // break
  std::string break_type;
  // export
  std::string export_format = "csv";
  int days = 0;  // 0: every stored day
};

// The command args ask for; an error says what is wrong with them.
Result<CliCommand> ParseCommandLine(const std::vector<std::string>& args);

// The one-line summary of a status object, e.g. "sitting 23 min · screen
// 12 min · water 2/8 · score 74 · do not disturb: off".
std::string StatusSummary(const nlohmann::json& status);

// TEMPLATE with each {key} replaced by the status's value of that key
// (strings as they are, numbers, true/false); "{{" and "}}" are literal
// braces. A key the status lacks, or an unclosed brace, is an error.
Result<std::string> FormatStatusTemplate(const std::string& tmpl, const nlohmann::json& status);

// Runs the command against the program owning bus_name; writes results to
// out and messages to err; returns the exit code.
int RunCommandLine(const std::vector<std::string>& args, const std::string& bus_name, FILE* out,
                   FILE* err);

}  // namespace lumivane::app
