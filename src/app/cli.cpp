/*
 * Turns an argument list into one request to the running program and its reply into text and an
 * exit code. Arguments are parsed in full before the connection is opened, so a bad command line
 * never reaches the bus. Status replies arrive as JSON text and pass through one formatting step,
 * whether they are fetched once or followed. The parsing and formatting helpers return their
 * errors, and the run functions print them and choose the exit code.
 */
#include "app/cli.h"

#include <csignal>

#include "common/json_text.h"
#include "common/log.h"
#include "platform/desktop/command_bus.h"
#include "storage/session_repo.h"

namespace lumivane::app {

const char kCommandUsage[] =
    "Usage: lumivane status [--json] [--follow] [--format TEMPLATE]\n"
    "       lumivane dnd 30m|1h|on|off\n"
    "       lumivane break sitting|eye|stress|water\n"
    "       lumivane open\n"
    "       lumivane export [--format csv|json] [--days N]\n"
    "\n"
    "These commands talk to the running program; they never start it.\n"
    "  status         the current status in one line (--json: the whole status object);\n"
    "                 --follow prints a new line each time it changes; --format TEMPLATE\n"
    "                 prints TEMPLATE with {field} replaced by the status's field,\n"
    "                 e.g. --format '{sittingMinutes} min'\n"
    "  dnd            do-not-disturb for 30 minutes, an hour, until turned off, or off\n"
    "  break          marks a break as taken now\n"
    "  open           shows the dashboard\n"
    "  export         every stored day as CSV (default) or JSON on standard output;\n"
    "                 --days N limits it to the last N days\n";

namespace {

// ParseCommandLine treats whatever word is left after its four tests as export, so a word added
// here needs a branch of its own there.
constexpr const char* kCommandWords[] = {"status", "dnd", "break", "open", "export"};

// A whole number of days from 1 to the ten years the history holds.
bool ParseDays(const std::string& text, int* days) {
  // Four characters keep v at 9999 or less, so the sum below cannot overflow. "3660" builds up as
  // 3, 36, 366, 3660; "-5" stops at the minus sign and "0" at the lower bound. *days is written
  // only on success.
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > storage::kMaxHistoryDays) return false;
  *days = v;
  return true;
}

// A JSON string brings its own double quotes and escapes any quote inside the argument.
std::string Quoted(const std::string& s) { return ToJsonText(nlohmann::json(s)); }

Result<CliCommand> ParseStatus(const std::vector<std::string>& args, CliCommand c) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json") {
      c.json = true;
    } else if (args[i] == "--follow") {
      c.follow = true;
    } else if (args[i] == "--format") {
      if (i + 1 >= args.size()) return Error{"--format needs a template"};
      // The next argument is taken as the template whatever it looks like, even if it starts with
      // dashes.
      c.status_template = args[++i];
    } else {
      return Error{"unknown option " + Quoted(args[i]) + " for status"};
    }
  }
  // Checked after the loop so that the order of the two options does not matter. An empty template
  // counts as none.
  if (c.json && !c.status_template.empty())
    return Error{"--json and --format cannot be used together"};
  return c;
}

Result<CliCommand> ParseExport(const std::vector<std::string>& args, CliCommand c) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--format") {
      if (i + 1 >= args.size()) return Error{"--format needs csv or json"};
      c.export_format = args[++i];
      if (c.export_format != "csv" && c.export_format != "json")
        return Error{"unknown export format " + Quoted(c.export_format) + " (csv or json)"};
    } else if (args[i] == "--days") {
      // The bounds test comes first, so a trailing --days never reads past the end of args.
      // Without the option, days stays 0, which asks for every stored day.
      if (i + 1 >= args.size() || !ParseDays(args[i + 1], &c.days))
        return Error{StrFormat("--days needs a number from 1 to %d", storage::kMaxHistoryDays)};
      ++i;
    } else {
      return Error{"unknown option " + Quoted(args[i]) + " for export"};
    }
  }
  return c;
}

// The one word a command takes, from the allowed ones.
Result<std::string> OneWord(const std::vector<std::string>& args,
                            std::initializer_list<const char*> allowed, const char* what) {
  // Two entries: the command word and its one argument. args[0] exists because ParseCommandLine
  // has already matched it.
  if (args.size() != 2) return Error{std::string(args[0]) + " needs one " + what};
  for (const char* a : allowed)
    if (args[1] == a) return args[1];
  return Error{"unknown " + std::string(what) + " " + Quoted(args[1])};
}

