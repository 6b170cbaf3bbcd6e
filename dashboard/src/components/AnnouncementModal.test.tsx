import { cleanup, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { translator } from "../i18n";
import { TextsContext } from "../i18n/context";
import { AnnouncementModal } from "./AnnouncementModal";

afterEach(cleanup);

const ANNOUNCEMENT = { id: "a1", title: "Hello", body: "News", ctaLabel: "Read more", ctaUrl: "https://example.com/" };

// A tab bar behind the dialog, as in the dashboard.
function Page({ onTab }: { onTab: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <TextsContext.Provider value={translator("en-US")}>
      <div class="shell">
        <nav>
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
          <button type="button" onClick={onTab}>
            Statistics
          </button>
        </nav>
        {open && <AnnouncementModal announcement={ANNOUNCEMENT} language="en-US" onClose={() => setOpen(false)} onAction={() => setOpen(false)} />}
      </div>
    </TextsContext.Provider>
  );
}

describe("AnnouncementModal", () => {
  it("keeps the focus inside while open and gives it back when it closes", () => {
    const onTab = vi.fn();
    const view = render(<Page onTab={onTab} />);
    const opener = view.getByText("Open");
    opener.focus();
    fireEvent.click(opener);

    const dialog = view.getByRole("dialog");
    const buttons = [...dialog.querySelectorAll("button")];
    expect(buttons.map((b) => b.textContent)).toEqual(["", "Close", "Read more"]);
    expect(document.activeElement?.textContent).toBe("Close");
    // The page behind can take neither focus nor clicks.
    expect(view.container.querySelector("nav")?.hasAttribute("inert")).toBe(true);

    // Tab from the last button comes back to the first, Shift+Tab the other way.
    buttons[2].focus();
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(buttons[2]);
    // Focus that got out (a click behind the backdrop) is brought back in.
    view.getByText("Statistics").focus();
    fireEvent.keyDown(window, { key: "Tab" });
    expect(dialog.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(window, { key: "Escape" });
    expect(view.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(view.container.querySelector("nav")?.hasAttribute("inert")).toBe(false);
    expect(onTab).not.toHaveBeenCalled();
  });
});
