// The Phone section shows what went wrong as a sentence in the user's
// language, never the program's error chain ("firebase: firebase auth: …"):
// the chain is sorted into a few kinds the user can act on, each with its
// text under "phone.errors.<kind>".

export type PhoneErrorKind = "tokenExpired" | "tokenInvalid" | "network" | "notReady" | "notLinked" | "pairing" | "generic";

// Each kind with the pieces of the program's error text that mark it; the
// first that matches wins.
const KINDS: [PhoneErrorKind, RegExp][] = [
  ["tokenExpired", /firebase auth: token expired/],
  ["tokenInvalid", /firebase auth:|malformed JWT|unmarshal (header|claims)|illegal base64/],
  ["pairing", /pairing (token expired|cancelled|timeout)/],
  ["notReady", /app not ready/],
  ["notLinked", /not enabled|not linked/],
  ["network", /fetch public keys|http status|curl|Failed to fetch|NetworkError|Could not resolve|timed out|HTTP \d+/i],
];

export function phoneErrorKind(err: unknown): PhoneErrorKind {
  const text = err instanceof Error ? err.message : String(err);
  for (const [kind, pattern] of KINDS) if (pattern.test(text)) return kind;
  return "generic";
}
