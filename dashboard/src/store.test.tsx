import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./components/App";
import { DEFAULT_SETTINGS, DEFAULT_STATUS } from "./model";
import { KEYS, applyResetFlag, saveOnboarded } from "./storage";
import { DashboardStore, announcementTexts, openExternal, type Transport } from "./store";

type Answers = Record<string, unknown | ((...args: unknown[]) => unknown)>;

// A main program that answers the listed operations and fails all others.
function fakeMain(answers: Answers = {}) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const calls: [string, unknown[]][] = [];
  const api: Transport = {
    call<T>(op: string, ...args: unknown[]): Promise<T> {
      calls.push([op, args]);
      if (!(op in answers)) return Promise.reject(new Error(`${op}: HTTP 404`));
      const answer = answers[op];
      try {
        return Promise.resolve((typeof answer === "function" ? answer(...args) : answer) as T);
      } catch (err) {
        return Promise.reject(err);
      }
    },
    on(name, handler) {
      handlers.set(name, handler);
      return () => handlers.delete(name);
    },
  };
  return { api, calls, emit: (name: string, payload: unknown) => handlers.get(name)?.(payload) };
}

// A user who finished onboarding earlier.
function onboard(): void {
  saveOnboarded({ name: "Lan", ageGroup: "18_25", role: "student", goals: ["eye"], workStart: "08:00", workEnd: "17:00", startupEnabled: false });
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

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
  document.documentElement.lang = "vi";
  vi.useRealTimers();
});

