import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { translator } from "../i18n";
import { TextsContext } from "../i18n/context";
import { DEFAULT_SETTINGS, DEFAULT_STATUS, type HealthStatus } from "../model";
import type { CardMark } from "../store";
import { TodayTab } from "./TodayTab";

afterEach(cleanup);

function renderToday(opts: {
  language: string;
  status: Partial<HealthStatus>;
  name?: string;
  hour?: number;
  marks?: { sitting: CardMark | null; eye: CardMark | null };
  settings?: Partial<typeof DEFAULT_SETTINGS>;
}) {
  const handlers = { onDone: vi.fn(), onNotDone: vi.fn(), onDndOff: vi.fn() };
  const view = render(
    <TextsContext.Provider value={translator(opts.language)}>
      <TodayTab
        status={{ ...DEFAULT_STATUS, ...opts.status }}
        settings={{ ...DEFAULT_SETTINGS, ...opts.settings }}
        marks={opts.marks ?? { sitting: null, eye: null }}
        name={opts.name ?? ""}
        now={new Date(2026, 0, 5, opts.hour ?? 9, 30)}
        {...handlers}
      />
    </TextsContext.Provider>,
  );
  return { ...view, ...handlers };
}

const BUSY: Partial<HealthStatus> = {
  sittingMinutes: 52,
  sittingRisk: "high",
  nextSittingBreakIn: 0,
  screenMinutes: 31,
  eyeStrainLevel: "medium",
  nextEyeBreakIn: 9,
  totalWorkMinutes: 125,
  standCount: 1,
  eyeBreakCount: 4,
  waterCount: 5,
  nextWaterBreakIn: 22,
  waterStreak: 6,
  waterGoal: 8,
  healthScore: 82,
  dndActive: true,
  dndMinutesLeft: 24,
};

