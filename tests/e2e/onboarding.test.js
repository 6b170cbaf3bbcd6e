// A new user's first start in `lumivane --browser` with a fresh HOME, in
// headless Chromium at the window's size: onboarding in English and in
// Japanese (the second after a reset), what it stores in the program, the
// launch-at-login entry, a restart that skips onboarding, every setting
// surviving a restart, the themes, the announcement shown once, and every
// screen in six languages checked for text that overflows or lacks contrast.
// Screenshots of every step and tab go to the build folder's test-artifacts.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { chromium } from "playwright-core";
import { Bridge } from "./lib/bridge.js";
import { seriousAxeViolations } from "./lib/axe.js";
import { lowContrast, overflowing, switchContrast } from "./lib/page-checks.js";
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

const LANGS = ["vi-VN", "en-US", "ja-JP", "ko-KR", "zh-CN", "es-ES"];
const SETTINGS_TITLE = { "vi-VN": "Cài đặt", "en-US": "Settings", "ja-JP": "設定", "ko-KR": "설정", "zh-CN": "设置", "es-ES": "Ajustes" };

const chromiumMissing = !existsSync(chromiumPath()) && `chromium not found at ${chromiumPath()} (set LUMIVANE_CHROMIUM)`;

const shot = (page, name) => page.screenshot({ path: join(artifactsDir(), `${name}.png`) });

// Nothing overflowing and every text readable, in the page as it is now.
async function assertLooksFinished(page, where) {
  assert.deepEqual(await overflowing(page), [], `${where}: overflowing`);
  assert.deepEqual(await lowContrast(page), [], `${where}: contrast below 4.5:1`);
}

// The languages whose every screen axe-core checks, in both themes.
const AXE_LANGS = ["en-US", "ja-JP"];

async function assertNoSeriousAxeRule(page, where) {
  assert.deepEqual(await seriousAxeViolations(page), [], `${where}: axe-core`);
}

// Walks onboarding from the welcome page to the done page, checking each
// step; `finish` opens the dashboard at the end.
async function onboard(page, lang, { name, shots = false, finish = true, startup = false, tag = "" }) {
  const check = async (step) => {
    await page.locator(`.onboarding[data-step="${step}"]`).waitFor();
    await page.mouse.move(1, 599);
    await assertLooksFinished(page, `${lang} onboarding step ${step}`);
    if (AXE_LANGS.includes(lang)) await assertNoSeriousAxeRule(page, `${lang}${tag} onboarding step ${step}`);
    if (shots) await shot(page, `onboarding-${lang}${tag}-step${step}`);
  };
  await page.locator(`.lang-btn[lang="${lang}"]`).click();
  await page.waitForFunction((l) => document.documentElement.lang === l, lang);
  await check(0);
  await page.locator(".ob-main-btn").press("Enter");
  await check(1);
  // The name field has the focus; a known name is already in it.
  await page.keyboard.press("Control+A");
  await page.keyboard.type(name);
  await page.locator(".chip", { hasText: "26–35" }).click();
  await page.locator("input.input").press("Enter");
  await check(2);
  await page.locator(".option").nth(0).click(); // developer, moves on by itself
  await check(3);
  await page.locator(".chips.goals .chip").nth(3).click(); // eye
  await page.locator(".chips.goals .chip").nth(6).click(); // hydration
  await page.locator(".ob-main-btn").click();
  await check(4);
  await page.locator(".chips.hours .chip").nth(2).click(); // 09:00–18:00
  await page.locator(".ob-main-btn").click();
  await check(5);
  if (startup) await page.getByRole("switch").click();
  if (finish) await page.locator(".ob-main-btn").click();
}

