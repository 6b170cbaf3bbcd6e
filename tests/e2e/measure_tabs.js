// Measures how long the Health Score and Statistics tabs take from the
// arrival of their data to the first frame that shows it, over a year of
// stored history, in headless Chromium against `lumivane --browser`.
// Not a test: prints one line per tab and round (median and worst).
//   node tests/e2e/measure_tabs.js [rounds]
// Environment as for the end-to-end tests (LUMIVANE_BIN, LUMIVANE_SEED,
// LUMIVANE_CHROMIUM).

import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import { Bridge } from "./lib/bridge.js";
import { Program, chromiumPath, lumivaneBinary } from "./lib/program.js";

const rounds = Number(process.argv[2] || 10);
const TABS = [
  { name: "Health Score", ops: ["GetHealthInsights", "GetRecentHealthHistory", "GetAnalyticsTrends"], ready: [".breakdown-row", ".week-row", ".trends-card"] },
  { name: "Statistics", ops: ["GetRecentHealthHistory", "GetAnalyticsTrends"], ready: [".stats-tab .chart-col", ".tile-value"] },
];

// Installed before the page's own scripts: notes when each data response
// has been read in full, and watches frames for the tab's content.
function instrument() {
  window.__lv = { arrivals: [], frame: 0 };
  const original = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await original(input, init);
    const url = typeof input === "string" ? input : input.url;
    const m = /\/api\/call\/([A-Za-z]+)/.exec(url);
    if (m) {
      await response.clone().arrayBuffer();
      window.__lv.arrivals.push({ op: m[1], at: performance.now() });
    }
    return response;
  };
  window.__lvWatch = (selectors) => {
    window.__lv.frame = 0;
    window.__lv.arrivals = [];
    const look = (t) => {
      if (selectors.every((s) => document.querySelector(s))) window.__lv.frame = t;
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  };
}

const seed = process.env.LUMIVANE_SEED || join(lumivaneBinary(), "..", "lumivane-seed-history");
const program = await Program.start({
  args: ["--browser", "--port", "0"],
  prepare: async (home) => {
    const dir = join(home, ".local", "share", "Lumivane");
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    await promisify(execFile)(seed, [join(dir, "lumivane.db"), "365"]);
  },
});
let browser = null;
try {
  const address = await program.dashboardAddress();
  const bridge = new Bridge(address);
  const settings = await bridge.call("GetSettings");
  await bridge.call("UpdateSettings", { ...settings, language: "en-US" });
  await bridge.call("SetUserProfile", "Sam", "26_35", "developer");
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
  await page.addInitScript(instrument);
  await page.goto(address.url, { waitUntil: "load" });
  await page.getByRole("button", { name: "Today", exact: true }).waitFor();

  const results = new Map(TABS.map((t) => [t.name, []]));
  for (let i = 0; i < rounds; i++) {
    for (const tab of TABS) {
      await page.getByRole("navigation").getByRole("button", { name: "Today", exact: true }).click();
      await page.locator(tab.ready[0]).waitFor({ state: "detached" }).catch(() => {});
      await page.evaluate((s) => window.__lvWatch(s), tab.ready);
      await page.getByRole("navigation").getByRole("button", { name: tab.name, exact: true }).click();
      await page.waitForFunction(() => window.__lv.frame > 0);
      const { arrivals, frame } = await page.evaluate(() => window.__lv);
      const mine = arrivals.filter((a) => tab.ops.includes(a.op)).map((a) => a.at);
      if (mine.length === 0) throw new Error(`${tab.name}: the tab asked for no data`);
      results.get(tab.name).push(frame - Math.max(...mine));
    }
  }
  for (const [name, values] of results) {
    values.sort((a, b) => a - b);
    const median = values[Math.floor(values.length / 2)];
    console.log(`${name}: first frame after the data arrived — median ${median.toFixed(1)} ms, worst ${values.at(-1).toFixed(1)} ms over ${values.length} rounds`);
  }
} finally {
  await browser?.close().catch(() => {});
  await program.dispose();
}
