import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call, on, RECONNECT_FIRST_MS, RECONNECT_MAX_MS, resetTransport } from "./transport";
import type { AppSettings } from "./model";

function setAddress(search: string) {
  window.history.replaceState(null, "", `/${search}`);
}

afterEach(() => {
  resetTransport();
  delete window.webkit;
  window.sessionStorage.clear();
  setAddress("");
  vi.unstubAllGlobals();
});

describe("inside the desktop window", () => {
  let postMessage: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    postMessage = vi.fn();
    window.webkit = { messageHandlers: { lumivane: { postMessage } } };
    vi.stubGlobal("fetch", vi.fn(() => Promise.reject(new Error("fetch must not be used"))));
  });

  it("posts the operation with its arguments and resolves with the reply", async () => {
    postMessage.mockResolvedValue({ sittingMinutes: 12 });
    await expect(call("GetHealthStatus")).resolves.toEqual({ sittingMinutes: 12 });
    expect(postMessage).toHaveBeenCalledWith({ op: "GetHealthStatus", args: [] });

    postMessage.mockResolvedValue(undefined);
    await expect(call("SetWorkHours", 8, 17)).resolves.toBeNull();
    expect(postMessage).toHaveBeenLastCalledWith({ op: "SetWorkHours", args: [8, 17] });
  });

  it.each([
    ["an Error", new Error("no download URL provided")],
    ["a plain text", "no download URL provided"],
    ["an error-like object", { message: "no download URL provided" }],
  ])("rejects with the operation's error text when the reply is %s", async (_name, reason) => {
    postMessage.mockRejectedValue(reason);
    const err = await call("InstallUpdate", "").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe("no download URL provided");
  });

  it("delivers pushed events with their payload", () => {
    const status = vi.fn();
    const installing = vi.fn();
    on("health:status", status);
    on("update:installing", installing);
    window.dispatchEvent(new CustomEvent("lumivane:event", { detail: { name: "health:status", data: { healthScore: 70 } } }));
    window.dispatchEvent(new CustomEvent("lumivane:event", { detail: { name: "update:installing", data: null } }));
    window.dispatchEvent(new CustomEvent("lumivane:event", { detail: { name: "sync:device_paired" } }));
    expect(status).toHaveBeenCalledExactlyOnceWith({ healthScore: 70 });
    expect(installing).toHaveBeenCalledExactlyOnceWith(null);
  });

  it("stops delivering after unsubscribing", () => {
    const handler = vi.fn();
    const off = on("update:progress", handler);
    window.dispatchEvent(new CustomEvent("lumivane:event", { detail: { name: "update:progress", data: 10 } }));
    off();
    window.dispatchEvent(new CustomEvent("lumivane:event", { detail: { name: "update:progress", data: 20 } }));
    expect(handler).toHaveBeenCalledExactlyOnceWith(10);
  });
});

function reply(status: number, body: string) {
  return Promise.resolve(new Response(body, { status, headers: { "Content-Type": "application/json" } }));
}

// A stand-in for the browser's EventSource: the test opens, fails and feeds it.
const sources: FakeEventSource[] = [];
class FakeEventSource {
  listeners = new Map<string, ((e: MessageEvent) => void)[]>();
  closed = false;
  constructor(public url: string) {
    sources.push(this);
  }
  addEventListener(name: string, fn: (e: MessageEvent) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  close() {
    this.closed = true;
  }
  emit(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn(new MessageEvent(name, { data }));
  }
}
function stubEventSource(): void {
  sources.length = 0;
  vi.stubGlobal("EventSource", FakeEventSource);
}

describe("in a browser", () => {
  let fetchMock: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
  });

  it("posts the arguments with the token from the address, and keeps the token for reloads", async () => {
    setAddress("?token=0123456789abcdef0123456789abcdef");
    fetchMock.mockImplementation(() => reply(200, '{"language":"en-US"}'));
    await expect(call("UpdateSettings", { language: "en-US" } as AppSettings)).resolves.toEqual({ language: "en-US" });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("/api/call/UpdateSettings");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer 0123456789abcdef0123456789abcdef");
    expect(JSON.parse(init.body as string)).toEqual([{ language: "en-US" }]);

    setAddress("");
    fetchMock.mockImplementation(() => reply(200, "null"));
    await expect(call("GetHealthStatus")).resolves.toBeNull();
    const [, again] = fetchMock.mock.calls[1] as [string, RequestInit];
    expect((again.headers as Record<string, string>).Authorization).toBe("Bearer 0123456789abcdef0123456789abcdef");
    expect(JSON.parse(again.body as string)).toEqual([]);
  });