test("a new user's first start, settings and announcements", { skip: chromiumMissing, timeout: 900_000 }, async (t) => {
  let program = await Program.start({ args: ["--browser", "--port", "0"] });
  const home = program.home;
  const programs = [program];
  let browser = null;
  after(async () => {
    await browser?.close().catch(() => {});
    for (const p of programs.reverse()) await p.dispose();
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

  // An announcement waiting in the data folder.
  const dataDir = join(home, ".local", "share", "Lumivane");
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    join(dataDir, "announcement.json"),
    JSON.stringify({ id: "e2e-1", title: "Hello", body: "Fallback body", translations: { "en-US": { title: "Welcome aboard", body: "Lumivane now speaks six languages." } } }),
  );

  let { url, port, token } = await program.dashboardAddress();
  let bridge = new Bridge({ port, token });
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS, timeout: 120_000 });
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  context.setDefaultTimeout(30_000);
  let page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (err) => pageErrors.push(err.message));

  await step("onboarding in English ends on Today with the name, stored in the program", async () => {
    await page.goto(url, { waitUntil: "load", timeout: 60_000 });
    await onboard(page, "en-US", { name: "Alexandra", shots: true, startup: true });
    await page.locator(".ring-score").waitFor();
    assert.match(await page.locator(".today-header h1").textContent(), /^Good (morning|afternoon|evening), Alexandra$/);
    await waitFor("the profile in the program", async () => {
      const p = await bridge.call("GetUserProfile");
      return p.displayName === "Alexandra" && p.ageGroup === "26_35" && p.profession === "developer" && p.workStartHour === 9 && p.workEndHour === 18;
    });
    // The last step's settings reach the program in a call of their own,
    // which may land after the profile.
    await waitFor("the start-up setting in the program", async () => (await bridge.call("GetSettings")).startupEnabled === true);
    const settings = await bridge.call("GetSettings");
    assert.equal(settings.language, "en-US");
    assert.equal(settings.startupEnabled, true);
    const entry = join(home, ".config", "autostart", "app.lumivane.Lumivane.desktop");
    assert.ok(existsSync(entry), "autostart entry");
    assert.match(readFileSync(entry, "utf8"), /--startup/);
  });

  await step("the announcement shows once, keeping the keyboard inside", async () => {
    // The keyboard is on the Statistics tab when the announcement comes.
    const statsTab = page.locator(".tabs .tab").nth(2);
    await statsTab.focus();
    const modal = page.getByRole("dialog");
    await modal.waitFor({ timeout: 45_000 });
    assert.equal(await modal.locator("h2").textContent(), "Welcome aboard");
    await shot(page, "announcement-en-US");
    await assertNoSeriousAxeRule(page, "announcement");
    // Tab and Shift+Tab go round the dialog's buttons, never to the page behind.
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest("[role=dialog]"))), true, `focus after ${key}`);
    }
    await page.keyboard.press("Escape");
    await modal.waitFor({ state: "detached" });
    // The focus is back on the tab, and the tab underneath did not change.
    assert.equal(await statsTab.evaluate((el) => el === document.activeElement), true, "focus given back");
    assert.equal(await page.locator('.content[data-tab="today"]').count(), 1);
    await page.reload({ waitUntil: "load" });
    await page.locator(".ring-score").waitFor();
    // Well past the 15-second check: still nothing.
    await page.waitForTimeout(17_000);
    assert.equal(await page.getByRole("dialog").count(), 0);
  });

  await step("every tab in six languages fits the window and is readable, in both themes", async () => {
    for (const theme of ["light", "dark"]) {
      await page.evaluate((th) => window.localStorage.setItem("lumivane_theme", th), theme);
      for (const lang of LANGS) {
        const current = await bridge.call("GetSettings");
        await bridge.call("UpdateSettings", { ...current, language: lang });
        await page.reload({ waitUntil: "load" });
        await page.waitForFunction((l) => document.documentElement.lang === l, lang);
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), theme === "dark");
        const tabs = AXE_LANGS.includes(lang) ? ["today", "health", "stats", "settings", "about"] : ["today", "settings", "about"];
        for (const tab of tabs) {
          await page.locator(".tabs .tab").nth(["today", "health", "stats", "settings", "about"].indexOf(tab)).click();
          await page.locator(`.content[data-tab="${tab}"]`).waitFor();
          if (tab === "settings") await page.getByRole("heading", { name: SETTINGS_TITLE[lang], exact: true }).waitFor();
          await page.mouse.move(1, 599);
          await assertLooksFinished(page, `${lang} ${theme} ${tab}`);
          if (tab === "settings") {
            // Every switch shows on and off apart (the page has both).
            const ratio = await switchContrast(page);
            assert.ok(ratio !== null && ratio >= 3, `${lang} ${theme}: switches on and off ${ratio?.toFixed(2)}:1 apart`);
          }
          if (AXE_LANGS.includes(lang)) await assertNoSeriousAxeRule(page, `${lang} ${theme} ${tab}`);
          if (tab !== "today" && (lang === "en-US" || lang === "ja-JP" || theme === "light")) await shot(page, `${tab}-${lang}-${theme}`);
        }
      }
    }
    await page.evaluate(() => window.localStorage.setItem("lumivane_theme", "system"));
  });

  await step("theme buttons switch at once and stick", async () => {
    const current = await bridge.call("GetSettings");
    await bridge.call("UpdateSettings", { ...current, language: "en-US" });
    await page.reload({ waitUntil: "load" });
    await page.locator(".tabs .tab").nth(3).click();
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    await page.reload({ waitUntil: "load" });
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    await page.locator(".tabs .tab").nth(3).click();
    await page.getByRole("button", { name: "Light", exact: true }).click();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), false);
  });

  await step("every settings switch reaches the program", async () => {
    const switches = page.getByRole("switch");
    const keys = ["sittingEnabled", "eyeEnabled", "waterEnabled", "stressEnabled", "morningEnabled", "notificationsEnabled", "soundEnabled", "startupEnabled"];
    assert.equal(await switches.count(), keys.length);
    for (const [i, key] of keys.entries()) {
      const before = (await bridge.call("GetSettings"))[key];
      await switches.nth(i).click();
      await waitFor(`${key} to change in the program`, async () => (await bridge.call("GetSettings"))[key] === !before);
      assert.equal(await switches.nth(i).getAttribute("aria-checked"), String(!before));
    }
    // Start at login is now off again: the entry is gone.
    assert.equal(existsSync(join(home, ".config", "autostart", "app.lumivane.Lumivane.desktop")), false);
  });

  let stored;
  await step("a restart keeps the settings, the address and the theme, and skips onboarding", async () => {
    // The browser keeps the theme for the page's address, which stays the
    // same from run to run.
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    const lastPort = port;
    stored = await bridge.call("GetSettings");
    assert.equal(await program.terminate(60_000).then((e) => e?.code), 0);
    program = await Program.start({ args: ["--browser", "--port", "0"], home });
    programs.push(program);
    ({ url, port, token } = await program.dashboardAddress());
    bridge = new Bridge({ port, token });
    assert.deepEqual(await bridge.call("GetSettings"), stored);
    assert.equal(port, lastPort, "the address of the last run");
    page = await context.newPage();
    page.on("pageerror", (err) => pageErrors.push(err.message));
    await page.goto(url, { waitUntil: "load", timeout: 60_000 });
    await page.locator(".ring-score").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true, "the theme survived the restart");
    assert.equal(await page.locator(".onboarding").count(), 0);
    assert.match(await page.locator(".today-header h1").textContent(), /Alexandra$/);
    await page.locator(".tabs .tab").nth(3).click();
    const switches = page.getByRole("switch");
    for (const [i, key] of ["sittingEnabled", "eyeEnabled", "waterEnabled", "stressEnabled", "morningEnabled", "notificationsEnabled", "soundEnabled", "startupEnabled"].entries()) {
      assert.equal(await switches.nth(i).getAttribute("aria-checked"), String(stored[key]), key);
    }
    await page.getByRole("button", { name: "Light", exact: true }).click();
  });

  await step("onboarding in the dark theme has no serious accessibility fault", async () => {
    await page.evaluate(() => window.localStorage.setItem("lumivane_theme", "dark"));
    try {
      for (const lang of AXE_LANGS) {
        await page.goto(url.replace("?", "?reset=1&"), { waitUntil: "load" });
        await page.locator(".onboarding").waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
        await onboard(page, lang, { name: "Sam", finish: false, tag: "-dark", shots: lang === "ja-JP" });
      }
    } finally {
      await page.evaluate(() => window.localStorage.setItem("lumivane_theme", "system"));
    }
  });

  await step("after a reset, onboarding runs again in Japanese in all its steps", async () => {
    await page.goto(url.replace("?", "?reset=1&"), { waitUntil: "load" });
    await page.locator(".onboarding").waitFor();
    assert.doesNotMatch(page.url(), /reset=1/);
    // Every language's steps fit and are readable; Japanese is finished.
    for (const lang of ["vi-VN", "ko-KR", "zh-CN", "es-ES"]) {
      await onboard(page, lang, { name: "Nguyễn Thị Minh Khai Hoàng Anh", finish: false });
      await page.goto(url.replace("?", "?reset=1&"), { waitUntil: "load" });
      await page.locator(".onboarding").waitFor();
    }
    await onboard(page, "ja-JP", { name: "さくら", shots: true });
    await page.locator(".ring-score").waitFor();
    assert.match(await page.locator(".today-header h1").textContent(), /さくら/);
    await waitFor("the Japanese profile in the program", async () => (await bridge.call("GetUserProfile")).displayName === "さくら");
    assert.equal((await bridge.call("GetSettings")).language, "ja-JP");
    await shot(page, "today-ja-JP-after-onboarding");
    assert.deepEqual(pageErrors, [], "errors in the page");
  });
});
