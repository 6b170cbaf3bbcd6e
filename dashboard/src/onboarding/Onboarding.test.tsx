import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../components/App";
import { DEFAULT_SETTINGS } from "../model";
import { KEYS, loadOnboarded } from "../storage";
import { DashboardStore } from "../store";
import { fakeMain } from "../testing/fake-main";
import { ROLE_ADVANCE_MS } from "./logic";

let store: DashboardStore | null = null;

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  store?.stop();
  store = null;
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
  vi.useRealTimers();
});

// A main program that stores what it is given, like the real one.
function recordingMain(fail = false) {
  let settings = { ...DEFAULT_SETTINGS, startupEnabled: false };
  const refuse = () => {
    throw new Error("storage is read-only");
  };
  return fakeMain({
    GetSettings: () => settings,
    GetUserProfile: { displayName: "", ageGroup: "", profession: "", workStartHour: 0, workEndHour: 0 },
    GetHealthStatus: {},
    UpdateSettings: fail
      ? refuse
      : (s: unknown) => {
          settings = { ...(s as typeof settings) };
          return settings;
        },
    SetUserProfile: fail ? refuse : null,
    SetWorkHours: fail ? refuse : null,
  });
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;

// Lets pending answers and the role's short timer run.
const tick = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

async function start(main: ReturnType<typeof fakeMain>) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  store = new DashboardStore(main.api);
  store.start();
  render(<App store={store} />);
  await tick();
}

describe("onboarding", () => {
  it("walks through every step in the chosen language and opens the dashboard", { timeout: 30_000 }, async () => {
    const main = recordingMain();
    await start(main);
    screen.getByRole("heading", { name: "Chào mừng bạn đến với Lumivane AI" });
    expect(screen.queryByText(/Bước/)).toBeNull();

    // The language switches at once and is sent to the main program.
    // Each language button's name starts with the letters it shows.
    expect(button("EN English").textContent).toBe("EN English");
    expect(button("VI Tiếng Việt").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("EN English"));
    await tick();
    expect(main.callsOf("UpdateSettings")[0][0]).toMatchObject({ language: "en-US" });
    expect(document.documentElement.lang).toBe("en-US");
    expect(button("EN English").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("Get started"));

    // Name and age group; Enter only goes on once both are there.
    screen.getByText("Step 1 of 5");
    const name = screen.getByRole("textbox", { name: "Your name" }) as HTMLInputElement;
    expect(document.activeElement).toBe(name);
    fireEvent.input(name, { target: { value: "  Alexandra  " } });
    fireEvent.submit(name.form!);
    screen.getByText("Step 1 of 5");
    expect(button("Next").disabled).toBe(true);
    fireEvent.click(button("26–35"));
    fireEvent.submit(name.form!);

    // A role moves on by itself after a moment; back returns with it chosen.
    screen.getByText("Step 2 of 5");
    fireEvent.click(button(/^Designer/));
    screen.getByText("Step 2 of 5");
    await tick(ROLE_ADVANCE_MS);
    screen.getByText("Step 3 of 5");
    expect(document.activeElement?.textContent).toBe("What would you like help with?");
    fireEvent.click(button("Back"));
    expect(button(/^Designer/).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button(/^Designer/));
    await tick(ROLE_ADVANCE_MS);

    // Goals: at least one, at most three.
    expect(button("Next").disabled).toBe(true);
    for (const goal of ["Tired, dry eyes", "Stress and tension", "Drinking enough water"]) fireEvent.click(button(goal));
    expect(button("Neck and shoulders").disabled).toBe(true);
    screen.getByText("3 of 3 chosen");
    fireEvent.click(button("Next"));

    // Work hours: a preset, then custom whole hours; the same hour, or a
    // start after the end, is refused with a hint.
    screen.getByText("Step 4 of 5");
    expect(button("08:00 – 17:00").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("Custom"));
    const [from, to] = Array.from(document.querySelectorAll<HTMLSelectElement>("select"));
    expect(Array.from(from.options).map((o) => o.value)).toEqual(Array.from({ length: 24 }, (_, h) => `${String(h).padStart(2, "0")}:00`));
    fireEvent.change(from, { target: { value: "09:00" } });
    fireEvent.change(to, { target: { value: "09:00" } });
    screen.getByText("Start and end need to be in different hours.");
    expect(button("Finish").disabled).toBe(true);
    fireEvent.change(to, { target: { value: "06:00" } });
    screen.getByText("The end must come after the start. Choose an earlier start or a later end.");
    expect(button("Finish").disabled).toBe(true);
    fireEvent.change(to, { target: { value: "18:00" } });
    fireEvent.click(button("Finish"));

    // Done: the goals' messages and launch at login, off until chosen.
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("You're all set, Alexandra!");
    screen.getByText("20-20-20 eye breaks to keep your eyes fresh");
    screen.getByText("Water reminders spread through your day");
    expect(screen.queryByText("Step 5 of 5")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    const startup = screen.getByRole("switch", { name: "Start Lumivane AI when I log in" });
    expect(startup.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(startup);
    fireEvent.click(button("Open the dashboard"));
    await tick();

    expect(main.callsOf("SetUserProfile")).toEqual([["Alexandra", "26_35", "designer"]]);
    expect(main.callsOf("SetWorkHours")).toEqual([[9, 18]]);
    expect(main.callsOf("UpdateSettings").slice(-1)[0]?.[0]).toEqual({ ...DEFAULT_SETTINGS, language: "en-US", startupEnabled: true });
    expect(loadOnboarded()).toEqual({
      name: "Alexandra",
      ageGroup: "26_35",
      role: "designer",
      goals: ["eye", "stress", "hydration"],
      workStart: "09:00",
      workEnd: "18:00",
      startupEnabled: true,
    });
    expect(store!.getState()).toMatchObject({ page: "dashboard", tab: "today" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toMatch(/^Good (morning|afternoon|evening), Alexandra$/);
  });

  it("opens the dashboard even when the main program refuses everything", { timeout: 30_000 }, async () => {
    const main = recordingMain(true);
    await start(main);
    fireEvent.click(button("KO 한국어"));
    await tick();
    // The language stays chosen although it could not be stored; the
    // refused launch at login does not.
    screen.getByRole("heading", { name: "Lumivane AI에 오신 것을 환영해요" });
    expect(store!.getState().settingsError).toBe("");
    fireEvent.click(button("시작하기"));
    fireEvent.input(screen.getByRole("textbox"), { target: { value: "지민" } });
    fireEvent.click(button("18–25"));
    fireEvent.click(button("다음"));
    fireEvent.click(button(/^학생/));
    await tick(ROLE_ADVANCE_MS);
    fireEvent.click(button("목과 어깨"));
    fireEvent.click(button("다음"));
    fireEvent.click(button("완료"));
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(button("대시보드 열기"));
    await tick();
    await tick();

    expect(main.callsOf("SetUserProfile")).toEqual([["지민", "18_25", "student"]]);
    expect(main.callsOf("SetWorkHours")).toEqual([[8, 17]]);
    expect(store!.getState()).toMatchObject({ page: "dashboard", settingsError: "storage is read-only" });
    expect(store!.getState().settings).toMatchObject({ language: "ko-KR", startupEnabled: false });
    expect(window.localStorage.getItem(KEYS.onboarded)).not.toBeNull();
  });
});
