// What the dashboard keeps in the web view's storage, and the reset rule.

import { normalizeLanguage } from "./i18n";
import { DEFAULT_SETTINGS, type AppSettings, type OnboardingRecord, type Theme, type UserProfile } from "./model";

export const KEYS = {
  onboarded: "lumivane_onboarded",
  theme: "lumivane_theme",
  settings: "lumivane_settings",
  seenAnnouncements: "lumivane_seen_announcements",
  reset: "lumivane_reset",
} as const;

// Storage can be missing or refuse writes (private modes, quota); the
// dashboard then simply remembers nothing.
function local(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function session(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  const raw = local()?.getItem(key);
  if (raw == null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    local()?.setItem(key, JSON.stringify(value));
  } catch {
    // Nothing to do: the value lives on in memory for this session.
  }
}

// Opening the page with ?reset=1 asks for onboarding to run again. The flag
// goes to session storage and the parameter leaves the address, so a later
// reload does not reset a second time.
export function captureResetQuery(): void {
  let url: URL;
  try {
    url = new URL(window.location.href);
  } catch {
    return;
  }
  if (url.searchParams.get("reset") !== "1") return;
  try {
    session()?.setItem(KEYS.reset, "1");
  } catch {
    return;
  }
  url.searchParams.delete("reset");
  try {
    window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
  } catch {
    // The address keeps its query; the flag is already set.
  }
}

// When the reset flag is set, forgets that onboarding was completed and
// clears the flag. Returns whether a reset happened.
export function applyResetFlag(): boolean {
  const store = session();
  if (!store || store.getItem(KEYS.reset) !== "1") return false;
  store.removeItem(KEYS.reset);
  local()?.removeItem(KEYS.onboarded);
  return true;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Overlays the known fields of `answer` (settings from the main program or
// the cache) on `base`; fields of the wrong type are ignored.
export function mergeSettings(base: AppSettings, answer: unknown): AppSettings {
  const merged: AppSettings = { ...base };
  if (isRecord(answer)) {
    for (const key of Object.keys(DEFAULT_SETTINGS) as (keyof AppSettings)[]) {
      const value = answer[key];
      if (key === "language") {
        if (typeof value === "string") merged.language = value;
      } else if (typeof value === "boolean") {
        merged[key] = value;
      }
    }
  }
  merged.language = normalizeLanguage(merged.language);
  return merged;
}

export function loadSettings(): AppSettings {
  return mergeSettings({ ...DEFAULT_SETTINGS }, readJson(KEYS.settings));
}

export function saveSettings(settings: AppSettings): void {
  writeJson(KEYS.settings, settings);
}

export function loadOnboarded(): OnboardingRecord | null {
  const value = readJson(KEYS.onboarded);
  if (!isRecord(value)) return null;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    name: text(value.name),
    ageGroup: text(value.ageGroup),
    role: text(value.role),
    goals: Array.isArray(value.goals) ? value.goals.filter((g): g is string => typeof g === "string") : [],
    workStart: text(value.workStart),
    workEnd: text(value.workEnd),
    startupEnabled: value.startupEnabled === true,
  };
}

export function saveOnboarded(record: OnboardingRecord): void {
  writeJson(KEYS.onboarded, record);
}

export function removeOnboarded(): void {
  local()?.removeItem(KEYS.onboarded);
}

function hourText(hour: unknown): string {
  if (typeof hour !== "number" || !Number.isInteger(hour) || hour <= 0 || hour > 23) return "";
  return `${String(hour).padStart(2, "0")}:00`;
}

export interface ProfileMerge {
  record: OnboardingRecord | null;
  // "dashboard": the profile proves onboarding happened; "onboarding": the
  // main program knows nobody; "keep": leave the current page.
  page: "dashboard" | "onboarding" | "keep";
}

// Folds the main program's profile into the onboarding record.
export function mergeProfile(current: OnboardingRecord | null, profile: Partial<UserProfile> | null): ProfileMerge {
  const p = isRecord(profile) ? profile : {};
  const name = typeof p.displayName === "string" ? p.displayName.trim() : "";
  const ageGroup = typeof p.ageGroup === "string" ? p.ageGroup.trim() : "";
  const profession = typeof p.profession === "string" ? p.profession.trim() : "";
  const workStart = hourText(p.workStartHour);
  const workEnd = hourText(p.workEndHour);
  if (!name && !ageGroup && !profession && !workStart && !workEnd) {
    return { record: null, page: "onboarding" };
  }
  const base: OnboardingRecord = current ?? {
    name: "",
    ageGroup: "",
    role: "",
    goals: [],
    workStart: "",
    workEnd: "",
    startupEnabled: false,
  };
  const record: OnboardingRecord = {
    ...base,
    name: name || base.name,
    ageGroup: ageGroup || base.ageGroup,
    role: profession || base.role,
    workStart: workStart || base.workStart,
    workEnd: workEnd || base.workEnd,
  };
  return { record, page: ageGroup || profession ? "dashboard" : "keep" };
}

export function loadTheme(): Theme {
  const raw = local()?.getItem(KEYS.theme);
  return raw === "light" || raw === "dark" || raw === "system" ? raw : "system";
}

export function loadSeenAnnouncements(): string[] {
  const value = readJson(KEYS.seenAnnouncements);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

export function markAnnouncementSeen(id: string): void {
  const seen = loadSeenAnnouncements();
  if (!seen.includes(id)) writeJson(KEYS.seenAnnouncements, [...seen, id]);
}
