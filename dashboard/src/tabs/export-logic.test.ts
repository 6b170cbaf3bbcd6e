import { describe, expect, it } from "vitest";
import { toHistoryFile } from "./export-logic";

describe("toHistoryFile", () => {
  it("keeps a well-formed file and makes its name a plain file name", () => {
    const cases: [unknown, string | null][] = [
      [{ fileName: "lumivane-history-2026-03-02.csv", mimeType: "text/csv", content: "x" }, "lumivane-history-2026-03-02.csv"],
      [{ fileName: "../../.bashrc", mimeType: "text/csv", content: "x" }, "_.._.bashrc"],
      [{ fileName: ".hidden", mimeType: "text/csv", content: "x" }, "hidden"],
      [{ fileName: "", mimeType: "text/csv", content: "x" }, null],
      [{ fileName: "a.csv", mimeType: "text/csv" }, null],
      [null, null],
      ["a.csv", null],
    ];
    for (const [value, want] of cases) {
      expect(toHistoryFile(value)?.fileName ?? null, JSON.stringify(value)).toBe(want);
    }
  });
});
