// Failures the main program reports as its own text (in one language, with
// technical detail), sorted into the few kinds a person can act on; each kind
// has a sentence in every language.

function textOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function firstMatch<K extends string>(text: string, kinds: [K, RegExp][], otherwise: K): K {
  for (const [kind, pattern] of kinds) if (pattern.test(text)) return kind;
  return otherwise;
}

export type TestNotificationFailure = "notificationsOff" | "fullscreen" | "busy" | "other";

// Why a test card could not be shown (settings.notifications.testReasons).
export function testNotificationFailure(err: unknown): TestNotificationFailure {
  return firstMatch<TestNotificationFailure>(
    textOf(err),
    [
      ["notificationsOff", /thông báo hệ thống đang tắt|notifications? (are |is )?(off|disabled)/i],
      ["fullscreen", /fullscreen|full screen/i],
      ["busy", /busy/i],
    ],
    "other",
  );
}

export type UpdateFailure = "notSigned" | "mismatch" | "download" | "other";

// Why an update was not installed (update.reasons).
export function updateFailure(err: unknown): UpdateFailure {
  return firstMatch<UpdateFailure>(
    textOf(err),
    [
      ["notSigned", /signature|signing key|not signed/i],
      ["mismatch", /SHA-256 mismatch|size mismatch|not the published one/i],
      ["download", /HTTP|curl|body ended|fetch|download|Failed to fetch|timed out/i],
    ],
    "other",
  );
}

export type SaveFailure = "diskFull" | "locked" | "readOnly" | "damaged" | "startup" | "other";

// Why a change the user made was not stored (settings.saveReasons).
export function saveFailure(err: unknown): SaveFailure {
  return firstMatch<SaveFailure>(
    textOf(err),
    [
      ["startup", /autostart/i],
      ["diskFull", /disk is full|no space/i],
      ["locked", /locked|busy|did not confirm/i],
      ["readOnly", /readonly|read-only/i],
      ["damaged", /malformed|not a database|corrupt/i],
    ],
    "other",
  );
}
