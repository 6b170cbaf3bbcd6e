import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { translator } from "../i18n";
import { TextsContext } from "../i18n/context";
import { DEFAULT_STATUS, type HealthStatus } from "../model";
import type { Call } from "../operations";
import { DashboardStore } from "../store";
import { HealthTab } from "./HealthTab";
import { StatsTab } from "./StatsTab";

afterEach(cleanup);

function entry(date: string, score: number) {
  return {
    date,
    score,
    activeMinutes: 240,
    completedBreaks: 5,
    movementBreaks: 2,
    eyeBreaks: 3,
    waterBreaks: 4,
    acceptanceRate: 70,
    successRate: 60,
    workLabel: "4h active work",
    scoreLabel: "Doing well",
  };
}

const INSIGHTS = {
  generatedAt: "2026-03-02T10:00:00Z",
  status: DEFAULT_STATUS,
  breakdown: {
    totalScore: 80,
    workMinutes: 90,
    components: [
      { id: "movement", label: "Movement breaks", actual: 2, target: 2, score: 50, maxScore: 50, shortfall: 0, status: "great", progressRatio: 1, hint: "h1" },
      { id: "eyes", label: "Eye breaks", actual: 0, target: 0, score: 30, maxScore: 30, shortfall: 0, status: "great", progressRatio: 1, hint: "h2" },
      { id: "activity", label: "Active work time", actual: 90, target: 120, score: 15, maxScore: 20, shortfall: 30, status: "building", progressRatio: 0.75, hint: "h3" },
    ],
    strongestId: "movement",
    needsFocusId: "activity",
    summaryTitle: "Your habit rhythm looks strong today",
    summaryMessage: "m",
  },
  focusTitle: "The score is still in its startup phase",
  focusMessage: "",
  suggestedAction: "Keep working.",
  consistencyLabel: "Very steady",
};

// A main program that answers from a table; an Error value makes the call fail.
function reader(answers: Record<string, unknown>) {
  return vi.fn((op: string, ...args: unknown[]) => {
    const a = answers[op];
    const value = typeof a === "function" ? (a as (...x: unknown[]) => unknown)(...args) : a;
    return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
  }) as unknown as Call & ReturnType<typeof vi.fn>;
}

// The tabs read through the store, as in the dashboard.
function through(read: Call) {
  return new DashboardStore({ call: read, on: () => () => {} });
}

function renderHealth(read: Call, status: Partial<HealthStatus> = {}, onOpenStats = vi.fn()) {
  const view = render(
    <TextsContext.Provider value={translator("en-US")}>
      <HealthTab status={{ ...DEFAULT_STATUS, ...status }} language="en-US" reads={through(read)} onOpenStats={onOpenStats} />
    </TextsContext.Provider>,
  );
  return { ...view, onOpenStats };
}

