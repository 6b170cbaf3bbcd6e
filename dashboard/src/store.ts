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
  type Tab,
  type Theme,
  type UpdateOffer,
  type UserProfile,
} from "./model";
import * as storage from "./storage";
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
}

export interface DashboardState {
  page: "onboarding" | "dashboard";
  tab: Tab;
  settings: AppSettings;
  status: HealthStatus;
  onboarded: OnboardingRecord | null;
  theme: Theme;
  marks: { sitting: CardMark | null; eye: CardMark | null };
  update: UpdateState;
  announcement: Announcement | null;
}

export interface Transport {
  call<T>(op: string, ...args: unknown[]): Promise<T>;
  on(name: string, handler: (payload: unknown) => void): () => void;
}

type Listener = (state: DashboardState) => void;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function toStatus(value: unknown): HealthStatus | null {
  if (!isRecord(value)) return null;
  return { ...DEFAULT_STATUS, ...(value as Partial<HealthStatus>) };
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

export class DashboardStore {
  private state: DashboardState;
  private readonly listeners = new Set<Listener>();
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly api: Transport = transport) {
    const onboarded = storage.loadOnboarded();
    this.state = {
      page: onboarded ? "dashboard" : "onboarding",
      tab: "today",
      settings: storage.loadSettings(),
      status: { ...DEFAULT_STATUS },
      onboarded,
      theme: storage.loadTheme(),
      marks: { sitting: null, eye: null },
      update: { offer: null, phase: "idle", progress: 0, error: "" },
      announcement: null,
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
      this.api.call<AppSettings>("GetSettings"),
      this.api.call<UserProfile>("GetUserProfile"),
    ]);
    if (settings.status === "fulfilled" && isRecord(settings.value)) {
      const merged = storage.mergeSettings(this.state.settings, settings.value);
      storage.saveSettings(merged);
      this.set({ settings: merged });
    }
    if (profile.status === "fulfilled" && isRecord(profile.value)) {
      const { record, page } = storage.mergeProfile(this.state.onboarded, profile.value);
      if (record) storage.saveOnboarded(record);
      else storage.removeOnboarded();
      this.set({ onboarded: record, page: page === "keep" ? this.state.page : page });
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
      this.setStatus(await this.api.call<HealthStatus>("GetHealthStatus"));
    } catch {
      // Keep the last status.
    }
  }

  // A read for views that fetch their own data (Health, Statistics); the
  // caller handles a failure.
  read<T>(op: string, ...args: unknown[]): Promise<T> {
    return this.api.call<T>(op, ...args);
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

  private async guarded(op: string, ...args: unknown[]): Promise<void> {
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

  async checkForUpdate(): Promise<void> {
    try {
      const answer = await this.api.call<unknown>("CheckForUpdate");
      if (!isRecord(answer) || answer.available !== true) return;
      const { version, url, notes } = answer;
      if (typeof version !== "string" || !version || typeof url !== "string" || !url) return;
      this.set({
        update: { offer: { version, url, notes: typeof notes === "string" ? notes : "" }, phase: "idle", progress: 0, error: "" },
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
    this.set({ update: { offer: null, phase: "idle", progress: 0, error: "" } });
  }

  async checkAnnouncement(): Promise<void> {
    try {
      const answer = await this.api.call<unknown>("CheckAnnouncement");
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
