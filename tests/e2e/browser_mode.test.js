// Drives `lumivane --browser` in a fresh HOME without a display: the bridge's
// access checks, the Today tab fed by the program's live status, a
// do-not-disturb round trip pushed to the page as "health:status", the
// dashboard in all six languages (screenshots in the build folder's
// test-artifacts), and a clean exit on SIGTERM while the page is still open.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { chromium } from "playwright-core";
import { Bridge, request } from "./lib/bridge.js";
import { Program, artifactsDir, chromiumPath, waitFor } from "./lib/program.js";

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

// What each language shows in the frame, and on a tab that has no view yet.
const LANGUAGE_TEXTS = {
  "vi-VN": { nav: ["Hôm nay", "Nhịp hôm nay", "Thống kê", "Cài đặt", "Giới thiệu"], score: "Điểm sức khỏe", notYet: "Mục này chưa có trong phiên bản hiện tại" },
  "en-US": { nav: ["Today", "Health Score", "Statistics", "Settings", "About"], score: "Health score", notYet: "Not available in this version yet" },
  "es-ES": { nav: ["Hoy", "Puntuación de salud", "Estadísticas", "Ajustes", "Acerca de"], score: "Puntuación de salud", notYet: "Aún no está disponible en esta versión" },
  "zh-CN": { nav: ["今天", "健康评分", "统计", "设置", "关于"], score: "健康评分", notYet: "此版本暂未提供该页面" },
  "ja-JP": { nav: ["今日", "ヘルススコア", "統計", "設定", "アプリについて"], score: "ヘルススコア", notYet: "このバージョンではまだご利用いただけません" },
  "ko-KR": { nav: ["오늘", "건강 점수", "통계", "설정", "정보"], score: "건강 점수", notYet: "이 버전에서는 아직 제공되지 않아요" },
};

// English durations as the dashboard writes them.
function englishDuration(minutes) {
  const unit = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h === 0) return unit(m, "minute");
  if (m === 0) return unit(h, "hour");
  return `${unit(h, "hour")} ${unit(m, "minute")}`;
}

// The Today texts an English page must show for `status` and `settings`.
function expectedToday(status, settings) {
  return {
    score: String(Math.round(status.healthScore)),
    nextSitting: !settings.sittingEnabled
      ? "Reminders off"
      : status.nextSittingBreakIn <= 0
        ? "Take a break now"
        : `in ${englishDuration(status.nextSittingBreakIn)}`,
    eyeHint: !settings.eyeEnabled
      ? "Reminders off"
      : status.nextEyeBreakIn > 0
        ? `next in ${englishDuration(status.nextEyeBreakIn)}`
        : "threshold reached",
    waterHint: !settings.waterEnabled
      ? "Reminders off"
      : status.nextWaterBreakIn > 0
        ? `next glass in ${englishDuration(status.nextWaterBreakIn)}`
        : "time to drink",
    water: `${status.waterCount}/${status.waterGoal} glasses`,
  };
}

function shownToday(page) {
  return page.evaluate(() => {
    const text = (sel) => document.querySelector(sel)?.firstChild?.textContent?.trim() ?? null;
    const rows = document.querySelectorAll(".summary .summary-row");
    return {
      score: text(".ring-score"),
      nextSitting: rows[1]?.querySelector(".summary-value")?.textContent?.trim() ?? null,
      eyeHint: rows[2]?.querySelector(".summary-hint")?.textContent?.trim() ?? null,
      waterHint: text(".water-row .summary-hint"),
      water: text(".water-row .water-value"),
    };
  });
}

const chromiumMissing = !existsSync(chromiumPath()) && `chromium not found at ${chromiumPath()} (set LUMIVANE_CHROMIUM)`;

