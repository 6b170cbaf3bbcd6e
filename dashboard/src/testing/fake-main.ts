// A stand-in for the main program in tests: answers the listed operations
// (a value, or a function of the arguments that may throw) and fails all
// others the way the bridge does for an unknown operation.

import type { Transport } from "../store";

export type Answers = Record<string, unknown | ((...args: unknown[]) => unknown)>;

export function fakeMain(answers: Answers = {}) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const calls: [string, unknown[]][] = [];
  const api: Transport = {
    call<T>(op: string, ...args: unknown[]): Promise<T> {
      calls.push([op, args]);
      if (!(op in answers)) return Promise.reject(new Error("unknown operation " + op));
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
  const callsOf = (op: string) => calls.filter(([name]) => name === op).map(([, args]) => args);
  return { api, calls, callsOf, emit: (name: string, payload: unknown) => handlers.get(name)?.(payload) };
}

export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
