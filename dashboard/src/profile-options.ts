// The choices a user makes about themself, in onboarding and in Settings.

export const NAME_MAX_LENGTH = 30;

export const AGE_GROUPS = ["18_25", "26_35", "36_45", "46_55", "56_plus"] as const;

// Sent to the main program as the profession.
export const ROLES = ["developer", "office", "manager", "designer", "student", "other"] as const;

export const GOALS = ["neck", "spine", "disc", "eye", "sitting", "stress", "hydration"] as const;
export const MAX_GOALS = 3;

export interface WorkHours {
  start: string;
  end: string;
}

export const WORK_PRESETS: readonly WorkHours[] = [
  { start: "07:00", end: "16:00" },
  { start: "08:00", end: "17:00" },
  { start: "09:00", end: "18:00" },
  { start: "10:00", end: "19:00" },
];
export const DEFAULT_WORK_HOURS: WorkHours = WORK_PRESETS[1];

export function isAgeGroup(value: string): boolean {
  return (AGE_GROUPS as readonly string[]).includes(value);
}

export function isRole(value: string): boolean {
  return (ROLES as readonly string[]).includes(value);
}

// Shown the same in every language.
export const AGE_GROUP_LABELS: Record<(typeof AGE_GROUPS)[number], string> = {
  "18_25": "18–25",
  "26_35": "26–35",
  "36_45": "36–45",
  "46_55": "46–55",
  "56_plus": ">56",
};

// Each language by its own name, and its short button label.
export const LANGUAGE_NAMES: Record<string, { name: string; short: string }> = {
  "vi-VN": { name: "Tiếng Việt", short: "VI" },
  "en-US": { name: "English", short: "EN" },
  "ja-JP": { name: "日本語", short: "JA" },
  "ko-KR": { name: "한국어", short: "KO" },
  "zh-CN": { name: "简体中文", short: "ZH" },
  "es-ES": { name: "Español", short: "ES" },
};