test("browser mode serves the live dashboard in six languages", { skip: chromiumMissing, timeout: 600_000 }, async (t) => {
  const program = await Program.start({ args: ["--browser", "--port", "0"] });
  let browser = null;
  after(async () => {
    await browser?.close().catch(() => {});
    await program.dispose();
  });
  // A step that fails shows the program's log with its error.
  const step = (name, fn) =>
    t.test(name, async () => {
      try {
        await fn();
      } catch (err) {
        err.message += `\n${program.log()}`;
        throw err;
      }
    });

  let port, token, url, bridge;
  await step("the program prints its address", async () => {
    ({ url, port, token } = await program.dashboardAddress());
    bridge = new Bridge({ port, token });
  });
  if (!bridge) return;

  await step("the bridge refuses callers without the token or from elsewhere", async () => {
    const call = (headers, path = "/api/call/GetSettings") => request(port, { path, headers, body: [] });
    const auth = { Authorization: `Bearer ${token}` };
    assert.equal((await call({})).status, 401, "no token");
    assert.equal((await call({ Authorization: `Bearer ${"0".repeat(32)}` })).status, 401, "wrong token");
    assert.equal((await call({ ...auth, Host: "evil.example" })).status, 403, "foreign Host");
    assert.equal((await call({ ...auth, Host: `evil.example:${port}` })).status, 403, "foreign Host with our port");
    assert.equal((await call({ ...auth, Origin: "http://evil.example" })).status, 403, "foreign Origin");
    assert.equal((await call({ ...auth, Origin: `http://127.0.0.1:${port}` })).status, 200, "own Origin");
    assert.equal((await call({ ...auth, Host: `localhost:${port}` })).status, 200, "localhost Host");
    assert.equal((await call(auth, "/api/call/NoSuchOperation")).status, 404, "unknown operation");
    assert.equal((await request(port, { method: "GET", path: "/", headers: { Host: "evil.example" } })).status, 403, "page with a foreign Host");
    assert.equal((await request(port, { method: "GET", path: "/api/events" })).status, 401, "events without the token");
    const page = await request(port, { method: "GET", path: "/" });
    assert.equal(page.status, 200);
    assert.match(page.text, /<div id="app">/);
  });

  let english, page;
  const pageErrors = [];
  await step("the page opens in English", async () => {
    const settings = await bridge.call("GetSettings");
    assert.equal(typeof settings.language, "string");
    english = await bridge.call("UpdateSettings", { ...settings, language: "en-US" });
    assert.equal(english.language, "en-US");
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

  await step("the Today tab shows the program's status, not the page's defaults", async () => {
    const status = await bridge.call("GetHealthStatus");
    // The dashboard starts from its own defaults (eye break in 40 minutes,
    // water due now); the program's first status differs from them, so a
    // page that never heard from the program fails here.
    assert.ok(
      status.nextWaterBreakIn !== 0 || status.nextEyeBreakIn !== 40,
      `the program's first status looks like the dashboard's defaults: ${JSON.stringify(status)}`,
    );
    // The status may move on between two reads: compare with a fresh one
    // until they agree.
    let last = null;
    await waitFor(
      "the Today tab to match GetHealthStatus",
      async () => {
        program.assertRunning();
        const want = expectedToday(await bridge.call("GetHealthStatus"), english);
        const shown = await shownToday(page);
        last = { want, shown };
        return JSON.stringify(want) === JSON.stringify(shown);
      },
      { timeoutMs: 60_000, intervalMs: 250 },
    ).catch((err) => {
      err.message += `\n${JSON.stringify(last, null, 2)}`;
      throw err;
    });
  });

  await step("do not disturb set through the bridge reaches the page as an event", async () => {
    // With status reads failing, only the "health:status" event can bring
    // the change to the page.
    await page.route("**/api/call/GetHealthStatus", (route) => route.abort());
    try {
      assert.equal(await bridge.call("SetDNDMode", "1h"), null);
      const strip = page.locator(".dnd");
      await strip.waitFor({ state: "visible", timeout: 15_000 });
      assert.equal(await strip.locator("strong").textContent(), "Do not disturb");
      assert.match(await strip.locator(".dnd-text > span").textContent(), /^(1 hour|\d+ minutes?) left$/);
      assert.equal((await bridge.call("GetHealthStatus")).dndActive, true);
      await page.screenshot({ path: join(artifactsDir(), "browser-dnd-en-US.png") });

      assert.equal(await bridge.call("SetDNDMode", "off"), null);
      await strip.waitFor({ state: "detached", timeout: 15_000 });
      assert.equal((await bridge.call("GetHealthStatus")).dndActive, false);
    } finally {
      await page.unroute("**/api/call/GetHealthStatus");
    }
  });

  await step("the frame follows the language setting in all six languages", async () => {
    for (const [language, texts] of Object.entries(LANGUAGE_TEXTS)) {
      const saved = await bridge.call("UpdateSettings", { ...english, language });
      assert.equal(saved.language, language);
      assert.equal((await bridge.call("GetSettings")).language, language);
      await page.reload({ waitUntil: "load", timeout: 60_000 });

      const nav = page.getByRole("navigation");
      await waitFor(
        `the side bar in ${language}`,
        async () => JSON.stringify(await nav.getByRole("button").allTextContents()) === JSON.stringify(texts.nav),
        { timeoutMs: 30_000 },
      );
      assert.equal(await page.evaluate(() => document.documentElement.lang), language);
      await page.getByRole("heading", { name: texts.score, exact: true }).waitFor();
      await page.locator(".ring-score").waitFor();
      // Nothing may stick out sideways at the window's size.
      const overflow = await page.evaluate(() =>
        [...document.querySelectorAll(".sidebar, .main, .content, .card")]
          .filter((el) => el.scrollWidth > el.clientWidth + 1)
          .map((el) => `${el.className}: ${el.scrollWidth} > ${el.clientWidth}`),
      );
      assert.deepEqual(overflow, [], `${language}: content wider than its box`);
      await page.screenshot({ path: join(artifactsDir(), `browser-today-${language}.png`) });

      // The next tab opens under its own title in the same language.
      await nav.getByRole("button", { name: texts.nav[1], exact: true }).click();
      await page.locator("#health-title").getByText(texts.nav[1], { exact: true }).waitFor();
      await nav.getByRole("button", { name: texts.nav[0], exact: true }).click();
      await page.locator(".ring-score").waitFor();
    }
    assert.deepEqual(pageErrors, [], "errors in the page");
  });

  await step("SIGTERM ends the program cleanly while the page is still connected", async () => {
    const exit = await program.terminate(60_000);
    assert.deepEqual(exit, { code: 0, signal: null }, "exit status after SIGTERM");
  });
});
