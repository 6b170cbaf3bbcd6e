/*
 * Builds the update helper as bash text: HelperScript writes the plan's values as quoted
 * assignments and appends the fixed body, which reads them only as variables. The body locks the
 * install folder, waits for the old process, swaps the trees by renaming, starts the new program
 * and checks it after the grace period. Up to the lock and the old-tree check a problem ends in
 * stand_down, which leaves the installed tree alone; after that it ends in roll_back, which
 * restarts the installed version.
 */
#include "updater/helper_script.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace lumivane::updater {
namespace {

// The names used here must match the assignments in HelperScript, since bash expands an unset name
// to nothing. The early check that OLD_TREE is absent lets roll_back take its presence as proof
// that this run moved the installed tree aside. mv -T treats the target as the new name itself,
// never as a folder to move into.
constexpr const char kBody[] = R"SCRIPT(
umask 077
log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*" >> "$LOG_FILE"; }

NEW_PID=
start_program() {
  # The lock stays with this script: the program must not inherit it.
  setsid "$1/bin/lumivane" "${RELAUNCH_ARGS[@]}" </dev/null >>"$LOG_FILE" 2>&1 9<&- &
  NEW_PID=$!
}

# Leaves everything as it is: another helper or a leftover owns the tree.
stand_down() {
  log "ERROR: $1 — this update is dropped, the installed tree is left alone"
  rm -rf -- "$NEW_TREE"
  rm -f -- "$INSTALLER"
  exit 1
}

# Puts the previous tree back (when it was moved aside) and starts it.
roll_back() {
  log "ERROR: $1 — restoring the previous version"
  if [[ -d "$OLD_TREE" ]]; then
    if [[ -e "$APP_TREE" ]]; then
      mv -T -- "$APP_TREE" "$APP_TREE.failed" && rm -rf -- "$APP_TREE.failed"
    fi
    mv -T -- "$OLD_TREE" "$APP_TREE" || log "ERROR: could not restore $OLD_TREE"
  fi
  rm -rf -- "$NEW_TREE"
  rm -f -- "$INSTALLER"
  # The program tells the user at its next start.
  [[ -n "$FAILURE_NOTE" ]] && printf '%s\n' "$VERSION" > "$FAILURE_NOTE"
  start_program "$APP_TREE"
  log "Restored and started the previous version (pid $NEW_PID)"
  exit 1
}

log "=== Lumivane Linux Update Helper ==="
log "Installer: $INSTALLER"
log "Tree: $APP_TREE"
log "Install folder: $INSTALL_DIR"

# One helper per install folder at a time: the lock on the folder is held
# until this script ends.
exec 9<"$INSTALL_DIR" || stand_down "cannot open $INSTALL_DIR to lock it"
flock -n 9 || stand_down "another update of $APP_TREE is being installed"
[[ -e "$OLD_TREE" ]] && stand_down "$OLD_TREE already exists"

# Wait for our own program (by process id, not by name) to end.
tries=0
while (( tries < WAIT_TRIES )) && kill -0 "$WAIT_PID" 2>/dev/null; do
  sleep 0.5
  tries=$((tries + 1))
done
log "Waited $((tries / 2)) seconds for process $WAIT_PID"
if kill -0 "$WAIT_PID" 2>/dev/null; then
  log "WARNING: process $WAIT_PID still runs; replacing the tree anyway"
fi

[[ -x "$NEW_TREE/bin/lumivane" ]] || roll_back "the new tree has no program"
mv -T -- "$APP_TREE" "$OLD_TREE" || roll_back "could not move the installed tree aside"
mv -T -- "$NEW_TREE" "$APP_TREE" || roll_back "could not move the new tree in place"
log "Replaced $APP_TREE"

start_program "$APP_TREE"
sleep "$START_GRACE"
kill -0 "$NEW_PID" 2>/dev/null || roll_back "the new version did not keep running"
rm -rf -- "$OLD_TREE"
rm -f -- "$INSTALLER"
log "Launched: $APP_TREE/bin/lumivane (pid $NEW_PID)"
exit 0
)SCRIPT";

}  // namespace

// Bash has no escape inside single quotes, so a quote closes the word, adds an escaped quote and
// opens it again. Empty text gives '', which still counts as one argument.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string HelperScript(const HelperPlan& plan) {
  // sleep(1) reads a decimal point whatever the user's locale (a Vietnamese
  // or German one would print a comma), so no locale-aware formatting here.
  char grace_buf[32];
  // Two decimals: 5 becomes "5.00" and 0.3 becomes "0.30". to_chars writes no terminating zero, so
  // the string's end comes from done.ptr; on an error it is empty.
  const auto done = std::to_chars(grace_buf, grace_buf + sizeof grace_buf, plan.start_grace_seconds,
                                  std::chars_format::fixed, 2);
  const std::string grace(grace_buf, done.ec == std::errc() ? done.ptr : grace_buf);
  std::string s = "#!/bin/bash\n# Lumivane update helper (generated; safe to delete).\n";
  s += "LOG_FILE=" + ShellQuote(plan.log_file) + "\n";
  s += "INSTALLER=" + ShellQuote(plan.installer) + "\n";
  s += "APP_TREE=" + ShellQuote(plan.app_tree) + "\n";
  s += "INSTALL_DIR=" + ShellQuote(plan.install_dir) + "\n";
  s += "NEW_TREE=" + ShellQuote(plan.new_tree) + "\n";
  s += "OLD_TREE=" + ShellQuote(plan.old_tree) + "\n";
  s += "VERSION=" + ShellQuote(plan.version) + "\n";
  s += "FAILURE_NOTE=" + ShellQuote(plan.failure_note) + "\n";
  s += "WAIT_PID=" + ShellQuote(std::to_string(plan.pid)) + "\n";
  s += "WAIT_TRIES=" + ShellQuote(std::to_string(plan.wait_tries)) + "\n";
  s += "START_GRACE=" + ShellQuote(grace) + "\n";
  s += "RELAUNCH_ARGS=(";
  // One quoted word per argument, so spaces inside an argument survive. An empty list gives
  // RELAUNCH_ARGS=(), which expands to no arguments.
  for (size_t i = 0; i < plan.relaunch_args.size(); ++i) {
    if (i) s += ' ';
    s += ShellQuote(plan.relaunch_args[i]);
  }
  s += ")\n";
  // The body comes last because its commands run as bash reads them and need the values set above.
  s += kBody;
  return s;
}

}  // namespace lumivane::updater
