// The Statistics tab's numbers: the chosen period against the one before,
// good days and the streak, habit rates, and the insights and suggestions
// drawn from them. Histories are newest first, as the main program sends
// them; days without a stored row are simply absent.

import type { HealthHistoryEntry } from "./health-model";

export const PERIODS = [7, 14, 30, 90] as const;
export type Period = (typeof PERIODS)[number];
export const DEFAULT_PERIOD: Period = 7;

export const GOOD_DAY_SCORE = 65;

export interface PeriodSplit {
  current: HealthHistoryEntry[];
  previous: HealthHistoryEntry[];
}

// The first `period` entries are the current period, the rest (at most as
// many again) the previous one.
export function splitPeriods(history: HealthHistoryEntry[], period: number): PeriodSplit {
  return { current: history.slice(0, period), previous: history.slice(period, period * 2) };
}

export function isGoodDay(entry: HealthHistoryEntry): boolean {
  return entry.score >= GOOD_DAY_SCORE;
}

export function goodDays(days: HealthHistoryEntry[]): number {
  return days.filter(isGoodDay).length;
}

// Good days make the period stand out from 60 % of its days.
export function goodDaysHighlighted(good: number, total: number): boolean {
  return total > 0 && good / total >= 0.6;
}

// Consecutive good days counted from the newest stored day. Today (the
// local date `today`, YYYY-MM-DD) is not over yet: it counts once it is
// good, and until then the streak runs up to yesterday.
export function streak(history: HealthHistoryEntry[], today = ""): number {
  const days = history.length > 0 && history[0].date === today && !isGoodDay(history[0]) ? history.slice(1) : history;
  let n = 0;
  for (const day of days) {
    if (!isGoodDay(day)) break;
    n += 1;
  }
  return n;
}

// The local date of `now` as the history writes it (YYYY-MM-DD).
export function localDate(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export const STREAK_HIGHLIGHT = 3;

// Active minutes of the period in whole hours.
export function healthyHours(days: HealthHistoryEntry[]): number {
  return Math.round(days.reduce((sum, d) => sum + d.activeMinutes, 0) / 60);
}

export type BarTone = "green" | "amber" | "red";

// Colour of a daily score bar: ≥ 75 green, ≥ 55 amber, else red.
export function barTone(score: number): BarTone {
  if (score >= 75) return "green";
  if (score >= 55) return "amber";
  return "red";
}

export type HabitId = "movement" | "eyes" | "water";

export const HABIT_TARGETS: Record<HabitId, number> = { movement: 2, eyes: 2, water: 4 };
const HABIT_FIELD: Record<HabitId, "movementBreaks" | "eyeBreaks" | "waterBreaks"> = {
  movement: "movementBreaks",
  eyes: "eyeBreaks",
  water: "waterBreaks",
};

// min(100, round(average per day ÷ target × 100)); null without days.
export function habitRate(days: HealthHistoryEntry[], habit: HabitId): number | null {
  if (days.length === 0) return null;
  const field = HABIT_FIELD[habit];
  const average = days.reduce((sum, d) => sum + d[field], 0) / days.length;
  return Math.min(100, Math.round((average / HABIT_TARGETS[habit]) * 100));
}

function average(days: HealthHistoryEntry[], pick: (d: HealthHistoryEntry) => number): number | null {
  if (days.length === 0) return null;
  return days.reduce((sum, d) => sum + pick(d), 0) / days.length;
}

// Focus: the average success rate of the days, rounded; null without days.
export function focusRate(days: HealthHistoryEntry[]): number | null {
  const a = average(days, (d) => d.successRate);
  return a === null ? null : Math.round(a);
}

export interface HabitRow {
  id: HabitId | "focus";
  now: number | null;
  previous: number | null;
}

export function habitRows(split: PeriodSplit): HabitRow[] {
  const rows: HabitRow[] = (["movement", "eyes", "water"] as const).map((id) => ({
    id,
    now: habitRate(split.current, id),
    previous: habitRate(split.previous, id),
  }));
  rows.push({ id: "focus", now: focusRate(split.current), previous: focusRate(split.previous) });
  return rows;
}

// The habit with the lowest rate now (the first on ties), or null.
function weakestHabits(rows: HabitRow[]): { id: HabitId; rate: number }[] {
  return rows
    .filter((r): r is HabitRow & { id: HabitId; now: number } => r.id !== "focus" && r.now !== null)
    .map((r) => ({ id: r.id, rate: r.now }))
    .sort((a, b) => a.rate - b.rate);
}

export type Insight =
  | { kind: "text"; text: string }
  | { kind: "improving" | "declining"; delta: number }
  | { kind: "weakHabit"; habit: HabitId; rate: number }
  | { kind: "goodDays"; count: number; total: number }
  | { kind: "acceptanceGood" | "acceptanceLow"; rate: number };

export const MIN_DAYS_FOR_INSIGHTS = 3;
export const MAX_INSIGHTS = 3;

// The trends' own insights first; then, with at least 3 days in the
// period: the score's direction against the previous period (a change of
// 5 or more), the weakest habit below 65 % (else the good-day count), and
// the acceptance of reminders (good from 65 %). At most 3 in all.
export function buildInsights(split: PeriodSplit, trendInsights: string[]): Insight[] {
  const out: Insight[] = trendInsights.map((text) => ({ kind: "text", text }));
  const days = split.current;
  if (days.length >= MIN_DAYS_FOR_INSIGHTS) {
    const now = average(days, (d) => d.score);
    const before = average(split.previous, (d) => d.score);
    if (now !== null && before !== null) {
      const delta = Math.round(now - before);
      if (now - before >= 5) out.push({ kind: "improving", delta });
      else if (before - now >= 5) out.push({ kind: "declining", delta: -delta });
    }
    const weakest = weakestHabits(habitRows(split))[0];
    if (weakest && weakest.rate < 65) out.push({ kind: "weakHabit", habit: weakest.id, rate: weakest.rate });
    else out.push({ kind: "goodDays", count: goodDays(days), total: days.length });
    const acceptance = Math.round(average(days, (d) => d.acceptanceRate) ?? 0);
    out.push({ kind: acceptance >= 65 ? "acceptanceGood" : "acceptanceLow", rate: acceptance });
  }
  return out.slice(0, MAX_INSIGHTS);
}

export type Suggestion = { kind: "habit"; habit: HabitId; rate: number } | { kind: "keepStreak"; days: number };

export const MAX_SUGGESTIONS = 3;

// Habits below 70 %, weakest first (at most 2), then keeping the streak
// from 3 good days in a row. At most 3; an empty list means none.
export function buildSuggestions(split: PeriodSplit, currentStreak: number): Suggestion[] {
  const out: Suggestion[] = weakestHabits(habitRows(split))
    .filter((h) => h.rate < 70)
    .slice(0, 2)
    .map((h) => ({ kind: "habit", habit: h.id, rate: h.rate }));
  if (currentStreak >= STREAK_HIGHLIGHT) out.push({ kind: "keepStreak", days: currentStreak });
  return out.slice(0, MAX_SUGGESTIONS);
}
