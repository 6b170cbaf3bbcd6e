import { describe, expect, it } from "vitest";
import { saveFailure, testNotificationFailure, updateFailure } from "./program-errors";

describe("failures the program reports", () => {
  it.each([
    ["thông báo hệ thống đang tắt", "notificationsOff"],
    ["đang fullscreen", "fullscreen"],
    ["notifier busy", "busy"],
    ["notifier task could not start", "other"],
  ])("test card %j: %s", (text, kind) => {
    expect(testNotificationFailure(new Error(text))).toBe(kind);
  });

  it.each([
    ["signature does not match: the archive was not signed by Lumivane", "notSigned"],
    ["no valid update signing key is built in", "notSigned"],
    ["SHA-256 mismatch: the archive is not the published one", "mismatch"],
    ["size mismatch: downloaded 10 of 20 bytes", "mismatch"],
    ["fetch manifest: HTTP 404", "download"],
    ["Failed to fetch", "download"],
    ["create /tmp/x: Permission denied", "other"],
  ])("update %j: %s", (text, kind) => {
    expect(updateFailure(new Error(text))).toBe(kind);
  });

  it.each([
    ["not saved: database or disk is full", "diskFull"],
    ["not saved: database is locked (another connection held it for more than 5000 ms)", "locked"],
    ["not saved: the database did not confirm the change in time", "locked"],
    ["not saved: attempt to write a readonly database", "readOnly"],
    ["not saved: database disk image is malformed", "damaged"],
    ["not saved: file is not a database", "damaged"],
    ["create autostart entry: permission denied", "startup"],
    ["save settings: constraint failed", "other"],
  ])("save %j: %s", (text, kind) => {
    expect(saveFailure(new Error(text))).toBe(kind);
  });
});