describe("start-up", () => {
  it("keeps the defaults and starts onboarding when nothing answers", async () => {
    const main = fakeMain();
    store = new DashboardStore(main.api);
    store.start();
    render(<App store={store} />);
    await flush();

    const state = store.getState();
    expect(state.settings).toEqual(DEFAULT_SETTINGS);
    expect(state.status).toEqual(DEFAULT_STATUS);
    expect(state.page).toBe("onboarding");
    expect(document.documentElement.lang).toBe("vi-VN");
    expect(main.calls.map(([op]) => op).sort()).toEqual(["GetHealthStatus", "GetSettings", "GetStorageNotice", "GetUserProfile"]);

    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Chào mừng bạn đến với Lumivane AI");
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("renders the dashboard on defaults for a user who finished onboarding", async () => {
    onboard();
    store = new DashboardStore(fakeMain().api);
    store.start();
    render(<App store={store} />);
    await flush();
    for (const label of ["Hôm nay", "Nhịp hôm nay", "Thống kê", "Cài đặt", "Giới thiệu"]) {
      screen.getByRole("button", { name: label });
    }
    expect(screen.getByRole("heading", { level: 1 }).textContent).toMatch(/^Chào buổi (sáng|chiều|tối), Lan$/);
    screen.getByText("sau 45 phút");
  });

  it("applies settings, profile and status from the main program", async () => {
    const main = fakeMain({
      GetSettings: { ...DEFAULT_SETTINGS, language: " EN ", soundEnabled: true },
      GetUserProfile: { displayName: " Minh ", ageGroup: "26_35", profession: "developer", workStartHour: 8, workEndHour: 17 },
      GetHealthStatus: { ...DEFAULT_STATUS, healthScore: 91 },
    });
    store = new DashboardStore(main.api);
    store.start();
    render(<App store={store} />);
    await flush();

    const state = store.getState();
    expect(state.settings.language).toBe("en-US");
    expect(state.settings.soundEnabled).toBe(true);
    expect(JSON.parse(window.localStorage.getItem(KEYS.settings)!).language).toBe("en-US");
    expect(document.documentElement.lang).toBe("en-US");
    expect(state.page).toBe("dashboard");
    expect(state.onboarded?.name).toBe("Minh");
    expect(state.onboarded?.workStart).toBe("08:00");
    expect(state.status.healthScore).toBe(91);

    screen.getByRole("button", { name: "Health Score" });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toMatch(/, Minh$/);
    expect(document.querySelector(".user-name")?.textContent).toBe("Minh");
    expect(document.querySelector(".avatar")?.textContent).toBe("M");
  });

  it("shows onboarding again after a reset even with a stored record, and drops the record for an empty profile", async () => {
    saveOnboarded({ name: "Lan", ageGroup: "18_25", role: "student", goals: [], workStart: "", workEnd: "", startupEnabled: false });
    window.sessionStorage.setItem(KEYS.reset, "1");
    applyResetFlag();
    expect(new DashboardStore(fakeMain().api).getState().page).toBe("onboarding");

    saveOnboarded({ name: "Lan", ageGroup: "18_25", role: "student", goals: [], workStart: "", workEnd: "", startupEnabled: false });
    const main = fakeMain({ GetUserProfile: { displayName: "", ageGroup: "", profession: "", workStartHour: 0, workEndHour: 0 } });
    store = new DashboardStore(main.api);
    expect(store.getState().page).toBe("dashboard");
    store.start();
    await flush();
    expect(store.getState().page).toBe("onboarding");
    expect(window.localStorage.getItem(KEYS.onboarded)).toBeNull();
  });
});

describe("changes that are not saved", () => {
  it.each([
    ["newerVersion", "en-US", /saved by a newer version of Lumivane/],
    ["memoryOnly", "ja-JP", /データファイルを開けなかった/],
  ])("says so while the program reports %s", async (kind, language, text) => {
    onboard();
    store = new DashboardStore(fakeMain({ GetStorageNotice: { kind }, GetSettings: { ...DEFAULT_SETTINGS, language } }).api);
    store.start();
    render(<App store={store} />);
    await flush();
    expect(document.querySelector(".storage-notice")?.textContent).toMatch(text);
  });

  it("says so on the first start's steps too", async () => {
    store = new DashboardStore(fakeMain({ GetStorageNotice: { kind: "newerVersion" } }).api);
    store.start();
    render(<App store={store} />);
    await flush();
    expect(store.getState().page).toBe("onboarding");
    expect(document.querySelector(".storage-notice")?.textContent).toMatch(/phiên bản Lumivane mới hơn/);
  });

  it("says nothing while changes are saved", async () => {
    onboard();
    store = new DashboardStore(fakeMain({ GetStorageNotice: null }).api);
    store.start();
    render(<App store={store} />);
    await flush();
    expect(store.getState().storageNotice).toBeNull();
    expect(document.querySelector(".storage-notice")).toBeNull();
  });
});

describe("start-up decisions", () => {
  it("keeps onboarding after a reset even when the main program knows the user, and fills it in", async () => {
    onboard();
    window.sessionStorage.setItem(KEYS.reset, "1");
    const reset = applyResetFlag();
    const main = fakeMain({ GetUserProfile: { displayName: "Minh", ageGroup: "36_45", profession: "manager", workStartHour: 9, workEndHour: 18 } });
    store = new DashboardStore(main.api, { reset });
    store.start();
    render(<App store={store} />);
    await flush();
    await flush();
    expect(store.getState().page).toBe("onboarding");
    expect(store.getState().onboarded).toMatchObject({ name: "Minh", ageGroup: "36_45", role: "manager", workStart: "09:00", workEnd: "18:00" });
    expect(window.localStorage.getItem(KEYS.onboarded)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Bắt đầu" }));
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("Minh");
  });

  it("keeps onboarding for a profile with only a name, and remembers the name", async () => {
    const main = fakeMain({ GetUserProfile: { displayName: " Minh ", ageGroup: "", profession: "", workStartHour: 0, workEndHour: 0 } });
    store = new DashboardStore(main.api);
    store.start();
    await flush();
    await flush();
    expect(store.getState().page).toBe("onboarding");
    expect(store.getState().onboarded?.name).toBe("Minh");
  });

  it.each([
    ["EN", "en-US"],
    ["fr", "vi-VN"],
    ["", "vi-VN"],
  ])("takes the language %j from the main program as %s", async (language, want) => {
    store = new DashboardStore(fakeMain({ GetSettings: { ...DEFAULT_SETTINGS, language } }).api);
    store.start();
    await flush();
    expect(store.getState().settings.language).toBe(want);
    expect(document.documentElement.lang).toBe(want);
  });
});

describe("status", () => {
  it("follows events and the 30-second poll, and keeps the last status when a poll fails", async () => {
    vi.useFakeTimers();
    let score = 60;
    const main = fakeMain({
      GetHealthStatus: () => {
        if (score < 0) throw new Error("gone");
        return { ...DEFAULT_STATUS, healthScore: score };
      },
    });
    store = new DashboardStore(main.api);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().status.healthScore).toBe(60);

    main.emit("health:status", { ...DEFAULT_STATUS, healthScore: 70 });
    expect(store.getState().status.healthScore).toBe(70);
    main.emit("health:status", null);
    expect(store.getState().status.healthScore).toBe(70);

    score = 75;
    await vi.advanceTimersByTimeAsync(29_999);
    expect(store.getState().status.healthScore).toBe(70);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().status.healthScore).toBe(75);

    score = -1;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store.getState().status.healthScore).toBe(75);
  });

  it("records card answers, refreshes, and clears the mark when the countdown runs again", async () => {
    const main = fakeMain({
      GetHealthStatus: { ...DEFAULT_STATUS, sittingMinutes: 50, nextSittingBreakIn: 0 },
      MarkBreakIgnored: null,
      MarkSittingAndEyeTakenFromDashboard: null,
      SetDNDMode: null,
    });
    store = new DashboardStore(main.api);
    store.start();
    await flush();

    await store.markNotDone("sitting");
    expect(main.calls.slice(-2)).toEqual([["MarkBreakIgnored", ["sitting"]], ["GetHealthStatus", []]]);
    expect(store.getState().marks.sitting).toEqual({ kind: "notDone", at: 0 });

    main.emit("health:status", { ...DEFAULT_STATUS, sittingMinutes: 51, nextSittingBreakIn: 0 });
    expect(store.getState().marks.sitting?.kind).toBe("notDone");
    main.emit("health:status", { ...DEFAULT_STATUS, sittingMinutes: 0, nextSittingBreakIn: 45 });
    expect(store.getState().marks.sitting).toBeNull();

    await store.markDone("eye");
    expect(main.calls.slice(-2)).toEqual([["MarkSittingAndEyeTakenFromDashboard", []], ["GetHealthStatus", []]]);
    await store.turnOffDnd();
    expect(main.calls.slice(-2)).toEqual([["SetDNDMode", ["off"]], ["GetHealthStatus", []]]);
  });
});