void PrintError(FILE* err, const std::string& message) {
  if (message == platform::CommandClient::kNotRunning)
    std::fputs("lumivane: Lumivane is not running\n", err);
  else
    std::fprintf(err, "lumivane: %s\n", message.c_str());
}

// Prints a line and says whether it reached its reader.
bool PrintLine(FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  // Flushing forces the write now, so a closed pipe shows up here while --follow can still stop;
  // ferror also catches a write that failed before the flush.
  return std::fflush(out) == 0 && !std::ferror(out);
}

Result<std::string> StatusLine(const CliCommand& c, const std::string& status_json) {
  // With exceptions turned off, broken text comes back as a discarded value and is refused along
  // with JSON that is not an object.
  auto status = nlohmann::json::parse(status_json, nullptr, false);
  if (status.is_discarded() || !status.is_object())
    return Error{"the program sent a status that is not a JSON object"};
  // The -1 keeps the object on one line, which --follow counts on. Invalid UTF-8 is replaced,
  // where the default handler would throw.
  if (c.json) return status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!c.status_template.empty()) return FormatStatusTemplate(c.status_template, status);
  return StatusSummary(status);
}

int RunStatus(platform::CommandClient& client, const CliCommand& c, FILE* out, FILE* err) {
  if (!c.follow) {
    auto status = client.GetStatus();
    if (!status) {
      PrintError(err, status.error().message);
      return 1;
    }
    auto line = StatusLine(c, *status);
    if (!line) {
      PrintError(err, line.error().message);
      // With a template, a failure exits with 2 like other bad arguments, as an unknown field
      // does. Without one, only an unusable reply can fail, which gives 1.
      return c.status_template.empty() ? 1 : 2;
    }
    return PrintLine(out, *line) ? 0 : 1;
  }
  // A status bar reads one line per change: a status that prints the same
  // line again is not a change for it.
  std::string last;
  // An empty last cannot tell "nothing printed yet" from an empty line, which a template can
  // produce, so the first line needs its own flag.
  bool first = true;
  int code = 0;
  // The callback returns false after a formatting error or a failed write. Only the formatting
  // error sets code, so a reader that went away leaves it at 0; an error from Follow itself takes
  // precedence over code.
  auto st = client.Follow([&](const std::string& status_json) {
    auto line = StatusLine(c, status_json);
    if (!line) {
      PrintError(err, line.error().message);
      code = c.status_template.empty() ? 1 : 2;
      return false;
    }
    if (!first && *line == last) return true;
    first = false;
    last = *line;
    return PrintLine(out, *line);
  });
  if (!st) {
    PrintError(err, st.error().message);
    return 1;
  }
  return code;
}

int Report(const Status& st, FILE* err) {
  if (st) return 0;
  PrintError(err, st.error().message);
  return 1;
}

}  // namespace

// Only the first argument is looked at, so a command word after an option does not count.
bool IsCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  for (const char* w : kCommandWords)
    if (args[0] == w) return true;
  return false;
}

Result<CliCommand> ParseCommandLine(const std::vector<std::string>& args) {
  if (!IsCommandLine(args)) return Error{"no command"};
  CliCommand c;
  const std::string& word = args[0];
  if (word == "status") {
    c.kind = CliCommand::Kind::kStatus;
    return ParseStatus(args, c);
  }
  if (word == "dnd") {
    c.kind = CliCommand::Kind::kDnd;
    auto mode = OneWord(args, {"30m", "1h", "on", "off"}, "do-not-disturb mode");
    if (!mode) return mode.error();
    // The user's "on" becomes the program's "indefinite"; the other three modes are already the
    // program's own words.
    c.dnd_mode = *mode == "on" ? "indefinite" : *mode;
    return c;
  }
  if (word == "break") {
    c.kind = CliCommand::Kind::kBreak;
    auto type = OneWord(args, {"sitting", "eye", "stress", "water"}, "break type");
    if (!type) return type.error();
    c.break_type = *type;
    return c;
  }
  if (word == "open") {
    c.kind = CliCommand::Kind::kOpen;
    if (args.size() != 1) return Error{"open takes no arguments"};
    return c;
  }
  c.kind = CliCommand::Kind::kExport;
  return ParseExport(args, c);
}

