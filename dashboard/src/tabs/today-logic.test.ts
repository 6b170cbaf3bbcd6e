import { describe, expect, it } from "vitest";
import { DEFAULT_STATUS, type HealthStatus } from "../model";
import type { CardMark } from "../store";
import { greetingKey, metricCard, metricTone, progressRatio, scoreBand, scoreState, sittingCard, waterRatio } from "./today-logic";

const status = (patch: Partial<HealthStatus>): HealthStatus => ({ ...DEFAULT_STATUS, ...patch });
const done: CardMark = { kind: "done", at: 0 };
const notDone: CardMark = { kind: "notDone", at: 0 };

describe("greeting and score", () => {
  it.each([
    [0, "morning"],
    [11, "morning"],
    [12, "afternoon"],
    [17, "afternoon"],
    [18, "evening"],
    [23, "evening"],
  ])("hour %d is %s", (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });

  it.each([
    [100, "excellent", "green"],
    [80, "excellent", "green"],
    [79, "good", "blue"],
    [60, "good", "blue"],
    [59, "fair", "amber"],
    [40, "fair", "amber"],
    [39, "needsConsistency", "red"],
    [0, "needsConsistency", "red"],
  ])("score %d is %s (%s)", (score, key, tone) => {
    expect(scoreBand(score)).toEqual({ key, tone });
  });

  it.each([
    [50, 0, "warmingUp", "neutral"],
    [50, 4, "warmingUp", "neutral"],
    [50, 5, "fair", "amber"],
    [85, 120, "excellent", "green"],
  ])("score %d after %d minutes of work is %s (%s)", (score, minutes, key, tone) => {
    expect(scoreState(score, minutes)).toEqual({ key, tone });
  });
});

describe("sitting card", () => {
  it.each<[string, Partial<HealthStatus>, CardMark | null, boolean, ReturnType<typeof sittingCard>]>([
    ["off", { sittingMinutes: 50, nextSittingBreakIn: 0 }, null, false, { kind: "off" }],
    ["not done wins", { sittingMinutes: 50, nextSittingBreakIn: 0, sittingRisk: "high" }, notDone, true, { kind: "remindLater" }],
    ["just started", { sittingMinutes: 2, nextSittingBreakIn: 43 }, null, true, { kind: "justStarted", minutesLeft: 43 }],
    ["just started beats high risk", { sittingMinutes: 2, nextSittingBreakIn: 0, sittingRisk: "high" }, null, true, { kind: "justStarted", minutesLeft: 0 }],
    ["critical", { sittingMinutes: 80, nextSittingBreakIn: 0, sittingRisk: "critical" }, null, true, { kind: "due", action: { kind: "walk", minutes: 3 } }],
    ["high before the countdown ends", { sittingMinutes: 40, nextSittingBreakIn: 5, sittingRisk: "high" }, null, true, { kind: "due", action: { kind: "walk", minutes: 2 } }],
    ["medium at 0", { sittingMinutes: 45, nextSittingBreakIn: 0, sittingRisk: "medium" }, null, true, { kind: "due", action: { kind: "walk", minutes: 1 } }],
    ["low at 0", { sittingMinutes: 45, nextSittingBreakIn: 0, sittingRisk: "low" }, null, true, { kind: "due", action: { kind: "stretch", seconds: 20 } }],
    ["medium with time left", { sittingMinutes: 30, nextSittingBreakIn: 10, sittingRisk: "medium" }, null, true, { kind: "progress", ratio: 0.75, minutesLeft: 10, recorded: false }],
    ["confirmed while still due", { sittingMinutes: 45, nextSittingBreakIn: 0, sittingRisk: "critical" }, done, true, { kind: "progress", ratio: 1, minutesLeft: 0, recorded: true }],
  ])("%s", (_name, patch, mark, enabled, want) => {
    expect(sittingCard(status(patch), mark, enabled)).toEqual(want);
  });
});

describe("metric cards", () => {
  it.each([
    [0, 45, 0],
    [30, 10, 0.75],
    [45, 0, 1],
    [0, 0, 1],
    [-3, 10, 0],
  ])("progress of %d used and %d left is %d", (current, left, want) => {
    expect(progressRatio(current, left)).toBeCloseTo(want);
  });

  it.each<[number, CardMark | null, string]>([
    [0.69, null, "normal"],
    [0.7, null, "amber"],
    [0.89, null, "amber"],
    [0.9, null, "red"],
    [1, null, "red"],
    [0.95, done, "normal"],
    [0.95, notDone, "normal"],
  ])("ratio %d with mark %j is %s", (ratio, mark, tone) => {
    expect(metricTone(ratio, mark)).toBe(tone);
  });

  it("shows the break guide once nothing is left, and nothing when switched off", () => {
    expect(metricCard(36, 4, null, true)).toEqual({ kind: "running", ratio: 0.9, minutesLeft: 4, tone: "red" });
    expect(metricCard(40, 0, null, true)).toEqual({ kind: "guide", mark: null });
    expect(metricCard(40, 0, notDone, true)).toEqual({ kind: "guide", mark: notDone });
    expect(metricCard(40, 0, null, false)).toEqual({ kind: "off" });
  });

  it("fills the water bar up to the goal", () => {
    expect(waterRatio(4, 8)).toBe(0.5);
    expect(waterRatio(10, 8)).toBe(1);
    expect(waterRatio(2, 0)).toBe(1);
    expect(waterRatio(0, 0)).toBe(0);
  });
});
