import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TEXTS, translator } from "../i18n";
import { TextsContext } from "../i18n/context";
import { DashboardStore, type Transport } from "../store";
import { phoneErrorKind } from "./phone-errors";
import { PhoneSection } from "./PhoneSection";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Handler = (payload: unknown) => void;

// A stand-in for the program's operations with a settable state.
function fakeApi(state: { configured: boolean; enabled: boolean; lastErrorAt?: string; lastError?: string }) {
  const handlers = new Map<string, Handler>();
  let devices = [
    { deviceId: "phone-1", platform: "android", displayName: "", pairedAt: "2026-03-02T01:30:00Z", lastSeen: "", hasFcm: true },
  ];
  const calls: Array<[string, unknown[]]> = [];
  const api = {
    call: vi.fn(async (op: string, ...args: unknown[]) => {
      calls.push([op, args]);
      switch (op) {
        case "GetSyncStatus":
          return {
            enabled: state.enabled,
            firebaseUID: state.enabled ? "user_42" : "",
            deviceID: "desktop_win_00aa11bb",
            queuedItems: 3,
            lastSync: "",
            lastError: state.lastError ?? "",
            lastErrorAt: state.lastErrorAt ?? "",
            mobileActive: true,
            configured: state.configured,
          };
        case "GetPairedDevices":
          return devices;
        case "StartPairing":
          return { token: "0123456789abcdef", qrBase64: "iVBORw0KGgo=", expiresAt: "", expiresIn: 3 };
        case "UnpairDevice":
          devices = devices.filter((d) => d.deviceId !== args[0]);
          return null;
        case "LinkFirebaseUID":
          if (args[0] === "bad") throw new Error("firebase: firebase auth: token expired");
          state.enabled = true;
          return { uid: "user_42", deviceID: "d" };
        case "DisableFirebaseSync":
          state.enabled = false;
          return null;
      }
      return null;
    }),
    on: (name: string, h: Handler) => {
      handlers.set(name, h);
      return () => handlers.delete(name);
    },
  };
  return { api, calls, emit: (name: string, p: unknown) => handlers.get(name)?.(p) };
}

function show(api: ReturnType<typeof fakeApi>["api"], language = "en-US") {
  return render(
    <TextsContext.Provider value={translator(language)}>
      <PhoneSection phone={new DashboardStore(api as unknown as Transport)} language={language} />
    </TextsContext.Provider>,
  );
}

describe("PhoneSection", () => {
  it("stays hidden when the cloud is not configured", async () => {
    const { api, calls } = fakeApi({ configured: false, enabled: false });
    const { container } = show(api);
    await waitFor(() => expect(calls.length).toBe(1));
    expect(container.innerHTML).toBe("");
  });

  it("shows the last failure apart from the last success, only when there was one", async () => {
    const quiet = fakeApi({ configured: true, enabled: true });
    show(quiet.api);
    await screen.findByText("Linked account: user_42");
    expect(screen.queryByTestId("phone-last-error")).toBeNull();
    cleanup();

    const failing = fakeApi({
      configured: true,
      enabled: true,
      lastErrorAt: "2026-03-02T08:35:00Z",
      lastError: "processQueue: database is closed",
    });
    show(failing.api);
    const row = await screen.findByTestId("phone-last-error");
    expect(row.textContent).toBe(`${new Date("2026-03-02T08:35:00Z").toLocaleString("en-US")} — not yet resolved`);
    expect(screen.getByText("Last sync problem")).toBeTruthy();
    expect(screen.getByText("Not yet")).toBeTruthy();
  });

  it("pairs a phone: QR code, countdown to expiry, and the paired result live", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { api, emit } = fakeApi({ configured: true, enabled: true });
    show(api);
    await screen.findByText("Linked account: user_42");
    expect(screen.getByTestId("phone-queued").textContent).toBe("3");
    // The same card, heading level and buttons as the other Settings sections.
    const section = screen.getByRole("region", { name: "Phone" });
    expect(section.classList.contains("settings-card")).toBe(true);
    expect(screen.getByRole("heading", { level: 2, name: "Phone" }).classList.contains("card-title")).toBe(true);
    expect(screen.getByText("Pair a phone").classList.contains("btn")).toBe(true);
    fireEvent.click(screen.getByText("Pair a phone"));
    const img = (await screen.findByAltText("Pairing code")) as HTMLImageElement;
    expect(img.src).toBe("data:image/png;base64,iVBORw0KGgo=");
    expect(screen.getByText("Expires in 3 s")).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(3000);
    });
    expect(screen.getByText("The code has expired. Pair again for a new one.")).toBeTruthy();

    await act(async () => emit("sync:device_paired", { deviceId: "phone-2", platform: "ios" }));
    expect(screen.queryByAltText("Pairing code")).toBeNull();
    expect(screen.getByText("Phone paired (ios).")).toBeTruthy();
  });

  it("removes a phone, turns sync off and links again, showing errors", async () => {
    const { api, calls } = fakeApi({ configured: true, enabled: true });
    show(api);
    fireEvent.click(await screen.findByText("Remove"));
    await screen.findByText("No phone paired yet.");
    expect(calls).toContainEqual(["UnpairDevice", ["phone-1"]]);

    fireEvent.click(screen.getByText("Turn off sync"));
    const input = (await screen.findByLabelText("Sign-in token")) as HTMLInputElement;
    fireEvent.input(input, { target: { value: "bad" } });
    fireEvent.click(screen.getByText("Link account"));
    // A sentence in the user's language, not the program's error chain.
    expect((await screen.findByRole("alert")).textContent).toBe(
      "This sign-in token has expired. Copy a new one from the Lumivane mobile app and try again.",
    );
    fireEvent.input(input, { target: { value: "good-token" } });
    fireEvent.click(screen.getByText("Link account"));
    await screen.findByText("Linked account: user_42");
  });

  it("shows each kind of failure as a sentence in the user's language", async () => {
    const { api } = fakeApi({ configured: true, enabled: false });
    show(api, "ja-JP");
    const input = (await screen.findByLabelText("サインイントークン")) as HTMLInputElement;
    fireEvent.input(input, { target: { value: "bad" } });
    fireEvent.click(screen.getByText("アカウントを連携"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(translator("ja-JP")("phone.errors.tokenExpired"));
    expect(alert.textContent).not.toMatch(/firebase|token expired/);
  });

  it.each([
    ["firebase: firebase auth: token expired", "tokenExpired"],
    ["firebase: firebase auth: malformed JWT (expected 3 parts)", "tokenInvalid"],
    ["firebase auth: unexpected audience", "tokenInvalid"],
    ["fetch public keys: http status 503", "network"],
    ["Failed to fetch", "network"],
    ["GetSyncStatus: HTTP 502", "network"],
    ["app not ready", "notReady"],
    ["sync engine not enabled", "notLinked"],
    ["pairing timeout: token not approved within 5m0s", "pairing"],
    ["out of memory", "generic"],
  ])("sorts %j as %s", (text, kind) => {
    expect(phoneErrorKind(new Error(text))).toBe(kind);
  });

  it("has every text in all six languages", () => {
    const keys = Object.keys(TEXTS["en-US"].phone as object).sort();
    for (const lang of Object.keys(TEXTS) as Array<keyof typeof TEXTS>) {
      expect(Object.keys(TEXTS[lang].phone as object).sort(), lang).toEqual(keys);
    }
  });
});