describe("update banner", () => {
  it("offers an update after 10 seconds and follows its progress", async () => {
    onboard();
    vi.useFakeTimers();
    let fail = true;
    const main = fakeMain({
      CheckForUpdate: { available: true, version: "0.0.40", notes: "Faster", url: "https://example.com/u.tar.gz", localVersion: "0.0.39" },
      InstallUpdate: () => {
        if (fail) throw new Error("download: connection reset");
        return null;
      },
    });
    store = new DashboardStore(main.api);
    store.start();
    render(<App store={store} />);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(store.getState().update.offer).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.getState().update.offer).toEqual({ version: "0.0.40", notes: "Faster", url: "https://example.com/u.tar.gz" });
    screen.getByText("Phiên bản mới 0.0.40 sẵn sàng");

    await store.installUpdate();
    expect(main.calls.find(([op]) => op === "InstallUpdate")).toEqual(["InstallUpdate", ["https://example.com/u.tar.gz"]]);
    expect(store.getState().update).toMatchObject({ phase: "idle", error: "download: connection reset" });
    await vi.advanceTimersByTimeAsync(0);
    // A sentence in the page's language, not the program's reason.
    screen.getByText("Lỗi cập nhật: Không tải được bản cập nhật. Hãy kiểm tra kết nối internet rồi thử lại.");

    fail = false;
    await store.installUpdate();
    main.emit("update:progress", 42);
    expect(store.getState().update).toMatchObject({ phase: "downloading", progress: 42, error: "" });
    await vi.advanceTimersByTimeAsync(0);
    screen.getByText("Đang tải 42%");
    expect((screen.getByRole("button", { name: "Cập nhật ngay" }) as HTMLButtonElement).disabled).toBe(true);
    main.emit("update:installing", null);
    expect(store.getState().update.phase).toBe("installing");
  });

  it.each([
    [{ available: false, version: "0.0.40", url: "https://x" }],
    [{ available: true, version: "", url: "https://x" }],
    [{ available: true, version: "0.0.40", url: "" }],
    [{ available: false, error: "fetch manifest: timeout" }],
  ])("shows no banner for %j", async (answer) => {
    const main = fakeMain({ CheckForUpdate: answer });
    store = new DashboardStore(main.api);
    await store.checkForUpdate();
    expect(store.getState().update.offer).toBeNull();
  });
});

