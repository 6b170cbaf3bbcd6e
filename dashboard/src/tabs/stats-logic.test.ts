import { describe, expect, it } from "vitest";
import type { HealthHistoryEntry } from "./health-model";
import {
  barTone,
  buildInsights,
  buildSuggestions,
  goodDays,
  goodDaysHighlighted,
  habitRate,
  habitRows,
  healthyHours,
  localDate,
  splitPeriods,
  streak,
} from "./stats-logic";

// Newest first, like the main program sends them.
function day(score: number, patch: Partial<HealthHistoryEntry> = {}): HealthHistoryEntry {
  return {
    date: "2026-03-01",
    score,
    activeMinutes: 300,
    completedBreaks: 4,
    movementBreaks: 2,
    eyeBreaks: 2,
    waterBreaks: 4,
    reminderShownCount: 10,
    reminderAcceptCount: 7,
    reminderIgnoreCount: 3,
    reminderSuppressedCount: 0,
    reminderSuccessCount: 5,
    avgAcceptLatencySec: 10,
    acceptanceRate: 70,
    successRate: 50,
    workLabel: "",
    scoreLabel: "",
    ...patch,
  };
}

describe("periods", () => {
  it("splits twice the period into now and before, with fewer days than asked", () => {
    const history = [90, 80, 70, 60, 50].map((s) => day(s));
    const split = splitPeriods(history, 3);
    expect(split.current.map((d) => d.score)).toEqual([90, 80, 70]);
    expect(split.previous.map((d) => d.score)).toEqual([60, 50]);
    expect(splitPeriods(history.slice(0, 2), 7)).toEqual({ current: history.slice(0, 2), previous: [] });
  });

  it("counts good days from 65 and highlights them from 60 % of the days", () => {
    const days = [65, 64, 90, 10, 70].map((s) => day(s));
    expect(goodDays(days)).toBe(3);
    expect(goodDaysHighlighted(3, 5)).toBe(true);
    expect(goodDaysHighlighted(2, 5)).toBe(false);
    expect(goodDaysHighlighted(0, 0)).toBe(false);
  });

  it.each([
    [[70, 80, 40, 90, 90], 2],
    [[60, 90, 90], 0],
    [[65, 65, 65, 65], 4],
    [[], 0],
  ])("streak of %j counts from the newest day: %i", (scores, want) => {
    expect(streak(scores.map((s) => day(s)))).toBe(want);
  });

  it.each([
    ["an unfinished today below good is left out", [50, 70, 80], 2],
    ["a good today counts", [70, 70, 80], 3],
    ["a bad yesterday still ends it", [50, 40, 80], 0],
    ["only today, unfinished", [50], 0],
  ])("streak with today first: %s", (_, scores, want) => {
    const history = scores.map((s, i) => day(s, { date: `2026-03-${String(10 - i).padStart(2, "0")}` }));
    expect(streak(history, "2026-03-10")).toBe(want);
    // Stored days only (today has no row yet): counted as they are.
    expect(streak(history, "2026-03-11")).toBe(streak(history));
  });

  it("writes the local date as the history does", () => {
    expect(localDate(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });

  it("adds up healthy hours and colours bars by 75 and 55", () => {
    expect(healthyHours([day(1, { activeMinutes: 100 }), day(1, { activeMinutes: 50 })])).toBe(3);
    expect([75, 74, 55, 54].map(barTone)).toEqual(["green", "amber", "amber", "red"]);
  });
});

describe("habits", () => {
  it.each([
    ["movement", [2, 2], 100],
    ["movement", [1, 0], 25],
    ["movement", [9, 9], 100],
    ["eyes", [1, 2, 2], 83],
    ["water", [1, 2], 38],
  ] as const)("%s with %j a day", (habit, counts, want) => {
    const field = habit === "movement" ? "movementBreaks" : habit === "eyes" ? "eyeBreaks" : "waterBreaks";
    expect(habitRate(counts.map((n) => day(50, { [field]: n })), habit)).toBe(want);
  });

  it("has no rate without days, and focus is the average success rate", () => {
    expect(habitRate([], "water")).toBeNull();
    const rows = habitRows(splitPeriods([day(1, { successRate: 40 }), day(1, { successRate: 61 })], 1));
    expect(rows.find((r) => r.id === "focus")).toEqual({ id: "focus", now: 40, previous: 61 });
  });
});

describe("insights and suggestions", () => {
  const trend = ["Eye strain peaks at 8:00–10:00"];

  it("shows only the trends' insights with fewer than 3 days, but suggestions still", () => {
    const split = splitPeriods([day(90, { waterBreaks: 0 }), day(90, { waterBreaks: 0 })], 7);
    expect(buildInsights(split, trend)).toEqual([{ kind: "text", text: trend[0] }]);
    expect(buildSuggestions(split, 2)).toEqual([{ kind: "habit", habit: "water", rate: 0 }]);
  });

  it("puts the trends first and stops at 3", () => {
    const now = [80, 80, 80].map((s) => day(s, { eyeBreaks: 0 }));
    const before = [60, 60, 60].map((s) => day(s));
    const got = buildInsights(splitPeriods([...now, ...before], 3), trend);
    expect(got).toEqual([
      { kind: "text", text: trend[0] },
      { kind: "improving", delta: 20 },
      { kind: "weakHabit", habit: "eyes", rate: 0 },
    ]);
  });

  it("names a decline, the good days when no habit is weak, and low acceptance", () => {
    const now = [50, 55, 52].map((s) => day(s, { acceptanceRate: 40 }));
    const before = [70, 70, 70].map((s) => day(s));
    expect(buildInsights(splitPeriods([...now, ...before], 3), [])).toEqual([
      { kind: "declining", delta: 18 },
      { kind: "goodDays", count: 0, total: 3 },
      { kind: "acceptanceLow", rate: 40 },
    ]);
  });

  it("says nothing about direction for a change under 5 or without a previous period", () => {
    const now = [70, 70, 70].map((s) => day(s));
    const kinds = (history: HealthHistoryEntry[]) => buildInsights(splitPeriods(history, 3), []).map((i) => i.kind);
    expect(kinds([...now, ...[66, 66, 66].map((s) => day(s))])).toEqual(["goodDays", "acceptanceGood"]);
    expect(kinds(now)).toEqual(["goodDays", "acceptanceGood"]);
  });

  it("suggests the weakest habits below 70 first, at most 2, then keeping the streak", () => {
    const days = [day(80, { movementBreaks: 1, eyeBreaks: 0, waterBreaks: 2 }), day(80, { movementBreaks: 1, eyeBreaks: 1, waterBreaks: 2 })];
    expect(buildSuggestions(splitPeriods(days, 7), 3)).toEqual([
      { kind: "habit", habit: "eyes", rate: 25 },
      { kind: "habit", habit: "movement", rate: 50 },
      { kind: "keepStreak", days: 3 },
    ]);
    expect(buildSuggestions(splitPeriods([day(80)], 7), 2)).toEqual([]);
  });
});
