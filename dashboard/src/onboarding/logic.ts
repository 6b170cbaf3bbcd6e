// The rules of the onboarding steps, apart from how they look.

import type { OnboardingRecord } from "../model";
import { DEFAULT_WORK_HOURS, MAX_GOALS, NAME_MAX_LENGTH, WORK_PRESETS, isAgeGroup, isRole } from "../profile-options";
import { hourOf } from "../store";

// Steps 0 (welcome) to 5 (done); steps 1 to 5 are counted for the user.
export const LAST_STEP = 5;
export const COUNTED_STEPS = 5;
// A role choice moves on by itself after this long, so the choice is seen.
export const ROLE_ADVANCE_MS = 180;

export interface Draft {
  name: string;
  ageGroup: string;
  role: string;
  goals: string[];
  workStart: string;
  workEnd: string;
  customHours: boolean;
  startupEnabled: boolean;
}

// A fresh draft, filled in from what is already known (after a reset, or a
// profile the main program had).
export function draftFrom(record: OnboardingRecord | null): Draft {
  const r = record;
  const start = r && hourOf(r.workStart) !== null ? wholeHour(r.workStart) : DEFAULT_WORK_HOURS.start;
  const end = r && hourOf(r.workEnd) !== null ? wholeHour(r.workEnd) : DEFAULT_WORK_HOURS.end;
  const preset = WORK_PRESETS.some((p) => p.start === start && p.end === end);
  return {
    name: limitName(r?.name ?? ""),
    ageGroup: r && isAgeGroup(r.ageGroup) ? r.ageGroup : "",
    role: r && isRole(r.role) ? r.role : "",
    goals: (r?.goals ?? []).slice(0, MAX_GOALS),
    workStart: start,
    workEnd: end,
    customHours: !preset,
    startupEnabled: false,
  };
}

// At most 30 characters (whole characters, so no emoji is cut in half).
export function limitName(name: string): string {
  const chars = Array.from(name);
  return chars.length <= NAME_MAX_LENGTH ? name : chars.slice(0, NAME_MAX_LENGTH).join("");
}

export function nameStepReady(d: Draft): boolean {
  return d.name.trim() !== "" && isAgeGroup(d.ageGroup);
}

export function goalsStepReady(d: Draft): boolean {
  return d.goals.length > 0;
}

// Adds or removes a goal; a fourth is not taken.
export function toggleGoal(goals: readonly string[], id: string): string[] {
  if (goals.includes(id)) return goals.filter((g) => g !== id);
  return goals.length >= MAX_GOALS ? [...goals] : [...goals, id];
}

export type HoursProblem = "" | "invalid" | "sameHour" | "startAfterEnd";

// The main program keeps whole hours, so start and end must be valid times
// in different hours, the start before the end.
export function hoursProblem(d: Draft): HoursProblem {
  const start = hourOf(d.workStart);
  const end = hourOf(d.workEnd);
  if (start === null || end === null) return "invalid";
  if (start === end) return "sameHour";
  return start > end ? "startAfterEnd" : "";
}

// The hours a custom start or end can take, written as the record keeps
// them ("07:00").
export const HOUR_CHOICES: readonly string[] = Array.from({ length: 24 }, (_, h) => `${String(h).padStart(2, "0")}:00`);

// A stored time as one of HOUR_CHOICES (its hour), or the text unchanged
// when it is not a time.
export function wholeHour(time: string): string {
  const hour = hourOf(time);
  return hour === null ? time : HOUR_CHOICES[hour];
}

// The text keys of what the product will help with: the chosen goals', or
// three for the role when no goal was chosen.
export function doneMessageKeys(goals: readonly string[], role: string): string[] {
  if (goals.length > 0) return goals.map((g) => `onboarding.done.goals.${g}`);
  const r = isRole(role) ? role : "other";
  return ["first", "second", "third"].map((n) => `onboarding.done.roles.${r}.${n}`);
}

export function recordOf(d: Draft): OnboardingRecord {
  return {
    name: d.name.trim(),
    ageGroup: d.ageGroup,
    role: d.role,
    goals: [...d.goals],
    workStart: d.workStart,
    workEnd: d.workEnd,
    startupEnabled: d.startupEnabled,
  };
}
