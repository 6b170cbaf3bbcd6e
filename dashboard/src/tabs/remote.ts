// Reads a view fetches for itself from the main program. A read keeps its
// last good answer while a newer one is on the way, and reports a failure
// (a rejected call or an answer of the wrong shape) so the view can show an
// empty state instead of stale or broken numbers.

import { useEffect, useState } from "preact/hooks";

export type Reader = <T>(op: string, ...args: unknown[]) => Promise<T>;

export type Remote<T> = { state: "loading" } | { state: "ready"; data: T } | { state: "failed" };

// Calls `op` with `args` whenever one of `deps` changes; `parse` turns the
// answer into data (null: unusable). Answers to older calls are dropped. A
// failed refresh with the same arguments keeps the data already shown; with
// other arguments (another period) it is a failure.
export function useRemote<T>(
  read: Reader,
  op: string,
  args: unknown[],
  parse: (value: unknown) => T | null,
  deps: unknown[],
): Remote<T> {
  const [held, setHeld] = useState<{ key: string; remote: Remote<T> }>({ key: "", remote: { state: "loading" } });
  const key = JSON.stringify([op, args]);
  useEffect(() => {
    let live = true;
    const fail = () =>
      setHeld((prev) => (prev.key === key && prev.remote.state === "ready" ? prev : { key, remote: { state: "failed" } }));
    read<unknown>(op, ...args).then(
      (value) => {
        if (!live) return;
        const data = parse(value);
        if (data === null) fail();
        else setHeld({ key, remote: { state: "ready", data } });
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
  return held.key === key ? held.remote : { state: "loading" };
}
