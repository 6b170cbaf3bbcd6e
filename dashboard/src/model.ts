// Records exchanged with the main program, and the values the dashboard uses
// until the main program has answered.

export const PRODUCT_NAME = "Lumivane AI";
export const PUBLISHER = "Lumivane Software";
export const VERSION_LABEL = "0.0.39";

export type BreakType = "sitting" | "eye" | "stress" | "water";

export interface AppSettings {
  sittingEnabled: boolean;
  eyeEnabled: boolean;
  stressEnabled: boolean;
  waterEnabled: boolean;
  morningEnabled: boolean;
  soundEnabled: boolean;
  notificationsEnabled: boolean;
  startupEnabled: boolean;
  language: string;
}

export interface UserProfile {
  displayName: string;
  ageGroup: string;
  profession: string;
  workStartHour: number;
  workEndHour: number;
}

export interface BreakAlert {
  type: BreakType;
  riskLevel: string;
  messageKey: string;
  action: string;
  durationSec: number;
  steps?: number;
  toneFamily?: string;
  contentClusters?: string[];
  variantId?: string;
}

export interface HealthStatus {
  sittingMinutes: number;
  sittingRisk: string;
  nextSittingBreakIn: number;
  screenMinutes: number;
  eyeStrainLevel: string;
  nextEyeBreakIn: number;
  idleSeconds: number;
  activeApp: string;
  appCategory: string;
  totalWorkMinutes: number;
  standCount: number;
  eyeBreakCount: number;
  waterCount: number;
  nextWaterBreakIn: number;
  waterStreak: number;
  waterGoal: number;
  waterWeekTotal: number;
  healthScore: number;
  dndActive: boolean;
  dndMinutesLeft: number;
  dndIndefinite: boolean;
  // The desktop's own do-not-disturb holds reminders; a call (a microphone
  // or camera in use) holds them as a meeting. Absent from older programs.
  desktopDnd: boolean;
  inCall: boolean;
  deepWork: boolean;
  activityScore: number;
  appSwitchCount10m: number;
  pendingAlert?: BreakAlert;
  pendingAppFeedback?: unknown;
  morningIntervention?: unknown;
}

// Stored under "lumivane_onboarded"; its presence means onboarding is done.
export interface OnboardingRecord {
  name: string;
  ageGroup: string;
  role: string;
  goals: string[];
  workStart: string;
  workEnd: string;
  startupEnabled: boolean;
}

export interface UpdateOffer {
  version: string;
  notes: string;
  url: string;
}

export interface Announcement {
  id: string;
  title: string;
  body: string;
  ctaLabel?: string;
  ctaUrl?: string;
  translations?: Record<string, { title?: string; body?: string; ctaLabel?: string }>;
}

// The cloud link as the Settings tab's Phone section shows it.
export interface SyncStatus {
  enabled: boolean;
  firebaseUID: string;
  deviceID: string;
  queuedItems: number;
  lastSync: string;
  // The last cycle's failure ("" when it went through) and when a cycle last
  // failed, apart from the last success.
  lastError?: string;
  lastErrorAt?: string;
  mobileActive: boolean;
  // False (or absent) when the program has no cloud key: no Phone section.
  configured?: boolean;
}

export interface PairedDevice {
  deviceId: string;
  platform: string;
  displayName: string;
  pairedAt: string;
  lastSeen: string;
  hasFcm: boolean;
}

// A pairing code waiting for a phone to scan it.
export interface Pairing {
  token: string;
  qrBase64: string;
  expiresAt: string;
  expiresIn: number;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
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

export const DEFAULT_STATUS: Readonly<HealthStatus> = Object.freeze({
  sittingMinutes: 0,
  sittingRisk: "none",
  nextSittingBreakIn: 45,
  screenMinutes: 0,
  eyeStrainLevel: "none",
  nextEyeBreakIn: 40,
  idleSeconds: 0,
  activeApp: "",
  appCategory: "",
  totalWorkMinutes: 0,
  standCount: 0,
  eyeBreakCount: 0,
  waterCount: 0,
  nextWaterBreakIn: 0,
  waterStreak: 0,
  waterGoal: 8,
  waterWeekTotal: 0,
  healthScore: 50,
  dndActive: false,
  dndMinutesLeft: 0,
  dndIndefinite: false,
  desktopDnd: false,
  inCall: false,
  deepWork: false,
  activityScore: 0,
  appSwitchCount10m: 0,
});

export const LANGUAGES = ["vi-VN", "en-US", "ja-JP", "ko-KR", "zh-CN", "es-ES"] as const;
export type Language = (typeof LANGUAGES)[number];

export const TABS = ["today", "health", "stats", "settings", "about"] as const;
export type Tab = (typeof TABS)[number];

export type Theme = "light" | "dark" | "system";
