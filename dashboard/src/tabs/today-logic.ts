// The Today tab's decisions, taken from the status alone (plus the user's
// answers on the cards and which reminders are switched on).

import type { HealthStatus } from "../model";
import type { CardMark } from "../store";

export type Tone = "green" | "blue" | "amber" | "red";

// Under this much work today the main program holds the score at its
// starting value; it means nothing yet.
export const WARM_UP_MINUTES = 5;

export function greetingKey(hour: number): "morning" | "afternoon" | "evening" {
  if (hour < 12) return "morning";
  if (hour < 18) return "afternoon";
  return "evening";
}

// The word and colour of a score, the same on Today and Health: one per
// range, and the warm-up state while the score has not started.
export function scoreState(score: number, totalWorkMinutes: number): { key: "warmingUp" | ReturnType<typeof scoreBand>["key"]; tone: Tone | "neutral" } {
  return totalWorkMinutes < WARM_UP_MINUTES ? { key: "warmingUp", tone: "neutral" } : scoreBand(score);
}

export function scoreBand(score: number): { key: "excellent" | "good" | "fair" | "needsConsistency"; tone: Tone } {
  if (score >= 80) return { key: "excellent", tone: "green" };
  if (score >= 60) return { key: "good", tone: "blue" };
  if (score >= 40) return { key: "fair", tone: "amber" };
  return { key: "needsConsistency", tone: "red" };
}

export type SittingAction = { kind: "walk"; minutes: number } | { kind: "stretch"; seconds: number };

export function sittingAction(risk: string): SittingAction {
  switch (risk) {
    case "critical":
      return { kind: "walk", minutes: 3 };
    case "high":
      return { kind: "walk", minutes: 2 };
    case "medium":
      return { kind: "walk", minutes: 1 };
    default:
      return { kind: "stretch", seconds: 20 };
  }
}

export type SittingCard =
  | { kind: "off" }
  | { kind: "remindLater" }
  | { kind: "justStarted"; minutesLeft: number }
  | { kind: "due"; action: SittingAction }
  | { kind: "progress"; ratio: number; minutesLeft: number; recorded: boolean };

export function sittingCard(status: HealthStatus, mark: CardMark | null, enabled: boolean): SittingCard {
  if (!enabled) return { kind: "off" };
  if (mark?.kind === "notDone") return { kind: "remindLater" };
  if (status.sittingMinutes < 3) return { kind: "justStarted", minutesLeft: Math.max(0, status.nextSittingBreakIn) };
  const risky = status.sittingRisk === "high" || status.sittingRisk === "critical";
  if ((risky || status.nextSittingBreakIn <= 0) && mark?.kind !== "done") {
    return { kind: "due", action: sittingAction(status.sittingRisk) };
  }
  return {
    kind: "progress",
    ratio: progressRatio(status.sittingMinutes, status.nextSittingBreakIn),
    minutesLeft: Math.max(0, status.nextSittingBreakIn),
    recorded: mark?.kind === "done",
  };
}

// Share of the stint already used up: current ÷ (current + minutes left).
// With nothing left the stint is complete.
export function progressRatio(current: number, left: number): number {
  if (left <= 0) return 1;
  const used = Math.max(0, current);
  return Math.min(1, used / (used + left));
}

// Red from 90 %, amber from 70 %, unless the user already answered the card.
export function metricTone(ratio: number, mark: CardMark | null): "red" | "amber" | "normal" {
  if (mark) return "normal";
  if (ratio >= 0.9) return "red";
  if (ratio >= 0.7) return "amber";
  return "normal";
}

export type EyeLevel = "low" | "medium" | "high";

export function eyeGuideLevel(strain: string): EyeLevel {
  return strain === "high" || strain === "medium" ? strain : "low";
}

export type MetricCard =
  | { kind: "off" }
  | { kind: "running"; ratio: number; minutesLeft: number; tone: "red" | "amber" | "normal" }
  | { kind: "guide"; mark: CardMark | null };

// A metric card shows the stint's progress, or the break guide once nothing
// is left.
export function metricCard(current: number, left: number, mark: CardMark | null, enabled: boolean): MetricCard {
  if (!enabled) return { kind: "off" };
  if (left <= 0) return { kind: "guide", mark };
  const ratio = progressRatio(current, left);
  return { kind: "running", ratio, minutesLeft: left, tone: metricTone(ratio, mark) };
}

export function waterRatio(count: number, goal: number): number {
  if (goal <= 0) return count > 0 ? 1 : 0;
  return Math.max(0, Math.min(1, count / goal));
}
