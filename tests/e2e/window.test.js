// Opens the real WebKitGTK window on the test display with a fresh HOME and
// checks that it shows the dashboard: the window titled "Lumivane AI" at
// 900×600, painted with the dashboard's own colours (not blank, not an error
// page). The screenshots go to the build folder's test-artifacts. Ends with
// SIGTERM and expects a clean exit.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";
import { Program, artifactsDir, waitFor } from "./lib/program.js";

const run = promisify(execFile);

const TITLE = "Lumivane AI";
// The filled accent (active tab, primary buttons) in the light and the dark
// theme, and the lighter accent.
const ACCENTS = ["#0369A1", "#0EA5E9", "#38BDF8"];

async function tool(cmd, args, timeoutMs = 60_000) {
  const { stdout } = await run(cmd, args, { timeout: timeoutMs, maxBuffer: 64 * 1024 * 1024 });
  return stdout;
}

// The client window's size and its position on the screen.
async function geometry(id) {
  const info = await tool("xwininfo", ["-id", id]);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { x: num("Absolute upper-left X"), y: num("Absolute upper-left Y"), width: num("Width"), height: num("Height"), mapped: /Map State:\s+IsViewable/.test(info) };
}

// Pixel counts per colour of an image, as "#RRGGBB" → count.
async function histogram(file) {
  const out = await tool("convert", [file, "-alpha", "off", "-depth", "8", "-format", "%c", "histogram:info:-"]);
  const counts = new Map();
  for (const line of out.split("\n")) {
    const m = /^\s*(\d+):.*?(#[0-9A-Fa-f]{6})/.exec(line);
    if (m) counts.set(m[2].toUpperCase(), (counts.get(m[2].toUpperCase()) ?? 0) + Number(m[1]));
  }
  return counts;
}

const noDisplay = !process.env.DISPLAY && "DISPLAY is not set: the window needs an X display (scripts/with-display.sh provides one)";

test("the window opens on the display and renders the dashboard", { skip: noDisplay, timeout: 600_000 }, async () => {
  const program = await Program.start({ display: process.env.DISPLAY });
  after(() => program.dispose());
  const dir = artifactsDir();
  const rootShot = join(dir, "window-root.png");
  const windowShot = join(dir, "window-dashboard.png");

  try {
    // --sync waits until the window exists. xdotool gives up with BadWindow
    // when some other window vanishes while it looks (GTK and WebKit create
    // and drop short-lived windows at start-up): look again until the deadline.
    const deadline = Date.now() + 120_000;
    const id = await waitFor(
      `a visible window titled "${TITLE}"`,
      async () => {
        program.assertRunning();
        const left = Math.min(15_000, Math.max(1000, deadline - Date.now()));
        const found = await tool("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${TITLE}$`], left);
        return found.trim().split("\n")[0];
      },
      { timeoutMs: 120_000, intervalMs: 250 },
    );
    assert.match(id, /^\d+$/);
    assert.equal((await tool("xdotool", ["getwindowname", id])).trim(), TITLE);

    const geo = await waitFor("the window to be mapped", async () => {
      program.assertRunning();
      const g = await geometry(id);
      return g.mapped ? g : null;
    });
    assert.deepEqual({ width: geo.width, height: geo.height }, { width: 900, height: 600 }, "window size");

    // The page loads after the window appears: take screenshots until the
    // window's region shows the dashboard.
    let last = null;
    await waitFor(
      "the dashboard to be painted in the window",
      async () => {
        program.assertRunning();
        await tool("import", ["-window", "root", rootShot]);
        const g = await geometry(id);
        await tool("convert", [rootShot, "-crop", `${g.width}x${g.height}+${g.x}+${g.y}`, "+repage", windowShot]);
        const colours = Number((await tool("convert", [windowShot, "-format", "%k", "info:"])).trim());
        const counts = await histogram(windowShot);
        const accent = Math.max(...ACCENTS.map((c) => counts.get(c) ?? 0));
        last = { colours, accent, geometry: g };
        // Many colours (text, icons, the score ring) and a solid block of the
        // active tab's accent: the dashboard's own page, not an empty view.
        return colours > 50 && accent > 2000;
      },
      { timeoutMs: 120_000, intervalMs: 1000 },
    ).catch((err) => {
      err.message += ` ${JSON.stringify(last)}`;
      throw err;
    });

    const exit = await program.terminate(60_000);
    assert.deepEqual(exit, { code: 0, signal: null }, "exit status after SIGTERM");
  } catch (err) {
    err.message += `\nscreenshots: ${rootShot}, ${windowShot}\n${program.log()}`;
    throw err;
  }
});