describe("a rolled-back update", () => {
  it("is told once in place of an offer, and the banner closes", async () => {
    onboard();
    const main = fakeMain({
      CheckForUpdate: { available: true, version: "0.0.40", url: "https://x/u.tar.gz", failedVersion: "0.0.40", localVersion: "0.0.39" },
    });
    store = new DashboardStore(main.api);
    render(<App store={store} />);
    await store.checkForUpdate();
    expect(store.getState().update).toMatchObject({ offer: null, rolledBack: "0.0.40" });
    await screen.findByText("Cập nhật lên 0.0.40 không thành công, phiên bản trước vẫn được giữ nguyên.");
    expect(screen.queryByRole("button", { name: "Cập nhật ngay" })).toBeNull();
    store.dismissUpdate();
    await waitFor(() => expect(screen.queryByText(/0\.0\.40/)).toBeNull());
  });
});

describe("without an updater", () => {
  it("shows no banner and no error when the program has no update check", async () => {
    onboard();
    vi.useFakeTimers();
    const main = fakeMain({ GetHealthStatus: {} });
    store = new DashboardStore(main.api);
    store.start();
    render(<App store={store} />);
    await vi.advanceTimersByTimeAsync(16_000);
    expect(main.calls.map(([op]) => op)).toEqual(expect.arrayContaining(["CheckForUpdate", "CheckAnnouncement"]));
    expect(store.getState().update).toEqual({ offer: null, phase: "idle", progress: 0, error: "", rolledBack: "" });
    expect(document.querySelector(".update")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("announcement", () => {
  it("shows an unseen announcement once, in the current language", async () => {
    onboard();
    window.localStorage.setItem(KEYS.settings, JSON.stringify({ language: "ja-JP" }));
    const answer = {
      id: "a1",
      title: "Hello",
      body: "Body",
      translations: { "en-US": { title: "Hello (en)", body: "Body (en)" }, "ja-JP": { title: "こんにちは", body: "本文" } },
    };
    const main = fakeMain({ CheckAnnouncement: answer });
    store = new DashboardStore(main.api);
    render(<App store={store} />);
    await store.checkAnnouncement();
    await flush();
    screen.getByText("こんにちは");
    screen.getByText("本文");
    store.closeAnnouncement();
    await store.checkAnnouncement();
    expect(store.getState().announcement).toBeNull();
    expect(JSON.parse(window.localStorage.getItem(KEYS.seenAnnouncements)!)).toEqual(["a1"]);
  });
});

describe("links", () => {
  it.each([
    ["https://lumivane.example/news", true],
    ["http://127.0.0.1:8080/", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not a url", false],
    [undefined, false],
  ])("%j opens: %s", (url, opens) => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    expect(openExternal(url)).toBe(opens);
    expect(open).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it("takes announcement texts from the language, then English, then its own", () => {
    const a = { id: "x", title: "T", body: "B", ctaLabel: "Go", translations: { "en-US": { title: "T-en" } } };
    expect(announcementTexts(a, "en-US")).toEqual({ title: "T-en", body: "B", ctaLabel: "Go" });
    expect(announcementTexts(a, "ko-KR")).toEqual({ title: "T-en", body: "B", ctaLabel: "Go" });
    expect(announcementTexts({ ...a, translations: undefined }, "ko-KR")).toEqual({ title: "T", body: "B", ctaLabel: "Go" });
  });
});