  it.each([
    [500, '{"error":"save settings: disk full"}', "save settings: disk full"],
    [404, '{"error":"unknown operation"}', "unknown operation"],
    [404, "", "Nope: HTTP 404"],
    [401, "", "Nope: HTTP 401"],
    [400, "not json", "Nope: HTTP 400"],
    [200, "{broken", "Nope: malformed answer"],
  ])("answer %d %j rejects with %j", async (status, body, message) => {
    fetchMock.mockImplementation(() => reply(status, body));
    // @ts-expect-error: the type checker refuses an operation the dashboard does not know.
    const err = await call("Nope").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(message);
  });

  it("rejects when nothing answers", async () => {
    fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
    await expect(call("GetSettings")).rejects.toThrow("Failed to fetch");
  });

  it("reads events from one Server-Sent Events stream", () => {
    stubEventSource();
    setAddress("?token=feedbeef");

    const status = vi.fn();
    const progress = vi.fn();
    const installing = vi.fn();
    on("health:status", status);
    on("update:progress", progress);
    on("update:installing", installing);

    expect(sources).toHaveLength(1);
    expect(sources[0].url).toBe("/api/events?token=feedbeef");
    sources[0].emit("health:status", '{"healthScore":64}');
    sources[0].emit("update:progress", "42");
    sources[0].emit("update:installing", "null");
    expect(status).toHaveBeenCalledExactlyOnceWith({ healthScore: 64 });
    expect(progress).toHaveBeenCalledExactlyOnceWith(42);
    expect(installing).toHaveBeenCalledExactlyOnceWith(null);

    resetTransport();
    expect(sources[0].closed).toBe(true);
  });

  it("opens a lost event stream again with back-off and catches up with one status read", async () => {
    vi.useFakeTimers();
    try {
      stubEventSource();
      setAddress("?token=feedbeef");
      fetchMock.mockImplementation(() => reply(200, '{"healthScore":71}'));
      const status = vi.fn();
      const progress = vi.fn();
      on("health:status", status);
      on("update:progress", progress);
      expect(sources).toHaveLength(1);
      sources[0].emit("open", "");
      expect(fetchMock).not.toHaveBeenCalled();

      // Lost: closed at once, then opened again after 1 s, 2 s, 4 s...
      sources[0].emit("error", "");
      expect(sources[0].closed).toBe(true);
      vi.advanceTimersByTime(RECONNECT_FIRST_MS - 1);
      expect(sources).toHaveLength(1);
      vi.advanceTimersByTime(1);
      expect(sources).toHaveLength(2);
      sources[1].emit("error", "");
      vi.advanceTimersByTime(2 * RECONNECT_FIRST_MS - 1);
      expect(sources).toHaveLength(2);
      vi.advanceTimersByTime(1);
      expect(sources).toHaveLength(3);
      expect(sources[2].url).toBe("/api/events?token=feedbeef");

      // Back: one status read, and the events flow to the same handlers.
      sources[2].emit("open", "");
      await vi.waitFor(() => expect(status).toHaveBeenCalledExactlyOnceWith({ healthScore: 71 }));
      expect(fetchMock).toHaveBeenCalledTimes(1);
      expect(fetchMock.mock.calls[0][0]).toBe("/api/call/GetHealthStatus");
      sources[2].emit("update:progress", "7");
      expect(progress).toHaveBeenCalledExactlyOnceWith(7);

      // The pause starts small again after a stream that opened.
      sources[2].emit("error", "");
      vi.advanceTimersByTime(RECONNECT_FIRST_MS);
      expect(sources).toHaveLength(4);

      // The pause stops growing at its limit.
      for (let i = 4; i < 12; ++i) {
        sources[i - 1].emit("error", "");
        vi.advanceTimersByTime(RECONNECT_MAX_MS);
        expect(sources).toHaveLength(i + 1);
      }
    } finally {
      vi.useRealTimers();
    }
  });
});
