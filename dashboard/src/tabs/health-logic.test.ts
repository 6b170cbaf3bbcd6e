import { describe, expect, it } from "vitest";
import { DEFAULT_STATUS, type HealthStatus } from "../model";
import { dayTone, heroKind, monthDay, nextAction, oldestFirst } from "./health-logic";
import { toHistory, toInsights, toTrends, type HealthHistoryEntry } from "./health-model";

const status = (patch: Partial<HealthStatus>): HealthStatus => ({ ...DEFAULT_STATUS, ...patch });

describe("next thing to do", () => {
  it.each([
    ["ties 5/5/5 go to water, the last of the three", { nextSittingBreakIn: 5, nextEyeBreakIn: 5, nextWaterBreakIn: 5 }, { kind: "soon", type: "water", minutes: 5 }],
    ["sitting and eye tie: eye", { nextSittingBreakIn: 4, nextEyeBreakIn: 4, nextWaterBreakIn: 9 }, { kind: "soon", type: "eye", minutes: 4 }],
    ["the smallest positive countdown", { nextSittingBreakIn: 3, nextEyeBreakIn: 8, nextWaterBreakIn: 20 }, { kind: "soon", type: "sitting", minutes: 3 }],
    ["sitting due with a risk is urgent", { nextSittingBreakIn: 0, sittingRisk: "medium", nextEyeBreakIn: 0, screenMinutes: 30 }, { kind: "due", type: "sitting", urgent: true }],
    ["sitting at 0 without risk is not due", { nextSittingBreakIn: 0, sittingRisk: "none", nextEyeBreakIn: 7, nextWaterBreakIn: 12 }, { kind: "soon", type: "eye", minutes: 7 }],
    ["eye due after 10 screen minutes", { nextSittingBreakIn: 9, nextEyeBreakIn: 0, screenMinutes: 11 }, { kind: "due", type: "eye", urgent: true }],
    ["eye at 0 with a fresh screen is not due", { nextSittingBreakIn: 9, nextEyeBreakIn: 0, screenMinutes: 10, nextWaterBreakIn: 30 }, { kind: "soon", type: "sitting", minutes: 9 }],
    ["water due below the goal, not urgent", { nextSittingBreakIn: 9, nextEyeBreakIn: 9, nextWaterBreakIn: 0, waterCount: 3, waterGoal: 8 }, { kind: "due", type: "water", urgent: false }],
    ["water at the goal is not due", { nextSittingBreakIn: 0, sittingRisk: "none", nextEyeBreakIn: 0, screenMinutes: 0, nextWaterBreakIn: 0, waterCount: 8, waterGoal: 8 }, { kind: "none" }],
  ])("%s", (_name, patch, want) => {
    expect(nextAction(status(patch as Partial<HealthStatus>))).toEqual(want);
  });
});

describe("hero and colours", () => {
  it.each([
    [14, 95, "justStarted"],
    [15, 80, "great"],
    [200, 79, "good"],
    [200, 60, "good"],
    [200, 59, "improving"],
  ])("%i minutes, score %i: %s", (minutes, score, want) => {
    expect(heroKind(minutes, score)).toBe(want);
  });

  it("colours a day by its score", () => {
    expect([80, 79, 60, 59, 40, 39].map(dayTone)).toEqual(["green", "blue", "blue", "amber", "amber", "red"]);
  });
});

describe("records from the main program", () => {
  it("reads missing or wrong fields as empty values", () => {
    const insights = toInsights({ generatedAt: "2026-03-02T10:00:00Z", breakdown: { components: [{ id: "eyes", progressRatio: 7 }, 3] }, status: { healthScore: 71 } });
    expect(insights?.breakdown.components).toHaveLength(1);
    expect(insights?.breakdown.components[0].progressRatio).toBe(1);
    expect(insights?.status.healthScore).toBe(71);
    expect(insights?.status.waterGoal).toBe(DEFAULT_STATUS.waterGoal);
    expect(toInsights("nonsense")).toBeNull();
  });

  it("treats a null history as empty and a wrong shape as a failure", () => {
    expect(toHistory(null)).toEqual([]);
    expect(toHistory({})).toBeNull();
    expect(toHistory([{ date: "2026-03-02", score: 70 }, { score: 3 }])).toHaveLength(1);
  });

  it("keeps the trends' lists even when the main program sends null", () => {
    expect(toTrends({ generatedAt: "x", dataDays: 0, totalEvents: 0, hourly: null, insights: null })).toEqual({
      generatedAt: "x",
      dataDays: 0,
      totalEvents: 0,
      hourly: [],
      insights: [],
    });
  });

  it("orders the newest days oldest first for a chart and writes month and day", () => {
    const days = ["2026-03-05", "2026-03-04", "2026-03-02"].map((date) => ({ date }) as HealthHistoryEntry);
    expect(oldestFirst(days, 2).map((d) => d.date)).toEqual(["2026-03-04", "2026-03-05"]);
    expect(monthDay("2026-03-05", "en-US")).toBe("3/5");
    expect(["vi-VN", "ja-JP", "ko-KR", "zh-CN", "es-ES"].map((l) => monthDay("2026-03-14", l))).toEqual(["14/3", "3/14", "3.14", "3/14", "14/3"]);
    expect(monthDay("not a date", "en-US")).toBe("not a date");
  });
});
