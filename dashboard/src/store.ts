// The dashboard's state and everything that changes it. Every call to the
// main program is guarded: a failed read keeps what was shown before (the
// defaults at first), so the page works even with nobody answering.

import { useEffect, useState } from "preact/hooks";
import { normalizeLanguage } from "./i18n";
import {
  DEFAULT_STATUS,
  type Announcement,
  type AppSettings,
  type BreakType,
  type HealthStatus,
  type OnboardingRecord,
  type PairedDevice,
  type Pairing,
  type SyncStatus,
  type Tab,
  type Theme,
  type UpdateOffer,
} from "./model";
import type { Call, OpArgs, OpName } from "./operations";
import * as storage from "./storage";
import type { ExportFormat, HistoryFile } from "./tabs/export-logic";
import type { AnalyticsTrends, HealthHistoryEntry, HealthInsights } from "./tabs/health-model";
import { applyTheme } from "./theme";
import * as transport from "./transport";

export const STATUS_POLL_MS = 30_000;
export const UPDATE_CHECK_DELAY_MS = 10_000;
export const ANNOUNCEMENT_DELAY_MS = 15_000;

// What the user answered on a break card, kept until the break's countdown
// starts over. `at` is the countdown when the answer was given.
export interface CardMark {
  kind: "done" | "notDone";
  at: number;
}

export interface UpdateState {
  offer: UpdateOffer | null;
  phase: "idle" | "downloading" | "installing";
  progress: number;
  error: string;
  // The version whose install was put back by the update helper ("" when
  // none): told once, in place of an offer.
  rolledBack: string;
}

export interface DashboardState {
  page: "onboarding" | "dashboard";
  // Set when onboarding was asked for again (the reset flag): it then stays
  // on screen whatever the main program's profile says.
  resetAtStart: boolean;
  tab: Tab;
  settings: AppSettings;
  status: HealthStatus;
  onboarded: OnboardingRecord | null;
  theme: Theme;
  marks: { sitting: CardMark | null; eye: CardMark | null };
  update: UpdateState;
  announcement: Announcement | null;
  // The last settings change the main program refused, shown until the next
  // change succeeds.
  settingsError: string;
  // Why changes are not being saved at all (the data file belongs to a newer
  // version, or could not be opened); null while they are.
  storageNotice: StorageNotice | null;
}

export type StorageNotice = "newerVersion" | "memoryOnly";

export interface StoreOptions {
  // The reset flag was set when the page started.
  reset?: boolean;
}

// How the store reaches the main program: the transport, or a stand-in in
// tests.
export interface Transport {
  call: Call;
  on(name: string, handler: (payload: unknown) => void): () => void;
}

// The reads the Health and Statistics tabs make for themselves. Each
// rejects with the main program's error.
export interface HealthReads {
  healthInsights(): Promise<HealthInsights>;
  healthHistory(days: number): Promise<HealthHistoryEntry[] | null>;
  analyticsTrends(days: number): Promise<AnalyticsTrends>;
  exportHistory(format: ExportFormat): Promise<HistoryFile>;
}

// The cloud link behind the Settings tab's Phone section. Each call rejects
// with the main program's error.
export interface PhoneLink {
  syncStatus(): Promise<SyncStatus>;
  pairedDevices(): Promise<PairedDevice[] | null>;
  startPairing(): Promise<Pairing>;
  linkAccount(idToken: string): Promise<void>;
  disableSync(): Promise<void>;
  unpairDevice(deviceId: string): Promise<void>;
  // Calls `handler` with the platform of each phone that pairs; returns the
  // unsubscribe function.
  onDevicePaired(handler: (platform: string) => void): () => void;
}

