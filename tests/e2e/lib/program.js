// Starting and stopping the real lumivane program for the end-to-end tests:
// a fresh HOME per run, the address it prints, its log, and a clean SIGTERM
// shutdown. Everything waits on conditions with generous deadlines, as these
// tests share a small machine with the rest of the build.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = resolve(here, "..", "..", "..");

// The program under test: LUMIVANE_BIN, else build/bin/lumivane.
export function lumivaneBinary() {
  return process.env.LUMIVANE_BIN || join(REPO_ROOT, "build", "bin", "lumivane");
}

// Where screenshots go: LUMIVANE_ARTIFACTS_DIR, else test-artifacts in the
// build folder the binary lives in (…/build/bin/lumivane → …/build/test-artifacts).
export function artifactsDir() {
  const dir = process.env.LUMIVANE_ARTIFACTS_DIR || join(dirname(dirname(lumivaneBinary())), "test-artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

export function chromiumPath() {
  return process.env.LUMIVANE_CHROMIUM || "/usr/bin/chromium";
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it returns a truthy value or the deadline passes; the
// last error or value is part of the failure message. An error marked
// `fatal` ends the wait at once.
export async function waitFor(what, probe, { timeoutMs = 30_000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
      last = value;
    } catch (err) {
      if (err?.fatal) throw err;
      last = err;
    }
    if (Date.now() > deadline) {
      const detail = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what} (last: ${detail})`);
    }
    await sleep(intervalMs);
  }
}

// A running lumivane with its own temporary HOME.
export class Program {
  // `home` reuses the HOME of an earlier run (a restart); it is then left
  // for its first owner to remove. `prepare(home)` runs before the program
  // starts (seeding its data).
  static async start({ args = [], display = null, env: extra = {}, home: reuse = null, prepare = null } = {}) {
    const bin = lumivaneBinary();
    if (!existsSync(bin)) throw new Error(`lumivane not found at ${bin} (set LUMIVANE_BIN)`);
    const home = reuse ?? (await mkdtemp(join(tmpdir(), "lumivane-e2e-")));
    if (prepare) await prepare(home);
    const env = { ...process.env, ...extra, HOME: home, NO_AT_BRIDGE: "1" };
    // Everything the program derives from the user's folders comes from HOME.
    for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "LUMIVANE_DEBUG", "WAYLAND_DISPLAY"]) {
      delete env[name];
    }
    if (display) env.DISPLAY = display;
    else delete env.DISPLAY;
    const child = spawn(bin, args, { env, cwd: home, stdio: ["ignore", "pipe", "pipe"] });
    return new Program(child, home, reuse === null);
  }

  constructor(child, home, ownsHome = true) {
    this.child = child;
    this.home = home;
    this.ownsHome = ownsHome;
    this.stdout = "";
    this.stderr = "";
    this.exit = new Promise((resolveExit) => {
      child.on("exit", (code, signal) => resolveExit({ code, signal }));
    });
    this.exited = null;
    this.exit.then((e) => (this.exited = e));
    child.stdout.setEncoding("utf8").on("data", (d) => (this.stdout += d));
    child.stderr.setEncoding("utf8").on("data", (d) => (this.stderr += d));
    this.spawnError = null;
    child.on("error", (err) => (this.spawnError = err));
  }

  get pid() {
    return this.child.pid;
  }

  log() {
    return `--- lumivane stdout ---\n${this.stdout}\n--- lumivane stderr ---\n${this.stderr}`;
  }

  // Throws a fatal error (one that ends any wait) when the program has ended.
  assertRunning() {
    if (this.spawnError) throw Object.assign(this.spawnError, { fatal: true });
    if (this.exited) {
      throw Object.assign(new Error(`lumivane ended early (${JSON.stringify(this.exited)})\n${this.log()}`), { fatal: true });
    }
  }

  // Waits for `pattern` on standard output; fails early when the program ends.
  async waitForStdout(pattern, timeoutMs = 60_000) {
    return waitFor(
      `${pattern} on lumivane's standard output`,
      () => {
        const m = pattern.exec(this.stdout);
        if (m) return m;
        this.assertRunning();
        return null;
      },
      { timeoutMs, intervalMs: 50 },
    );
  }

  // The browser-mode address, from the one line the program prints.
  async dashboardAddress(timeoutMs = 60_000) {
    const m = await this.waitForStdout(/^Dashboard: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32}))\n/m, timeoutMs);
    return { url: m[1], port: Number(m[2]), token: m[3] };
  }

  // SIGTERM, then the exit status (null when it did not end in time).
  async terminate(timeoutMs = 60_000) {
    if (this.exited) return this.exited;
    this.child.kill("SIGTERM");
    let timer;
    const late = new Promise((r) => (timer = setTimeout(() => r(null), timeoutMs)));
    try {
      return await Promise.race([this.exit, late]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Last-resort cleanup for a failed test: never leaves the program behind.
  async dispose() {
    if (!this.exited) {
      this.child.kill("SIGKILL");
      await this.exit;
    }
    if (this.ownsHome) await rm(this.home, { recursive: true, force: true });
  }
}