describe("Health Score tab", () => {
  it("shows the breakdown and the week, and a day opens Statistics", async () => {
    const read = reader({
      GetHealthInsights: INSIGHTS,
      GetRecentHealthHistory: [entry("2026-03-02", 82), entry("2026-02-27", 45)],
      GetAnalyticsTrends: { dataDays: 30, totalEvents: 0, hourly: null, insights: null },
    });
    const { onOpenStats } = renderHealth(read, { totalWorkMinutes: 90, healthScore: 80 });
    await screen.findByText("Active work time");
    expect(screen.getByText("15/20 pts")).toBeTruthy();
    expect(screen.getByText("30 minutes more to go")).toBeTruthy();
    expect(screen.getByText("0 · baseline met")).toBeTruthy();
    expect(screen.getByText("A great rhythm today")).toBeTruthy();
    // The score's word and colour are the Today tab's, not another scale's.
    expect(screen.getByText("Excellent").classList.contains("tone-green")).toBe(true);
    expect(screen.queryByText("Very steady")).toBeNull();
    // The focus and what to do are two sentences, apart.
    expect(screen.getByText("The score is still in its startup phase").closest("p")?.textContent).toBe("The score is still in its startup phase");
    expect(screen.getByText("Keep working.").tagName).toBe("P");
    expect(read).toHaveBeenCalledWith("GetRecentHealthHistory", 7);
    expect(read).toHaveBeenCalledWith("GetAnalyticsTrends", 30);
    // No events and no insights: no trends card.
    expect(screen.queryByText("Break patterns")).toBeNull();
    fireEvent.click(screen.getByRole("button", { description: /score 45 — open Statistics/ }));
    expect(onOpenStats).toHaveBeenCalledWith("2026-02-27");
  });

  it("shows empty states when the reads fail and reads again when the score moves", async () => {
    const read = reader({ GetHealthInsights: new Error("down"), GetRecentHealthHistory: new Error("down"), GetAnalyticsTrends: new Error("down") });
    const view = renderHealth(read, { healthScore: 50 });
    await waitFor(() => expect(screen.getAllByText(/couldn't be loaded/)).toHaveLength(2));
    expect(read).toHaveBeenCalledTimes(3);
    view.rerender(
      <TextsContext.Provider value={translator("en-US")}>
        <HealthTab status={{ ...DEFAULT_STATUS, healthScore: 55 }} language="en-US" reads={through(read)} onOpenStats={vi.fn()} />
      </TextsContext.Provider>,
    );
    await waitFor(() => expect(read).toHaveBeenCalledTimes(6));
  });

  it("says when a history is empty and shows trends with their data days", async () => {
    const read = reader({
      GetHealthInsights: INSIGHTS,
      GetRecentHealthHistory: null,
      GetAnalyticsTrends: { dataDays: 30, totalEvents: 3, hourly: [{ hourBucket: "14-16", breakType: "sitting", shownCount: 3, acceptCount: 0, ignoreCount: 3, acceptRate: 0 }], insights: ["Long sitting peaks at 14:00–16:00"] },
    });
    renderHealth(read);
    await screen.findByText("Long sitting peaks at 14:00–16:00");
    expect(screen.getByText("Last 30 days")).toBeTruthy();
    expect(screen.getByText(/No days recorded yet/)).toBeTruthy();
  });
});

describe("Statistics tab", () => {
  it("reads twice the period and switches periods", async () => {
    const history = Array.from({ length: 14 }, (_, i) => entry(`2026-02-${String(28 - i).padStart(2, "0")}`, i < 4 ? 80 : 50));
    const read = reader({ GetRecentHealthHistory: (days: unknown) => history.slice(0, Number(days)), GetAnalyticsTrends: { insights: ["Eye strain peaks at 8:00–10:00"] } });
    render(
      <TextsContext.Provider value={translator("en-US")}>
        <StatsTab language="en-US" reads={through(read)} />
      </TextsContext.Provider>,
    );
    await screen.findByText("Eye strain peaks at 8:00–10:00");
    expect(read).toHaveBeenCalledWith("GetRecentHealthHistory", 14);
    expect(read).toHaveBeenCalledWith("GetAnalyticsTrends", 7);
    expect(screen.getByText("4/7")).toBeTruthy();
    expect(screen.getByText("4 days")).toBeTruthy();
    expect(screen.getByText("Keep your 4-day streak going with one more good day.")).toBeTruthy();

    fireEvent.click(screen.getByRole("radio", { name: "30 days" }));
    await waitFor(() => expect(read).toHaveBeenCalledWith("GetRecentHealthHistory", 60));
    expect(read).toHaveBeenCalledWith("GetAnalyticsTrends", 30);
    await screen.findByText("4/14");
    expect(screen.getByRole("radio", { name: "30 days" }).getAttribute("aria-checked")).toBe("true");

    // The arrow keys move through the periods, wrapping round, and the chosen
    // one is the group's only Tab stop.
    const radio = (name: string) => screen.getByRole("radio", { name });
    fireEvent.keyDown(radio("30 days"), { key: "ArrowRight" });
    expect(radio("90 days").getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(radio("90 days"));
    fireEvent.keyDown(radio("90 days"), { key: "ArrowDown" });
    expect(radio("7 days").getAttribute("aria-checked")).toBe("true");
    fireEvent.keyDown(radio("7 days"), { key: "ArrowLeft" });
    expect(document.activeElement).toBe(radio("90 days"));
    expect(["7 days", "14 days", "30 days", "90 days"].map((n) => radio(n).tabIndex)).toEqual([-1, -1, -1, 0]);
    await waitFor(() => expect(read).toHaveBeenCalledWith("GetRecentHealthHistory", 180));
    // Every column of the habits table has a header.
    await screen.findByRole("columnheader", { name: "Habit" });
  });

  it("shows an empty state for no history and for a failed read", async () => {
    const read = reader({ GetRecentHealthHistory: null, GetAnalyticsTrends: new Error("down") });
    const view = render(
      <TextsContext.Provider value={translator("en-US")}>
        <StatsTab language="en-US" reads={through(read)} />
      </TextsContext.Provider>,
    );
    await screen.findByText(/No history yet/);
    view.unmount();
    render(
      <TextsContext.Provider value={translator("en-US")}>
        <StatsTab language="en-US" reads={through(reader({ GetRecentHealthHistory: new Error("down"), GetAnalyticsTrends: new Error("down") }))} />
      </TextsContext.Provider>,
    );
    await screen.findByText(/couldn't be loaded/);
  });
});

describe("Statistics export", () => {
  it("downloads the file the main program writes, in the chosen format", async () => {
    const csv = { fileName: "lumivane-history-2026-03-02.csv", mimeType: "text/csv", content: "date,active_minutes\n2026-03-02,240\n" };
    const json = { fileName: "lumivane-history-2026-03-02.json", mimeType: "application/json", content: "[]\n" };
    const read = reader({
      GetRecentHealthHistory: [entry("2026-03-02", 80)],
      GetAnalyticsTrends: { insights: [] },
      ExportHistory: (format: unknown) => (format === "json" ? json : csv),
    });
    const blobs: Blob[] = [];
    const created = vi.fn((b: Blob) => {
      blobs.push(b);
      return `blob:test/${blobs.length}`;
    });
    const revoked = vi.fn();
    Object.assign(URL, { createObjectURL: created, revokeObjectURL: revoked });
    const clicks: { href: string; download: string }[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ href: this.href, download: this.download });
    });
    render(
      <TextsContext.Provider value={translator("en-US")}>
        <StatsTab language="en-US" reads={through(read)} />
      </TextsContext.Provider>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Export" }));
    await waitFor(() => expect(clicks).toHaveLength(1));
    expect(read).toHaveBeenCalledWith("ExportHistory", "csv");
    expect(clicks[0]).toEqual({ href: "blob:test/1", download: "lumivane-history-2026-03-02.csv" });
    expect(blobs[0].type).toBe("text/csv");
    const text = await new Promise<string>((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result));
      r.readAsText(blobs[0]);
    });
    expect(text).toBe(csv.content);

    fireEvent.change(screen.getByRole("combobox", { name: "File format" }), { target: { value: "json" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() => expect(clicks).toHaveLength(2));
    expect(read).toHaveBeenCalledWith("ExportHistory", "json");
    expect(clicks[1].download).toBe("lumivane-history-2026-03-02.json");
    await waitFor(() => expect(revoked).toHaveBeenCalledWith("blob:test/2"));
    click.mockRestore();
  });

  it("says so when the export fails or the answer is not a file", async () => {
    for (const answer of [new Error("database is locked"), { fileName: "", mimeType: "text/csv", content: "" }]) {
      const read = reader({ GetRecentHealthHistory: null, GetAnalyticsTrends: { insights: [] }, ExportHistory: answer });
      render(
        <TextsContext.Provider value={translator("en-US")}>
          <StatsTab language="en-US" reads={through(read)} />
        </TextsContext.Provider>,
      );
      fireEvent.click(await screen.findByRole("button", { name: "Export" }));
      expect((await screen.findByRole("alert")).textContent).toBe("The history couldn't be exported just now.");
      cleanup();
    }
  });
});
