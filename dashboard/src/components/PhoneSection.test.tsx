import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TEXTS, translator } from "../i18n";
import { TextsContext } from "../i18n/context";
import { DashboardStore, type Transport } from "../store";
import { PhoneSection } from "./PhoneSection";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

type Handler = (payload: unknown) => void;

// A stand-in for the program's operations with a settable state.
function fakeApi(state: { configured: boolean; enabled: boolean }) {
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
      <PhoneSection phone={new DashboardStore(api as unknown as Transport)} />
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

  it("pairs a phone: QR code, countdown to expiry, and the paired result live", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { api, emit } = fakeApi({ configured: true, enabled: true });
    show(api);
    await screen.findByText("Linked account: user_42");
    expect(screen.getByTestId("phone-queued").textContent).toBe("3");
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
    expect((await screen.findByRole("alert")).textContent).toBe(
      "firebase: firebase auth: token expired",
    );
    fireEvent.input(input, { target: { value: "good-token" } });
    fireEvent.click(screen.getByText("Link account"));
    await screen.findByText("Linked account: user_42");
  });

  it("has every text in all six languages", () => {
    const keys = Object.keys(TEXTS["en-US"].phone as object).sort();
    for (const lang of Object.keys(TEXTS) as Array<keyof typeof TEXTS>) {
      expect(Object.keys(TEXTS[lang].phone as object).sort(), lang).toEqual(keys);
    }
  });
});
