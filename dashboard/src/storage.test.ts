import { afterEach, describe, expect, it } from "vitest";
import type { OnboardingRecord } from "./model";
import {
  KEYS,
  applyResetFlag,
  captureResetQuery,
  loadOnboarded,
  loadSettings,
  mergeProfile,
  mergeSettings,
  saveOnboarded,
} from "./storage";
import { DEFAULT_SETTINGS } from "./model";

const RECORD: OnboardingRecord = {
  name: "Lan",
  ageGroup: "26_35",
  role: "designer",
  goals: ["eye", "neck"],
  workStart: "08:00",
  workEnd: "17:00",
  startupEnabled: true,
};

afterEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  window.history.replaceState(null, "", "/");
});

describe("reset rule", () => {
  it("forgets onboarding once when the session flag is set", () => {
    saveOnboarded(RECORD);
    window.sessionStorage.setItem(KEYS.reset, "1");
    expect(applyResetFlag()).toBe(true);
    expect(loadOnboarded()).toBeNull();
    expect(window.sessionStorage.getItem(KEYS.reset)).toBeNull();

    saveOnboarded(RECORD);
    expect(applyResetFlag()).toBe(false);
    expect(loadOnboarded()).toEqual(RECORD);
  });

  it.each(["0", "true", ""])("ignores the flag value %j", (value) => {
    saveOnboarded(RECORD);
    window.sessionStorage.setItem(KEYS.reset, value);
    expect(applyResetFlag()).toBe(false);
    expect(loadOnboarded()).toEqual(RECORD);
  });

  it("turns ?reset=1 into the flag and takes it out of the address", () => {
    window.history.replaceState(null, "", "/index.html?reset=1&token=abc#x");
    captureResetQuery();
    expect(window.sessionStorage.getItem(KEYS.reset)).toBe("1");
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/index.html?token=abc#x");

    saveOnboarded(RECORD);
    applyResetFlag();
    expect(loadOnboarded()).toBeNull();
  });

  it("leaves other addresses alone", () => {
    window.history.replaceState(null, "", "/?reset=0");
    captureResetQuery();
    expect(window.sessionStorage.getItem(KEYS.reset)).toBeNull();
    expect(window.location.search).toBe("?reset=0");
  });
});

describe("settings", () => {
  it("starts from the defaults", () => {
    expect(loadSettings()).toEqual({
      sittingEnabled: true,
      eyeEnabled: true,
      stressEnabled: true,
      waterEnabled: true,
      morningEnabled: true,
      soundEnabled: false,
      notificationsEnabled: true,
      startupEnabled: true,
      language: "vi-VN",
    });
  });

  it("overlays the cache and answers field by field, normalising the language", () => {
    window.localStorage.setItem(KEYS.settings, JSON.stringify({ soundEnabled: true, language: "EN" }));
    expect(loadSettings()).toEqual({ ...DEFAULT_SETTINGS, soundEnabled: true, language: "en-US" });

    const merged = mergeSettings({ ...DEFAULT_SETTINGS }, { eyeEnabled: false, waterEnabled: "no", language: "fr", extra: 1 });
    expect(merged).toEqual({ ...DEFAULT_SETTINGS, eyeEnabled: false, language: "vi-VN" });
  });

  it("survives a broken cache", () => {
    window.localStorage.setItem(KEYS.settings, "{not json");
    expect(loadSettings()).toEqual(DEFAULT_SETTINGS);
  });
});

describe("mergeProfile", () => {
  const empty = { displayName: "", ageGroup: "", profession: "", workStartHour: 0, workEndHour: 0 };

  it("sends an unknown user to onboarding", () => {
    expect(mergeProfile(RECORD, empty)).toEqual({ record: null, page: "onboarding" });
    expect(mergeProfile(null, { ...empty, displayName: "   " })).toEqual({ record: null, page: "onboarding" });
  });

  it("keeps the page for a profile with only a name", () => {
    const { record, page } = mergeProfile(null, { ...empty, displayName: "  Minh " });
    expect(page).toBe("keep");
    expect(record).toEqual({ name: "Minh", ageGroup: "", role: "", goals: [], workStart: "", workEnd: "", startupEnabled: false });
  });

  it("opens the dashboard once age group or profession is known, and keeps what the record had", () => {
    const { record, page } = mergeProfile(RECORD, { ...empty, profession: "developer", workStartHour: 9, workEndHour: 18 });
    expect(page).toBe("dashboard");
    expect(record).toEqual({ ...RECORD, role: "developer", workStart: "09:00", workEnd: "18:00" });

    expect(mergeProfile(null, { ...empty, ageGroup: "46_55" }).page).toBe("dashboard");
  });

  it("writes hours above 0 as two-digit times", () => {
    expect(mergeProfile(null, { ...empty, workStartHour: 7, workEndHour: 0 }).record?.workStart).toBe("07:00");
    expect(mergeProfile(null, { ...empty, workStartHour: 7, workEndHour: 0 }).record?.workEnd).toBe("");
    expect(mergeProfile(null, { ...empty, workStartHour: 23 }).record?.workStart).toBe("23:00");
  });
});
