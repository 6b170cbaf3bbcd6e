// The Health Score and Statistics tabs of `lumivane --browser` over a
// generated history (lumivane-seed-history writes 45 days into the fresh
// HOME's database before the program starts): both tabs in all six
// languages at the window's size without sideways overflow, readable text
// contrast in the light and dark themes, period switching, a day of the
// week opening Statistics, the empty states when the reads come back empty,
// and no errors in the page. Screenshots land in the build folder's
// test-artifacts.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import { seriousAxeViolations } from "./lib/axe.js";
import { Bridge } from "./lib/bridge.js";
import { truncated } from "./lib/page-checks.js";
import { Program, artifactsDir, chromiumPath, lumivaneBinary, waitFor } from "./lib/program.js";

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

// Side-bar names of the two tabs and of Today in each language.
const NAV = {
  "vi-VN": { today: "Hôm nay", health: "Nhịp hôm nay", stats: "Thống kê" },
  "en-US": { today: "Today", health: "Health Score", stats: "Statistics" },
  "es-ES": { today: "Hoy", health: "Puntuación de salud", stats: "Estadísticas" },
  "zh-CN": { today: "今天", health: "健康评分", stats: "统计" },
  "ja-JP": { today: "今日", health: "ヘルススコア", stats: "統計" },
  "ko-KR": { today: "오늘", health: "건강 점수", stats: "통계" },
};

function seedTool() {
  return process.env.LUMIVANE_SEED || join(lumivaneBinary(), "..", "lumivane-seed-history");
}

// Elements wider than their box inside the frame.
function overflow(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".sidebar, .main, .content, .card, .tiles, .chart, .periods")]
      .filter((el) => el.scrollWidth > el.clientWidth + 1)
      .map((el) => `${el.className}: ${el.scrollWidth} > ${el.clientWidth}`),
  );
}

// Text whose contrast against the background behind it is below 4.5:1
// (3:1 for large text), with backgrounds composited up the element chain.
function contrastProblems(page, selector) {
  return page.evaluate((sel) => {
    const parse = (c) => {
      let m = /^rgba?\(([^)]+)\)$/.exec(c);
      if (m) {
        const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
        return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
      }
      m = /^color\(srgb ([^)]+)\)$/.exec(c);
      if (m) {
        const p = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
        return [p[0] * 255, p[1] * 255, p[2] * 255, p.length > 3 ? p[3] : 1];
      }
      return null;
    };
    const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
    const background = (el) => {
      const chain = [];
      for (let e = el; e; e = e.parentElement) chain.unshift(e);
      let color = [255, 255, 255, 1];
      for (const e of chain) {
        const c = parse(getComputedStyle(e).backgroundColor);
        if (c && c[3] > 0) color = over(c, color);
      }
      return color;
    };
    const lum = (c) => {
      const f = (v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
    };
    const out = [];
    for (const el of document.querySelectorAll(`${sel} *`)) {
      const text = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent.trim()).join("");
      if (!text) continue;
      const rect = el.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) continue;
      const style = getComputedStyle(el);
      const bg = background(el);
      const fg = parse(style.color);
      if (!fg) continue;
      const fgc = over(fg, bg);
      const [a, b] = [lum(fgc), lum(bg)].sort((x, y) => y - x);
      const ratio = (a + 0.05) / (b + 0.05);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      if (ratio < (large ? 3 : 4.5)) out.push(`${text.slice(0, 40)} (${ratio.toFixed(2)}: ${style.color} on rgb(${bg.slice(0, 3).map(Math.round)}))`);
    }
    return out;
  }, selector);
}

// Dates and chart labels that do not read as one short word each: a date of
// the week list broken over two lines, or two chart labels whose text runs
// into each other.
function crowdedLabels(page) {
  return page.evaluate(() => {
    const textBoxes = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return [...range.getClientRects()];
    };
    const out = [];
    for (const el of document.querySelectorAll(".week-date")) {
      if (textBoxes(el).length > 1) out.push(`date "${el.textContent}" wraps`);
    }
    for (const chart of document.querySelectorAll(".chart-labels")) {
      const boxes = [...chart.querySelectorAll(".chart-label")]
        .filter((el) => el.textContent.trim())
        .map((el) => ({ text: el.textContent.trim(), box: textBoxes(el)[0] }))
        .filter((l) => l.box);
      for (let i = 1; i < boxes.length; i++) {
        if (boxes[i].box.left < boxes[i - 1].box.right + 2) out.push(`labels "${boxes[i - 1].text}" and "${boxes[i].text}" run together`);
      }
    }
    return out;
  });
}

