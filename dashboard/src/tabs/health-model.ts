// Records of the health score views as the main program sends them, and
// readers that turn an answer of unknown shape into them (a missing or
// malformed field reads as its empty value, never as a crash).

import { DEFAULT_STATUS, type HealthStatus } from "../model";

export interface HealthScoreComponent {
  id: string;
  label: string;
  actual: number;
  target: number;
  score: number;
  maxScore: number;
  shortfall: number;
  status: string;
  progressRatio: number;
  hint: string;
}

export interface HealthScoreBreakdown {
  totalScore: number;
  workMinutes: number;
  components: HealthScoreComponent[];
  strongestId: string;
  needsFocusId: string;
  summaryTitle: string;
  summaryMessage: string;
}

export interface HealthInsights {
  generatedAt: string;
  status: HealthStatus;
  breakdown: HealthScoreBreakdown;
  focusTitle: string;
  focusMessage: string;
  suggestedAction: string;
  consistencyLabel: string;
}

export interface HealthHistoryEntry {
  date: string;
  score: number;
  activeMinutes: number;
  completedBreaks: number;
  movementBreaks: number;
  eyeBreaks: number;
  waterBreaks: number;
  reminderShownCount: number;
  reminderAcceptCount: number;
  reminderIgnoreCount: number;
  reminderSuppressedCount: number;
  reminderSuccessCount: number;
  avgAcceptLatencySec: number;
  acceptanceRate: number;
  successRate: number;
  workLabel: string;
  scoreLabel: string;
}

export interface HourlyPattern {
  hourBucket: string;
  breakType: string;
  shownCount: number;
  acceptCount: number;
  ignoreCount: number;
  acceptRate: number;
}

export interface AnalyticsTrends {
  generatedAt: string;
  dataDays: number;
  totalEvents: number;
  hourly: HourlyPattern[];
  insights: string[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function num(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function str(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function list<T>(value: unknown, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  return value.map(read).filter((item): item is T => item !== null);
}

export function toComponent(value: unknown): HealthScoreComponent | null {
  if (!isRecord(value)) return null;
  return {
    id: str(value.id),
    label: str(value.label),
    actual: num(value.actual),
    target: num(value.target),
    score: num(value.score),
    maxScore: num(value.maxScore),
    shortfall: num(value.shortfall),
    status: str(value.status),
    progressRatio: Math.max(0, Math.min(1, num(value.progressRatio))),
    hint: str(value.hint),
  };
}

export function toBreakdown(value: unknown): HealthScoreBreakdown {
  const v = isRecord(value) ? value : {};
  return {
    totalScore: num(v.totalScore),
    workMinutes: num(v.workMinutes),
    components: list(v.components, toComponent),
    strongestId: str(v.strongestId),
    needsFocusId: str(v.needsFocusId),
    summaryTitle: str(v.summaryTitle),
    summaryMessage: str(v.summaryMessage),
  };
}

export function toInsights(value: unknown): HealthInsights | null {
  if (!isRecord(value)) return null;
  return {
    generatedAt: str(value.generatedAt),
    status: { ...DEFAULT_STATUS, ...(isRecord(value.status) ? (value.status as Partial<HealthStatus>) : {}) },
    breakdown: toBreakdown(value.breakdown),
    focusTitle: str(value.focusTitle),
    focusMessage: str(value.focusMessage),
    suggestedAction: str(value.suggestedAction),
    consistencyLabel: str(value.consistencyLabel),
  };
}

export function toHistoryEntry(value: unknown): HealthHistoryEntry | null {
  if (!isRecord(value) || typeof value.date !== "string") return null;
  return {
    date: value.date,
    score: num(value.score),
    activeMinutes: num(value.activeMinutes),
    completedBreaks: num(value.completedBreaks),
    movementBreaks: num(value.movementBreaks),
    eyeBreaks: num(value.eyeBreaks),
    waterBreaks: num(value.waterBreaks),
    reminderShownCount: num(value.reminderShownCount),
    reminderAcceptCount: num(value.reminderAcceptCount),
    reminderIgnoreCount: num(value.reminderIgnoreCount),
    reminderSuppressedCount: num(value.reminderSuppressedCount),
    reminderSuccessCount: num(value.reminderSuccessCount),
    avgAcceptLatencySec: num(value.avgAcceptLatencySec),
    acceptanceRate: num(value.acceptanceRate),
    successRate: num(value.successRate),
    workLabel: str(value.workLabel),
    scoreLabel: str(value.scoreLabel),
  };
}

// A history answer; null (no storage) is an empty history.
export function toHistory(value: unknown): HealthHistoryEntry[] | null {
  if (value === null) return [];
  if (!Array.isArray(value)) return null;
  return list(value, toHistoryEntry);
}

function toHourly(value: unknown): HourlyPattern | null {
  if (!isRecord(value)) return null;
  return {
    hourBucket: str(value.hourBucket),
    breakType: str(value.breakType),
    shownCount: num(value.shownCount),
    acceptCount: num(value.acceptCount),
    ignoreCount: num(value.ignoreCount),
    acceptRate: num(value.acceptRate),
  };
}

export function toTrends(value: unknown): AnalyticsTrends | null {
  if (!isRecord(value)) return null;
  return {
    generatedAt: str(value.generatedAt),
    dataDays: num(value.dataDays),
    totalEvents: num(value.totalEvents),
    hourly: list(value.hourly, toHourly),
    insights: list(value.insights, (item) => (typeof item === "string" && item !== "" ? item : null)),
  };
}