type Listener = (state: DashboardState) => void;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function toStatus(value: unknown): HealthStatus | null {
  if (!isRecord(value)) return null;
  return { ...DEFAULT_STATUS, ...(value as Partial<HealthStatus>) };
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

// The hour of a "HH:MM" time, or null when the text is not one.
export function hourOf(time: string): number | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec(time.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  return hour <= 23 && Number(m[2]) <= 59 ? hour : null;
}

function emptyRecord(): OnboardingRecord {
  return { name: "", ageGroup: "", role: "", goals: [], workStart: "", workEnd: "", startupEnabled: false };
}

function countdownOf(status: HealthStatus, type: "sitting" | "eye"): number {
  return type === "sitting" ? status.nextSittingBreakIn : status.nextEyeBreakIn;
}

// A card's mark is dropped once its countdown runs again: above 0 and above
// where it stood when the user answered (a break restarts the timer).
function keepMark(mark: CardMark | null, countdown: number): CardMark | null {
  if (!mark) return null;
  return countdown > 0 && countdown > mark.at ? null : mark;
}

export class DashboardStore implements HealthReads, PhoneLink {
  private state: DashboardState;
  private readonly listeners = new Set<Listener>();
  private readonly cleanups: (() => void)[] = [];

  private settingsSeq = 0;
  private settingsChain: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly api: Transport = transport,
    options: StoreOptions = {},
  ) {
    const onboarded = storage.loadOnboarded();
    const reset = options.reset === true;
    this.state = {
      page: onboarded && !reset ? "dashboard" : "onboarding",
      resetAtStart: reset,
      tab: "today",
      settings: storage.loadSettings(),
      status: { ...DEFAULT_STATUS },
      onboarded,
      theme: storage.loadTheme(),
      marks: { sitting: null, eye: null },
      update: { offer: null, phase: "idle", progress: 0, error: "", rolledBack: "" },
      announcement: null,
      settingsError: "",
      storageNotice: null,
    };
  }

  getState(): DashboardState {
    return this.state;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<DashboardState>): void {
    this.state = { ...this.state, ...patch };
    if (patch.settings) document.documentElement.lang = this.state.settings.language;
    for (const listener of [...this.listeners]) listener(this.state);
  }

  // Start-up: theme, settings and profile, status with its event and poll,
  // and the delayed update and announcement checks. Returns a stop function.
  start(): () => void {
    applyTheme(this.state.theme);
    document.documentElement.lang = this.state.settings.language;

    void this.loadSettingsAndProfile();
    void this.refreshStatus();
    void this.loadStorageNotice();

    this.cleanups.push(this.api.on("health:status", (payload) => this.setStatus(payload)));
    this.cleanups.push(
      this.api.on("update:progress", (payload) => {
        const progress = typeof payload === "number" && Number.isFinite(payload) ? Math.max(0, Math.min(100, Math.round(payload))) : 0;
        this.set({ update: { ...this.state.update, phase: "downloading", progress } });
      }),
    );
    this.cleanups.push(
      this.api.on("update:installing", () => {
        this.set({ update: { ...this.state.update, phase: "installing", progress: 100 } });
      }),
    );

    const poll = setInterval(() => void this.refreshStatus(), STATUS_POLL_MS);
    const updateTimer = setTimeout(() => void this.checkForUpdate(), UPDATE_CHECK_DELAY_MS);
    const announcementTimer = setTimeout(() => void this.checkAnnouncement(), ANNOUNCEMENT_DELAY_MS);
    this.cleanups.push(() => {
      clearInterval(poll);
      clearTimeout(updateTimer);
      clearTimeout(announcementTimer);
    });
    return () => this.stop();
  }

  stop(): void {
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  private async loadSettingsAndProfile(): Promise<void> {
    const [settings, profile] = await Promise.allSettled([
      this.api.call("GetSettings"),
      this.api.call("GetUserProfile"),
    ]);
    if (settings.status === "fulfilled" && isRecord(settings.value)) {
      const merged = storage.mergeSettings(this.state.settings, settings.value);
      storage.saveSettings(merged);
      this.set({ settings: merged });
    }
    if (profile.status === "fulfilled" && isRecord(profile.value)) {
      const { record, page } = storage.mergeProfile(this.state.onboarded, profile.value);
      if (this.state.resetAtStart) {
        // Onboarding runs again; what the main program knows only fills in
        // its steps and is stored when the user finishes.
        this.set({ onboarded: record });
      } else {
        if (record) storage.saveOnboarded(record);
        else storage.removeOnboarded();
        this.set({ onboarded: record, page: page === "keep" ? this.state.page : page });
      }
    }
  }

  private async loadStorageNotice(): Promise<void> {
    try {
      const notice = await this.api.call("GetStorageNotice");
      const kind = isRecord(notice) ? notice.kind : null;
      if (kind === "newerVersion" || kind === "memoryOnly") this.set({ storageNotice: kind });
    } catch {
      // An older main program has no such operation: nothing to say.
    }
  }

  setStatus(payload: unknown): void {
    const status = toStatus(payload);
    if (!status) return;
    const marks = {
      sitting: keepMark(this.state.marks.sitting, countdownOf(status, "sitting")),
      eye: keepMark(this.state.marks.eye, countdownOf(status, "eye")),
    };
    this.set({ status, marks });
  }

  async refreshStatus(): Promise<void> {
    try {
      this.setStatus(await this.api.call("GetHealthStatus"));
    } catch {
      // Keep the last status.
    }
  }

  healthInsights(): Promise<HealthInsights> {
    return this.api.call("GetHealthInsights");
  }

  healthHistory(days: number): Promise<HealthHistoryEntry[] | null> {
    return this.api.call("GetRecentHealthHistory", days);
  }

  analyticsTrends(days: number): Promise<AnalyticsTrends> {
    return this.api.call("GetAnalyticsTrends", days);
  }

  exportHistory(format: ExportFormat): Promise<HistoryFile> {
    return this.api.call("ExportHistory", format);
  }

  syncStatus(): Promise<SyncStatus> {
    return this.api.call("GetSyncStatus");
  }

  pairedDevices(): Promise<PairedDevice[] | null> {
    return this.api.call("GetPairedDevices");
  }

  startPairing(): Promise<Pairing> {
    return this.api.call("StartPairing");
  }

  async linkAccount(idToken: string): Promise<void> {
    await this.api.call("LinkFirebaseUID", idToken);
  }

  async disableSync(): Promise<void> {
    await this.api.call("DisableFirebaseSync");
  }

  async unpairDevice(deviceId: string): Promise<void> {
    await this.api.call("UnpairDevice", deviceId);
  }

  onDevicePaired(handler: (platform: string) => void): () => void {
    return this.api.on("sync:device_paired", (payload) => {
      const platform = isRecord(payload) && typeof payload.platform === "string" ? payload.platform : "";
      handler(platform);
    });
  }

  setTab(tab: Tab): void {
    if (tab !== this.state.tab) this.set({ tab });
  }

  setTheme(theme: Theme): void {
    try {
      window.localStorage.setItem(storage.KEYS.theme, theme);
    } catch {
      // Applied for this session only.
    }
    applyTheme(theme);
    this.set({ theme });
  }

  private async guarded<K extends OpName>(op: K, ...args: OpArgs<K>): Promise<void> {
    try {
      await this.api.call(op, ...args);
    } catch (err) {
      console.warn(`${op} failed:`, err);
    }
  }

  // The done button of a break card. Sitting and eye breaks are recorded
  // together, as one stand-up also rests the eyes.
  async markDone(type: BreakType): Promise<void> {
    if (type === "sitting" || type === "eye") {
      this.set({ marks: { ...this.state.marks, [type]: { kind: "done", at: countdownOf(this.state.status, type) } } });
      await this.guarded("MarkSittingAndEyeTakenFromDashboard");
    } else {
      await this.guarded("MarkBreakTakenFromDashboard", type);
    }
    await this.refreshStatus();
  }

  async markNotDone(type: "sitting" | "eye"): Promise<void> {
    this.set({ marks: { ...this.state.marks, [type]: { kind: "notDone", at: countdownOf(this.state.status, type) } } });
    await this.guarded("MarkBreakIgnored", type);
    await this.refreshStatus();
  }

  async turnOffDnd(): Promise<void> {
    await this.guarded("SetDNDMode", "off");
    await this.refreshStatus();
  }

  // Applies a settings change at once and sends it to the main program; its
  // answer replaces the settings. When the main program refuses, the fields
  // this change touched go back to what they were (unless a later change has
  // set them since) and the error is kept for the Settings tab. Changes are
  // sent one at a time, in the order they were made. Resolves true on
  // success.
  updateSettings(patch: Partial<AppSettings>, { keepOnFailure = false } = {}): Promise<boolean> {
    const previous = this.state.settings;
    const next = storage.mergeSettings(previous, patch);
    const seq = ++this.settingsSeq;
    storage.saveSettings(next);
    this.set({ settings: next });
    const run = async (): Promise<boolean> => {
      // The whole record is sent, as shown now: earlier refused changes are
      // already undone in it, later ones already applied.
      const sent = this.state.settings;
      try {
        const answer: unknown = await this.api.call("UpdateSettings", sent);
        if (seq === this.settingsSeq) {
          const confirmed = isRecord(answer) ? storage.mergeSettings(sent, answer) : sent;
          storage.saveSettings(confirmed);
          this.set({ settings: confirmed, settingsError: "" });
        }
        return true;
      } catch (err) {
        console.warn("UpdateSettings failed:", err);
        if (keepOnFailure) return false;
        const restored: AppSettings = { ...this.state.settings };
        const changed = (Object.keys(next) as (keyof AppSettings)[]).filter((k) => next[k] !== previous[k]);
        for (const key of changed) {
          if (restored[key] === next[key]) (restored as unknown as Record<string, unknown>)[key] = previous[key];
        }
        storage.saveSettings(restored);
        this.set({ settings: restored, settingsError: errorText(err) });
        return false;
      }
    };
    const pending = this.settingsChain.then(run, run);
    this.settingsChain = pending;
    return pending;
  }

  // The language buttons of onboarding: the choice stands even when the main
  // program cannot store it yet (it is sent again at the end).
  setLanguage(language: string): Promise<boolean> {
    return this.updateSettings({ language }, { keepOnFailure: this.state.page === "onboarding" });
  }

  // Saves the profile part of Settings. Rejects with the main program's error.
  async saveProfile(name: string, ageGroup: string, role: string): Promise<void> {
    const trimmed = name.trim();
    await this.api.call("SetUserProfile", trimmed, ageGroup, role);
    const record: OnboardingRecord = { ...(this.state.onboarded ?? emptyRecord()), name: trimmed, ageGroup, role };
    storage.saveOnboarded(record);
    this.set({ onboarded: record });
    void this.refreshStatus();
  }

  // The end of onboarding: the record is kept, the dashboard opens on Today,
  // and profile, work hours and settings go to the main program. Failures of
  // those calls do not hold the user up; they are logged, and a refused
  // settings change is reported on the Settings tab.
  async completeOnboarding(record: OnboardingRecord): Promise<void> {
    storage.saveOnboarded(record);
    this.set({ onboarded: record, page: "dashboard", tab: "today", resetAtStart: false });
    await this.guarded("SetUserProfile", record.name, record.ageGroup, record.role);
    const start = hourOf(record.workStart);
    const end = hourOf(record.workEnd);
    if (start !== null && end !== null) await this.guarded("SetWorkHours", start, end);
    // A refused launch-at-login switch goes back, so Settings tells the truth.
    await this.updateSettings({ startupEnabled: record.startupEnabled });
    await this.refreshStatus();
  }

  // Shows a test card. Rejects with the reason it could not be shown.
  async testNotification(): Promise<void> {
    await this.api.call("TriggerTestNotification", "quick");
  }

  async checkForUpdate(): Promise<void> {
    try {
      const answer: unknown = await this.api.call("CheckForUpdate");
      if (isRecord(answer) && typeof answer.failedVersion === "string" && answer.failedVersion) {
        this.set({ update: { offer: null, phase: "idle", progress: 0, error: "", rolledBack: answer.failedVersion } });
        return;
      }
      if (!isRecord(answer) || answer.available !== true) return;
      const { version, url, notes } = answer;
      if (typeof version !== "string" || !version || typeof url !== "string" || !url) return;
      this.set({
        update: {
          offer: { version, url, notes: typeof notes === "string" ? notes : "" },
          phase: "idle",
          progress: 0,
          error: "",
          rolledBack: "",
        },
      });
    } catch {
      // No banner.
    }
  }

  async installUpdate(): Promise<void> {
    const offer = this.state.update.offer;
    if (!offer || this.state.update.phase !== "idle") return;
    this.set({ update: { ...this.state.update, phase: "downloading", progress: 0, error: "" } });
    try {
      await this.api.call("InstallUpdate", offer.url);
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      this.set({ update: { ...this.state.update, phase: "idle", progress: 0, error: message } });
    }
  }

  dismissUpdate(): void {
    this.set({ update: { offer: null, phase: "idle", progress: 0, error: "", rolledBack: "" } });
  }

  async checkAnnouncement(): Promise<void> {
    try {
      const answer: unknown = await this.api.call("CheckAnnouncement");
      if (!isRecord(answer) || typeof answer.id !== "string" || !answer.id) return;
      if (storage.loadSeenAnnouncements().includes(answer.id)) return;
      this.set({ announcement: answer as unknown as Announcement });
    } catch {
      // Nothing to announce.
    }
  }

  closeAnnouncement(): void {
    const current = this.state.announcement;
    if (current) storage.markAnnouncementSeen(current.id);
    this.set({ announcement: null });
  }
}

// Texts of an announcement in `language`, else English, else its own.
export function announcementTexts(a: Announcement, language: string): { title: string; body: string; ctaLabel: string } {
  const lang = normalizeLanguage(language);
  const own = a.translations?.[lang] ?? a.translations?.["en-US"];
  return {
    title: own?.title || a.title || "",
    body: own?.body || a.body || "",
    ctaLabel: own?.ctaLabel || a.ctaLabel || "",
  };
}

// Only web addresses leave the dashboard; anything else (script URLs, local
// files) is refused.
export function openExternal(url: string | undefined): boolean {
  if (!url) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== "https:" && parsed.protocol !== "http:") return false;
  window.open(parsed.href, "_blank", "noopener,noreferrer");
  return true;
}

export function useDashboard(store: DashboardStore): DashboardState {
  const [state, setState] = useState(store.getState());
  useEffect(() => {
    setState(store.getState());
    return store.subscribe(setState);
  }, [store]);
  return state;
}
