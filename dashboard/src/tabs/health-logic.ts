// The Health Score tab's decisions: the hero, the next thing to do, and the
// colours of the score bars. Everything here is pure and takes the numbers
// it needs.

import type { HealthStatus } from "../model";
import type { HealthHistoryEntry } from "./health-model";

export type HeroKind = "justStarted" | "great" | "good" | "improving";

// Under 15 minutes of work the day has just started; then by score.
export function heroKind(totalWorkMinutes: number, score: number): HeroKind {
  if (totalWorkMinutes < 15) return "justStarted";
  if (score >= 80) return "great";
  if (score >= 60) return "good";
  return "improving";
}

export type BreakKind = "sitting" | "eye" | "water";

export type NextAction =
  | { kind: "due"; type: BreakKind; urgent: boolean }
  | { kind: "soon"; type: BreakKind; minutes: number }
  | { kind: "none" };

// What to do next: a break that is due now (sitting and eye are urgent),
// else the nearest positive countdown — on equal values the later of
// sitting, eye and water — else nothing.
export function nextAction(status: HealthStatus): NextAction {
  if (status.nextSittingBreakIn <= 0 && status.sittingRisk !== "none") {
    return { kind: "due", type: "sitting", urgent: true };
  }
  if (status.nextEyeBreakIn <= 0 && status.screenMinutes > 10) {
    return { kind: "due", type: "eye", urgent: true };
  }
  if (status.nextWaterBreakIn <= 0 && status.waterCount < status.waterGoal) {
    return { kind: "due", type: "water", urgent: false };
  }
  const countdowns: [BreakKind, number][] = [
    ["sitting", status.nextSittingBreakIn],
    ["eye", status.nextEyeBreakIn],
    ["water", status.nextWaterBreakIn],
  ];
  let best: [BreakKind, number] | null = null;
  for (const entry of countdowns) {
    if (entry[1] > 0 && (best === null || entry[1] <= best[1])) best = entry;
  }
  return best ? { kind: "soon", type: best[0], minutes: best[1] } : { kind: "none" };
}

export type ScoreTone = "green" | "blue" | "amber" | "red";

// Colour of a day's score in the 7-day view: ≥ 80, ≥ 60, ≥ 40, below.
export function dayTone(score: number): ScoreTone {
  if (score >= 80) return "green";
  if (score >= 60) return "blue";
  if (score >= 40) return "amber";
  return "red";
}

// The newest `count` days of a newest-first history, oldest first (the
// order a chart reads from left to right).
export function oldestFirst(history: HealthHistoryEntry[], count: number): HealthHistoryEntry[] {
  return history.slice(0, count).reverse();
}

// "03-14" style month and day of a stored YYYY-MM-DD date, shown in the
// language's own short numeric form without spaces or a closing dot, so it
// stays one short word under a chart bar ("3/14", "14/3", Korean "3.14"
// rather than "3. 14.").
export function monthDay(date: string, language: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  try {
    return new Intl.DateTimeFormat(language, { month: "numeric", day: "numeric" }).format(d).replace(/\s+/g, "").replace(/\.$/, "");
  } catch {
    return `${m[2]}-${m[3]}`;
  }
}

// Weekday and date of a stored day, for tooltips and screen readers.
export function longDate(date: string, language: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  try {
    return new Intl.DateTimeFormat(language, { weekday: "short", month: "short", day: "numeric" }).format(d);
  } catch {
    return date;
  }
}

// Local hours and minutes of an RFC 3339 instant; "" when it does not parse.
export function localTime(instant: string, language: string): string {
  const t = Date.parse(instant);
  if (!Number.isFinite(t)) return "";
  try {
    return new Intl.DateTimeFormat(language, { hour: "2-digit", minute: "2-digit" }).format(new Date(t));
  } catch {
    return "";
  }
}