std::string StatusSummary(const nlohmann::json& status) {
  // A missing or non-numeric field reads as 0 and a fraction is cut off, so the summary has no
  // error path. flag likewise reads anything but a true boolean as false.
  auto num = [&](const char* key) {
    auto it = status.find(key);
    return it != status.end() && it->is_number() ? it->get<long long>() : 0LL;
  };
  auto flag = [&](const char* key) {
    auto it = status.find(key);
    return it != status.end() && it->is_boolean() && it->get<bool>();
  };
  std::string line = StrFormat("sitting %lld min · screen %lld min · water %lld/%lld · score %lld",
                               num("sittingMinutes"), num("screenMinutes"), num("waterCount"),
                               num("waterGoal"), num("healthScore"));
  // Tested before dndActive because a mode without an end has no minutes to show.
  if (flag("dndIndefinite"))
    line += " · do not disturb: on";
  else if (flag("dndActive"))
    line += StrFormat(" · do not disturb: %lld min", num("dndMinutesLeft"));
  else
    line += " · do not disturb: off";
  if (flag("desktopDnd")) line += " · desktop do not disturb";
  if (flag("inCall")) line += " · in a call";
  return line;
}

Result<std::string> FormatStatusTemplate(const std::string& tmpl, const nlohmann::json& status) {
  std::string out;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    const char ch = tmpl[i];
    // Doubled braces must be recognised before single ones. With a score of 74, "{{literal}}
    // {healthScore}" gives "{" for the first pair, copies the word, gives "}" for the second pair,
    // then fills in the field: "{literal} 74".
    if ((ch == '{' || ch == '}') && i + 1 < tmpl.size() && tmpl[i + 1] == ch) {
      out += ch;
      ++i;
      continue;
    }
    if (ch == '}') return Error{"unmatched } in the template"};
    if (ch != '{') {
      out += ch;
      continue;
    }
    const size_t end = tmpl.find('}', i + 1);
    if (end == std::string::npos) return Error{"unclosed { in the template"};
    const std::string key = tmpl.substr(i + 1, end - i - 1);
    auto it = status.find(key);
    if (it == status.end()) return Error{"unknown status field " + Quoted(key)};
    // dump would put quotes around a string, giving "medium" with its quotes where the template
    // wants the bare word.
    if (it->is_string())
      out += it->get<std::string>();
    else
      out += it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Moves to the closing brace, and the loop's own step passes it. In "{sittingMinutes}m" end is
    // 15, the key is the 14 characters before it, and copying resumes at 16 with the m.
    i = end;
  }
  return out;
}

int RunCommandLine(const std::vector<std::string>& args, const std::string& bus_name, FILE* out,
                   FILE* err) {
  auto command = ParseCommandLine(args);
  if (!command) {
    PrintError(err, command.error().message);
    std::fputc('\n', err);
    std::fputs(kCommandUsage, err);
    return 2;
  }
  // A reader that went away (a status bar restarting) ends --follow
  // through a failed write instead of a signal.
  std::signal(SIGPIPE, SIG_IGN);
  auto client = platform::CommandClient::Connect(bus_name);
  if (!client) {
    PrintError(err, client.error().message);
    return 1;
  }
  const CliCommand& c = *command;
  switch (c.kind) {
    case CliCommand::Kind::kStatus:
      return RunStatus(*client, c, out, err);
    case CliCommand::Kind::kDnd:
      return Report(client->SetDnd(c.dnd_mode), err);
    case CliCommand::Kind::kBreak:
      return Report(client->MarkBreakTaken(c.break_type), err);
    case CliCommand::Kind::kOpen:
      return Report(client->Open(), err);
    case CliCommand::Kind::kExport: {
      auto text = client->Export(c.export_format, c.days);
      if (!text) return Report(text.error(), err);
      // The export is written as received, with no newline added, so the output holds exactly the
      // program's text.
      std::fputs(text->c_str(), out);
      return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    }
  }
  // Each kind returns above; this covers a value outside the enum.
  return 1;
}

}  // namespace lumivane::app
