import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../components/App";
import { DEFAULT_SETTINGS, type AppSettings } from "../model";
import { KEYS, loadOnboarded, loadSettings, saveOnboarded } from "../storage";
import { DashboardStore } from "../store";
import { fakeMain } from "../testing/fake-main";
import { SAVED_MS } from "./SettingsTab";

let store: DashboardStore | null = null;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  saveOnboarded({ name: "Lan", ageGroup: "26_35", role: "", goals: [], workStart: "08:00", workEnd: "17:00", startupEnabled: false });
  window.localStorage.setItem(KEYS.settings, JSON.stringify({ language: "en-US" }));
});

afterEach(() => {
  store?.stop();
  store = null;
  cleanup();
  window.localStorage.clear();
  vi.useRealTimers();
});

const tick = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

async function openSettings(answers: Parameters<typeof fakeMain>[0]) {
  const main = fakeMain(answers);
  store = new DashboardStore(main.api);
  render(<App store={store} />);
  fireEvent.click(within(screen.getByRole("navigation")).getByRole("button", { name: "Settings" }));
  await tick();
  return main;
}

const toggle = (name: string) => screen.getByRole("switch", { name });
const checked = (name: string) => toggle(name).getAttribute("aria-checked") === "true";

describe("settings", { timeout: 30_000 }, () => {
  it("applies each switch at once and keeps what the main program answers", async () => {
    const main = await openSettings({
      UpdateSettings: (s: unknown) => ({ ...(s as AppSettings), language: ` ${(s as AppSettings).language.toLowerCase()} ` }),
    });
    const cases: [string, keyof AppSettings][] = [
      ["Sitting reminders", "sittingEnabled"],
      ["Eye care", "eyeEnabled"],
      ["Water reminders", "waterEnabled"],
      ["Continuous work reminders", "stressEnabled"],
      ["Morning check-in", "morningEnabled"],
      ["Show reminder popups", "notificationsEnabled"],
      ["Sound", "soundEnabled"],
      ["Start at login", "startupEnabled"],
    ];
    for (const [label, key] of cases) {
      const before = store!.getState().settings[key];
      fireEvent.click(toggle(label));
      // Shown and cached before the main program answers.
      expect(checked(label)).toBe(!before);
      expect(loadSettings()[key]).toBe(!before);
      await tick();
      expect(main.callsOf("UpdateSettings").slice(-1)[0]?.[0]).toMatchObject({ [key]: !before });
      expect(store!.getState().settings[key]).toBe(!before);
    }
    expect(store!.getState().settings.language).toBe("en-US");

    fireEvent.click(screen.getByRole("button", { name: "日本語" }));
    await tick();
    screen.getByRole("heading", { name: "設定" });
    expect(document.documentElement.lang).toBe("ja-JP");
  });

  it("puts a refused change back, says why, and keeps a later change that succeeded", async () => {
    // The main program's answers, in order.
    const outcomes = ["refuse", "refuse", "store"];
    const main = await openSettings({
      UpdateSettings: (s: unknown) => {
        if (outcomes.shift() === "refuse") throw new Error("create autostart entry: permission denied");
        return s;
      },
    });
    fireEvent.click(toggle("Start at login"));
    expect(checked("Start at login")).toBe(!DEFAULT_SETTINGS.startupEnabled);
    await tick();
    expect(checked("Start at login")).toBe(DEFAULT_SETTINGS.startupEnabled);
    expect(loadSettings().startupEnabled).toBe(DEFAULT_SETTINGS.startupEnabled);
    expect(screen.getByRole("alert").textContent).toContain("the start-at-login entry couldn't be changed");

    // Two quick changes: the first is refused, the second stored. Only the
    // first goes back, and the error goes away with the success.
    fireEvent.click(toggle("Sound"));
    fireEvent.click(toggle("Eye care"));
    await tick();
    expect(main.callsOf("UpdateSettings")).toHaveLength(3);
    expect(checked("Sound")).toBe(DEFAULT_SETTINGS.soundEnabled);
    expect(checked("Eye care")).toBe(!DEFAULT_SETTINGS.eyeEnabled);
    expect(loadSettings()).toMatchObject({ soundEnabled: DEFAULT_SETTINGS.soundEnabled, eyeEnabled: !DEFAULT_SETTINGS.eyeEnabled });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("saves the profile only with a role, then reads saved for two seconds", async () => {
    const main = await openSettings({ SetUserProfile: null, GetHealthStatus: {} });
    const save = () => screen.getByRole("button", { name: /^(Save profile|Saved)$/ }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    screen.getByText("Choose your work to save.");

    const name = screen.getByRole("textbox", { name: "Display name" });
    fireEvent.input(name, { target: { value: "  Lan Anh  " } });
    fireEvent.click(screen.getByRole("button", { name: "46–55" }));
    fireEvent.click(screen.getByRole("button", { name: "Manager" }));
    fireEvent.click(save());
    await tick();
    expect(main.callsOf("SetUserProfile")).toEqual([["Lan Anh", "46_55", "manager"]]);
    expect(loadOnboarded()).toMatchObject({ name: "Lan Anh", ageGroup: "46_55", role: "manager" });
    expect(save().textContent).toBe("Saved");
    expect(document.querySelector(".user-name")?.textContent).toBe("Lan Anh");
    await tick(SAVED_MS - 1);
    expect(save().textContent).toBe("Saved");
    await tick(1);
    expect(save().textContent).toBe("Save profile");
  });

  it("shows why the profile or a test notification could not be handled", async () => {
    await openSettings({
      SetUserProfile: () => {
        throw new Error("not saved: database or disk is full");
      },
      TriggerTestNotification: () => {
        // The program's own text, in Vietnamese whatever the language.
        throw new Error("thông báo hệ thống đang tắt");
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Student" }));
    fireEvent.click(screen.getByRole("button", { name: "Save profile" }));
    await tick();
    screen.getByText("Couldn't save the profile (the disk is full).");
    expect(loadOnboarded()?.role).toBe("");

    fireEvent.click(screen.getByRole("button", { name: "Test notification" }));
    await tick();
    screen.getByText("Couldn't show it: pop-up reminders are turned off.");
    expect(screen.queryByText(/thông báo/)).toBeNull();
  });

  it("switches the theme and remembers it", async () => {
    await openSettings({});
    fireEvent.click(screen.getByRole("button", { name: "Dark" }));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(window.localStorage.getItem(KEYS.theme)).toBe("dark");
    fireEvent.click(screen.getByRole("button", { name: "Light" }));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(window.localStorage.getItem(KEYS.theme)).toBe("light");
  });
});
