import { describe, expect, it } from "vitest";
import { doneMessageKeys, draftFrom, hoursProblem, limitName, nameStepReady, toggleGoal } from "./logic";

const base = draftFrom(null);

describe("onboarding rules", () => {
  it.each([
    ["Lan", "26_35", true],
    ["  Lan  ", "56_plus", true],
    ["   ", "26_35", false],
    ["Lan", "", false],
    ["Lan", "99_100", false],
  ])("name %j with age group %j can go on: %s", (name, ageGroup, ready) => {
    expect(nameStepReady({ ...base, name, ageGroup })).toBe(ready);
  });

  it("keeps names to 30 whole characters", () => {
    expect(limitName("a".repeat(31))).toBe("a".repeat(30));
    expect(limitName("Nguyễn Thị Minh Khai")).toBe("Nguyễn Thị Minh Khai");
    // Emoji are one character each and are never split.
    expect(Array.from(limitName("😀".repeat(31)))).toHaveLength(30);
    expect(limitName("😀".repeat(31))).toBe("😀".repeat(30));
  });

  it("takes at most three goals and lets any be dropped", () => {
    let goals = toggleGoal([], "neck");
    goals = toggleGoal(goals, "eye");
    goals = toggleGoal(goals, "stress");
    expect(toggleGoal(goals, "hydration")).toEqual(["neck", "eye", "stress"]);
    expect(toggleGoal(goals, "eye")).toEqual(["neck", "stress"]);
  });

  it.each([
    ["08:00", "17:00", ""],
    ["22:00", "06:00", "startAfterEnd"],
    ["17:00", "08:00", "startAfterEnd"],
    ["00:00", "23:00", ""],
    ["08:00", "08:30", "sameHour"],
    ["", "17:00", "invalid"],
    ["25:00", "17:00", "invalid"],
  ])("work hours %s–%s: %j", (workStart, workEnd, problem) => {
    expect(hoursProblem({ ...base, workStart, workEnd })).toBe(problem);
  });

  it("lists the goals' messages, or three of the role's without goals", () => {
    expect(doneMessageKeys(["eye", "hydration"], "developer")).toEqual(["onboarding.done.goals.eye", "onboarding.done.goals.hydration"]);
    expect(doneMessageKeys([], "manager")).toEqual([
      "onboarding.done.roles.manager.first",
      "onboarding.done.roles.manager.second",
      "onboarding.done.roles.manager.third",
    ]);
  });

  it("starts from what is known, and from 08:00–17:00 otherwise", () => {
    expect(base).toMatchObject({ name: "", ageGroup: "", role: "", goals: [], workStart: "08:00", workEnd: "17:00", customHours: false, startupEnabled: false });
    const known = draftFrom({ name: "Lan", ageGroup: "18_25", role: "student", goals: ["eye"], workStart: "06:00", workEnd: "15:00", startupEnabled: true });
    expect(known).toMatchObject({ name: "Lan", ageGroup: "18_25", role: "student", goals: ["eye"], workStart: "06:00", workEnd: "15:00", customHours: true });
    expect(draftFrom({ ...known, name: "Lan", ageGroup: "old", role: "pilot", goals: [], workStart: "", workEnd: "", startupEnabled: false })).toMatchObject({
      ageGroup: "",
      role: "",
      workStart: "08:00",
      customHours: false,
    });
  });
});
