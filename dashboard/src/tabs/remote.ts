// Reads a view fetches for itself from the main program. A read keeps its
// last good answer while a newer one is on the way, and reports a failure
// (a rejected call or an answer of the wrong shape) so the view can show an
// empty state instead of stale or broken numbers.

import { useEffect, useState } from "preact/hooks";

export type Remote<T> = { state: "loading" } | { state: "ready"; data: T } | { state: "failed" };

// Calls `load` whenever one of `deps` changes; `parse` turns the answer into
// data (null: unusable). `key` names what is read (the operation and its
// arguments). Answers to older calls are dropped. A failed refresh of the
// same key keeps the data already shown; of another key (another period) it
// is a failure.
export function useRemote<T>(
  key: unknown[],
  load: () => Promise<unknown>,
  parse: (value: unknown) => T | null,
  deps: unknown[],
): Remote<T> {
  const [held, setHeld] = useState<{ key: string; remote: Remote<T> }>({ key: "", remote: { state: "loading" } });
  const id = JSON.stringify(key);
  useEffect(() => {
    let live = true;
    const fail = () =>
      setHeld((prev) => (prev.key === id && prev.remote.state === "ready" ? prev : { key: id, remote: { state: "failed" } }));
    load().then(
      (value) => {
        if (!live) return;
        const data = parse(value);
        if (data === null) fail();
        else setHeld({ key: id, remote: { state: "ready", data } });
      },
      () => {
        if (live) fail();
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return held.key === id ? held.remote : { state: "loading" };
}