const chromiumMissing = !existsSync(chromiumPath()) && `chromium not found at ${chromiumPath()} (set LUMIVANE_CHROMIUM)`;

test("health score and statistics over a stored history", { skip: chromiumMissing, timeout: 600_000 }, async (t) => {
  const seed = seedTool();
  assert.ok(existsSync(seed), `seed tool not found at ${seed} (set LUMIVANE_SEED)`);
  const program = await Program.start({
    args: ["--browser", "--port", "0"],
    prepare: async (home) => {
      const dir = join(home, ".local", "share", "Lumivane");
      mkdirSync(dir, { recursive: true, mode: 0o700 });
      await promisify(execFile)(seed, [join(dir, "lumivane.db"), "45"]);
    },
  });
  let browser = null;
  after(async () => {
    await browser?.close().catch(() => {});
    await program.dispose();
  });
  const step = (name, fn) =>
    t.test(name, async () => {
      try {
        await fn();
      } catch (err) {
        err.message += `\n${program.log()}`;
        throw err;
      }
    });

  let bridge, url, english, page;
  const pageErrors = [];
  const shot = (name) => page.screenshot({ path: join(artifactsDir(), `${name}.png`) });
  const openTab = async (language, tab) => {
    await page.getByRole("navigation").getByRole("button", { name: NAV[language][tab], exact: true }).click();
    await page.mouse.move(895, 595);
  };

  await step("the program starts over the seeded history", async () => {
    const address = await program.dashboardAddress();
    url = address.url;
    bridge = new Bridge(address);
    const history = await bridge.call("GetRecentHealthHistory", 14);
    assert.equal(history.length, 14, "45 seeded days hold at least 14 weekdays");
    const settings = await bridge.call("GetSettings");
    english = await bridge.call("UpdateSettings", { ...settings, language: "en-US" });
    // A user who has been through onboarding.
    assert.equal(await bridge.call("SetUserProfile", "Sam", "26_35", "developer"), null);
    browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS, timeout: 120_000 });
    const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
    context.setDefaultTimeout(30_000);
    page = await context.newPage();
    page.on("pageerror", (err) => pageErrors.push(err.message));
    await page.goto(url, { waitUntil: "load", timeout: 60_000 });
    await page.getByRole("button", { name: "Today", exact: true }).waitFor();
  });
  if (!page) return;

  await step("the Health Score tab shows the breakdown, the week and the trends", async () => {
    await openTab("en-US", "health");
    await page.locator(".breakdown-row").nth(2).waitFor();
    assert.deepEqual(await page.locator(".breakdown-row").evaluateAll((rows) => rows.map((r) => r.dataset.component)), ["movement", "eyes", "activity"]);
    assert.equal(await page.locator(".week-row").count(), 7);
    await page.locator(".trends-card").waitFor();
    assert.match(await page.locator(".trends-card .card-title").textContent(), /Last 30 days/);
    assert.deepEqual(await overflow(page), []);
    await shot("health-en-US");
    // The chart's tooltip on hover.
    await page.locator(".week-card .chart-col").last().hover();
    assert.match(await page.locator(".week-card .chart-tip").textContent(), /score \d+ — open Statistics/);
    await shot("health-week-tooltip-en-US");
  });

  await step("a day of the week opens Statistics, whose periods switch", async () => {
    await page.locator(".week-row").first().click();
    await page.getByRole("heading", { name: "Statistics", exact: true }).waitFor();
    await page.locator(".tile").first().waitFor();
    assert.equal(await page.getByRole("radio", { name: "7 days" }).getAttribute("aria-checked"), "true");
    // The period radios: one Tab stop, the arrow keys move the choice.
    await page.getByRole("radio", { name: "7 days" }).focus();
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.getByRole("radio", { name: "14 days" }).getAttribute("aria-checked"), "true");
    assert.equal(await page.getByRole("radio", { name: "14 days" }).evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press("ArrowLeft");
    assert.equal(await page.getByRole("radio", { name: "7 days" }).getAttribute("aria-checked"), "true");
    await page.locator(".tile").first().waitFor();
    assert.match(await page.locator(".tile-value").first().textContent(), /^\d+\/7$/);
    await page.mouse.move(895, 595);
    await shot("stats-7-en-US");

    const asked = page.waitForRequest((r) => r.url().includes("/api/call/GetRecentHealthHistory") && r.postData() === "[60]");
    await page.getByRole("radio", { name: "30 days" }).click();
    await asked;
    await waitFor("the 30-day tiles", async () => /^\d+\/(2\d|30)$/.test(await page.locator(".tile-value").first().textContent()));
    assert.equal(await page.locator(".stats-tab .chart-col").count(), Number((await page.locator(".tile-value").first().textContent()).split("/")[1]));
    // The keyboard moves through the bars and reads out each one.
    await page.locator(".stats-tab .chart-plot").focus();
    await page.keyboard.press("ArrowLeft");
    assert.match(await page.locator(".stats-tab .chart-tip").textContent(), /: \d+$/);
    assert.deepEqual(await overflow(page), []);
    await shot("stats-30-en-US");
  });

  await step("empty states when there is no history", async () => {
    await page.route("**/api/call/GetRecentHealthHistory", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
    try {
      await page.getByRole("radio", { name: "14 days" }).click();
      await page.getByText(/^No history yet/).waitFor();
      await openTab("en-US", "health");
      await page.getByText(/^No days recorded yet/).waitFor();
      await shot("health-empty-en-US");
    } finally {
      await page.unroute("**/api/call/GetRecentHealthHistory");
    }
  });

  await step("Export downloads every stored day, the file the program writes", async () => {
    await openTab("en-US", "stats");
    const stored = await bridge.call("GetRecentHealthHistory", 3660);
    for (const format of ["csv", "json"]) {
      await page.getByRole("combobox", { name: "File format" }).selectOption(format);
      const downloading = page.waitForEvent("download");
      await page.getByRole("button", { name: "Export", exact: true }).click();
      const download = await downloading;
      const text = readFileSync(await download.path(), "utf8");
      const expected = await bridge.call("ExportHistory", format);
      assert.equal(download.suggestedFilename(), expected.fileName);
      assert.match(expected.fileName, new RegExp(`^lumivane-history-\\d{4}-\\d{2}-\\d{2}\\.${format}$`));
      assert.equal(text, expected.content);
      const days = format === "csv" ? text.trimEnd().split("\n").slice(1).map((line) => line.split(",")[0]) : JSON.parse(text).map((d) => d.date);
      assert.deepEqual(days, stored.map((d) => d.date).reverse(), `${format}: every stored day, oldest first`);
    }
    assert.equal(await page.locator(".export-failed").count(), 0);
  });

  await step("both tabs in six languages fit the window with readable text, light and dark", async () => {
    for (const theme of ["light", "dark"]) {
      await page.evaluate((value) => localStorage.setItem("lumivane_theme", value), theme);
      for (const language of Object.keys(NAV)) {
        await bridge.call("UpdateSettings", { ...english, language });
        await page.reload({ waitUntil: "load", timeout: 60_000 });
        await page.getByRole("button", { name: NAV[language].today, exact: true }).waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), theme === "dark");

        await openTab(language, "health");
        await page.locator(".breakdown-row").nth(2).waitFor();
        await page.locator(".week-row").nth(6).waitFor();
        assert.deepEqual(await overflow(page), [], `${language} ${theme}: health overflows`);
        assert.deepEqual(await truncated(page), [], `${language} ${theme}: health text cut short`);
        assert.deepEqual(await crowdedLabels(page), [], `${language} ${theme}: health labels`);
        assert.deepEqual(await contrastProblems(page, ".health-tab"), [], `${language} ${theme}: health contrast`);
        if (language === "en-US" || language === "ja-JP") assert.deepEqual(await seriousAxeViolations(page), [], `${language} ${theme}: health axe-core`);
        await shot(`health-${language}-${theme}`);

        await openTab(language, "stats");
        await page.locator(".habits tbody tr").nth(3).waitFor();
        assert.deepEqual(await overflow(page), [], `${language} ${theme}: statistics overflows`);
        assert.deepEqual(await truncated(page), [], `${language} ${theme}: statistics text cut short`);
        assert.deepEqual(await crowdedLabels(page), [], `${language} ${theme}: statistics labels`);
        assert.deepEqual(await contrastProblems(page, ".stats-tab"), [], `${language} ${theme}: statistics contrast`);
        if (language === "en-US" || language === "ja-JP") assert.deepEqual(await seriousAxeViolations(page), [], `${language} ${theme}: statistics axe-core`);
        await shot(`stats-${language}-${theme}`);
        // The rest of the page, scrolled into view.
        await page.locator(".stats-columns").scrollIntoViewIfNeeded();
        await shot(`stats-${language}-${theme}-lower`);
      }
    }
    assert.deepEqual(pageErrors, [], "errors in the page");
  });

  await step("SIGTERM ends the program cleanly", async () => {
    assert.deepEqual(await program.terminate(60_000), { code: 0, signal: null });
  });
});
