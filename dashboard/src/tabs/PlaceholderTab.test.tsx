import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../components/App";
import { DashboardStore, type Transport } from "../store";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

// A dashboard in `language` (its cached settings) whose main program answers
// nothing: these views must not depend on it.
function storeIn(language: string): DashboardStore {
  const api: Transport = {
    call: vi.fn(async (op: string) => {
      throw new Error(`not answered: ${op}`);
    }) as Transport["call"],
    on: () => () => {},
  };
  window.localStorage.setItem("lumivane_settings", JSON.stringify({ language }));
  window.localStorage.setItem("lumivane_onboarded", JSON.stringify({ name: "Lan", ageGroup: "26_35", role: "office" }));
  return new DashboardStore(api);
}

const CASES = [
  {
    language: "en-US",
    notYet: "Not available in this version yet",
    tabs: { health: "Health Score", stats: "Statistics" },
    back: "Back to Today",
  },
  {
    language: "vi-VN",
    notYet: "Mục này chưa có trong phiên bản hiện tại",
    tabs: { health: "Nhịp hôm nay", stats: "Thống kê" },
    back: "Về thẻ Hôm nay",
  },
] as const;

describe.each(CASES)("tabs without a view in $language", ({ language, notYet, tabs, back }) => {
  it("say so plainly, show no figures, and lead back to Today", () => {
    const store = storeIn(language);
    const { container } = render(<App store={store} />);
    const nav = screen.getByRole("navigation");

    for (const [tab, label] of Object.entries(tabs)) {
      fireEvent.click(within(nav).getByRole("button", { name: label }));
      const view = screen.getByRole("region", { name: label });
      expect(view.getAttribute("data-placeholder")).toBe(tab);
      within(view).getByText(notYet);
      // Nothing from the Today view, and no numbers pretending to be data.
      expect(container.querySelector(".ring-score")).toBeNull();
      expect(view.textContent).not.toMatch(/\d/);
    }

    fireEvent.click(screen.getByRole("button", { name: back }));
    expect(store.getState().tab).toBe("today");
    expect(screen.queryByText(notYet)).toBeNull();
    expect(container.querySelector(".ring-score")).not.toBeNull();
  });
});