describe("Today tab in English", () => {
  it("shows the status with its exact texts", () => {
    const { container } = renderToday({ language: "en-US", status: BUSY, name: "Minh" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good morning, Minh");
    screen.getByText("You've been working for 2 hours 5 minutes today.");
    screen.getByText("1 stand-up");
    screen.getByText("4 eye breaks");
    screen.getByText("5 glasses of water");
    screen.getByText("Do not disturb");
    screen.getByText("24 minutes left");
    expect(container.querySelector(".ring-score")?.textContent).toBe("82");
    screen.getByText("Excellent");
    screen.getByText("Take a break now");
    screen.getByText("next in 9 minutes");
    screen.getByText("5/8 glasses");
    screen.getByText("next glass in 22 minutes");
    screen.getByText("6-day streak");
    screen.getByText("Time for a break");
    screen.getByText("Stand up and walk for about 2 minutes");
    screen.getByText("Break due now");
    screen.getByText("9 minutes left");
    expect(container.querySelector(".metric-sitting")?.classList.contains("tone-red")).toBe(true);
    expect(container.querySelector(".metric-screen")?.classList.contains("tone-amber")).toBe(true);
  });

  it("sends the card buttons and the do-not-disturb switch to their actions", () => {
    const { onDone, onNotDone, onDndOff } = renderToday({ language: "en-US", status: { ...BUSY, nextEyeBreakIn: 0 } });
    const [sittingDone, eyeDone] = screen.getAllByRole("button", { name: "Done" });
    const [, eyeNotDone] = screen.getAllByRole("button", { name: "Not done" });
    fireEvent.click(sittingDone);
    fireEvent.click(eyeDone);
    fireEvent.click(eyeNotDone);
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    expect(onDone.mock.calls).toEqual([["sitting"], ["eye"]]);
    expect(onNotDone.mock.calls).toEqual([["eye"]]);
    expect(onDndOff).toHaveBeenCalledOnce();
    screen.getByText("Look far away and blink slowly for 30 seconds.");
  });

  it("shows the quiet start of a day", () => {
    const { container } = renderToday({ language: "en-US", status: {}, hour: 20 });
    // No name: a greeting without one.
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good evening");
    screen.getByText("Lumivane is quietly following your rhythm. Work as usual — we'll nudge you when it's time.");
    expect(container.querySelector(".badges")).toBeNull();
    expect(container.querySelector(".dnd")).toBeNull();
    // The score has not started: shown as warming up, not as "Fair".
    screen.getByText("Warming up");
    screen.getByText("The score starts after 5 minutes of work.");
    expect(screen.queryByText("Fair")).toBeNull();
    screen.getByText("in 45 minutes");
    screen.getByText("next in 40 minutes");
    screen.getByText("time to drink");
    screen.getByText("You've just sat down. First reminder in 45 minutes.");
    expect(screen.queryByText(/-day streak/)).toBeNull();
    expect(screen.queryAllByRole("button")).toHaveLength(0);
  });

  it("says why reminders wait when the desktop holds them", () => {
    const cases: [Partial<HealthStatus>, string | null][] = [
      [{ desktopDnd: true }, "your desktop's do-not-disturb is on"],
      [{ inCall: true }, "you're in a call"],
      [{ desktopDnd: true, inCall: true }, "your desktop's do-not-disturb is on · you're in a call"],
      [{ desktopDnd: false, inCall: false }, null],
    ];
    for (const [status, want] of cases) {
      const { container } = renderToday({ language: "en-US", status: { ...BUSY, dndActive: false, ...status } });
      const strip = container.querySelector(".hold");
      if (want === null) {
        expect(strip).toBeNull();
      } else {
        expect(strip?.querySelector("strong")?.textContent).toBe("Reminders are waiting");
        expect(strip?.querySelector("strong + span")?.textContent).toBe(want);
        // Nothing to turn off here: the desktop or the call decides.
        expect(strip?.querySelector("button")).toBeNull();
      }
      cleanup();
    }
  });

  it("answers the card with a note after not done, and says when reminders are off", () => {
    renderToday({
      language: "en-US",
      status: { ...BUSY, dndActive: true, dndIndefinite: true, dndMinutesLeft: 0 },
      marks: { sitting: { kind: "notDone", at: 0 }, eye: null },
    });
    screen.getByText("On until you turn it off");
    expect(screen.getAllByText("Okay, we'll remind you again a little later.")).toHaveLength(2);
    cleanup();

    renderToday({ language: "en-US", status: BUSY, settings: { sittingEnabled: false } });
    screen.getByText("Sitting reminders are off.");
    expect(screen.queryByText("Take a break now")).toBeNull();
  });
});

describe("Today tab in Vietnamese", () => {
  it("shows the status with its exact texts", () => {
    renderToday({
      language: "vi-VN",
      status: { ...BUSY, sittingRisk: "low", healthScore: 35, dndActive: false, nextEyeBreakIn: 0, eyeStrainLevel: "high" },
      hour: 14,
    });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Chào buổi chiều");
    screen.getByText("Hôm nay bạn đã làm việc 2 giờ 5 phút.");
    screen.getByText("1 lần đứng dậy");
    screen.getByText("4 lần nghỉ mắt");
    screen.getByText("5 ly nước");
    screen.getByText("Cần đều đặn hơn");
    screen.getByText("Nghỉ ngay thôi");
    screen.getByText("đã đến ngưỡng");
    screen.getByText("5/8 ly");
    screen.getByText("ly tiếp theo sau 22 phút");
    screen.getByText("chuỗi 6 ngày");
    screen.getByText("Đến giờ nghỉ rồi");
    screen.getByText("Đứng dậy vươn vai khoảng 20 giây");
    screen.getByText("Nhắm mắt và để mắt nghỉ trong 1 phút.");
    expect(screen.getAllByRole("button", { name: "Đã làm" })).toHaveLength(2);
    expect(screen.getAllByRole("button", { name: "Chưa làm" })).toHaveLength(2);
  });

  it("shows a timed do-not-disturb and a running sitting stint", () => {
    renderToday({
      language: "vi-VN",
      status: { sittingMinutes: 20, nextSittingBreakIn: 25, totalWorkMinutes: 60, dndActive: true, dndMinutesLeft: 61 },
      name: "Lan",
      hour: 7,
    });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Chào buổi sáng, Lan");
    screen.getByText("Hôm nay bạn đã làm việc 1 giờ.");
    screen.getByText("Không làm phiền");
    screen.getByText("còn 1 giờ 1 phút");
    screen.getByText("sau 25 phút");
    screen.getByText("Đứng dậy sau 25 phút");
  });
});
