// The one way the dashboard talks to the main program.
//
// Inside the desktop window the page posts messages to the "lumivane" script
// message handler, which answers each one (the Promise resolves with the
// operation's result or rejects with its error text); events arrive as
// "lumivane:event" DOM events. In a browser (lumivane --browser) operations go
// over loopback HTTP with the per-run token from the address, and events come
// as Server-Sent Events. Nothing outside this file knows which one runs.

import type { Call, OpResult } from "./operations";

type Handler = (payload: unknown) => void;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown> | unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

const TOKEN_KEY = "lumivane_bridge_token";
const EVENT_NAME = "lumivane:event";

function webkitHandler(): MessageHandler | undefined {
  return typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.lumivane;
}

function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string") return new Error(reason);
  if (reason && typeof reason === "object" && "message" in reason) {
    return new Error(String((reason as { message: unknown }).message));
  }
  return new Error(String(reason));
}

// The token comes with the address the main program printed; it is kept for
// the tab's lifetime so a reload without the query still works.
function bridgeToken(): string {
  let fromQuery: string | null = null;
  try {
    fromQuery = new URLSearchParams(window.location.search).get("token");
  } catch {
    fromQuery = null;
  }
  try {
    if (fromQuery) {
      window.sessionStorage.setItem(TOKEN_KEY, fromQuery);
      return fromQuery;
    }
    return window.sessionStorage.getItem(TOKEN_KEY) ?? "";
  } catch {
    return fromQuery ?? "";
  }
}

async function callWebKit(handler: MessageHandler, op: string, args: unknown[]): Promise<unknown> {
  try {
    const result = await handler.postMessage({ op, args });
    return result === undefined ? null : result;
  } catch (reason) {
    throw asError(reason);
  }
}

async function callBridge(op: string, args: unknown[]): Promise<unknown> {
  const response = await fetch(`/api/call/${encodeURIComponent(op)}`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      Authorization: `Bearer ${bridgeToken()}`,
    },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  let body: unknown = null;
  let parsed = false;
  if (text.trim() !== "") {
    try {
      body = JSON.parse(text);
      parsed = true;
    } catch {
      parsed = false;
    }
  }
  if (response.ok) {
    if (text.trim() !== "" && !parsed) throw new Error(`${op}: malformed answer`);
    return body;
  }
  if (parsed && body && typeof body === "object" && typeof (body as { error?: unknown }).error === "string") {
    throw new Error((body as { error: string }).error);
  }
  throw new Error(`${op}: HTTP ${response.status}`);
}

// Calls the main program's operation `op` with `args`. Resolves with its
// result (null when it has none); rejects with an Error carrying its text.
export const call: Call = (op, ...args) => {
  const handler = webkitHandler();
  const pending = handler ? callWebKit(handler, op, args) : callBridge(op, args);
  return pending as Promise<OpResult<typeof op>>;
};

// Event fan-out. Each transport delivers into `dispatch`.
const handlers = new Map<string, Set<Handler>>();
let domListener: ((e: Event) => void) | null = null;
let eventSource: EventSource | null = null;
const sourceNames = new Set<string>();

// A lost event stream is opened again after a pause that doubles with each
// failure up to a limit; once it is back, one status read catches up with
// what was missed.
export const RECONNECT_FIRST_MS = 1000;
export const RECONNECT_MAX_MS = 30000;
let reconnectDelay = RECONNECT_FIRST_MS;
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
let streamLost = false;

function dispatch(name: string, payload: unknown): void {
  const set = handlers.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`event handler for ${name} failed:`, err);
    }
  }
}

function parsePayload(data: unknown): unknown {
  if (typeof data !== "string" || data === "") return null;
  try {
    return JSON.parse(data);
  } catch {
    return null;
  }
}

function ensureDomListener(): void {
  if (domListener) return;
  domListener = (e: Event) => {
    const detail = (e as CustomEvent<{ name?: unknown; data?: unknown }>).detail;
    if (!detail || typeof detail.name !== "string") return;
    dispatch(detail.name, detail.data === undefined ? null : detail.data);
  };
  window.addEventListener(EVENT_NAME, domListener);
}

function listenTo(source: EventSource, name: string): void {
  source.addEventListener(name, (e: Event) => {
    dispatch(name, parsePayload((e as MessageEvent).data));
  });
}

async function catchUp(): Promise<void> {
  try {
    dispatch("health:status", await callBridge("GetHealthStatus", []));
  } catch (err) {
    console.warn("status after reconnecting failed:", err);
  }
}

function openEventSource(): void {
  const token = encodeURIComponent(bridgeToken());
  const source = new EventSource(`/api/events?token=${token}`);
  eventSource = source;
  for (const name of sourceNames) listenTo(source, name);
  source.addEventListener("open", () => {
    if (eventSource !== source) return;
    reconnectDelay = RECONNECT_FIRST_MS;
    if (streamLost) {
      streamLost = false;
      void catchUp();
    }
  });
  // The browser's own retry has no back-off and gives up for good on an
  // answer such as 503; this one does neither.
  source.addEventListener("error", () => {
    if (eventSource !== source) return;
    source.close();
    eventSource = null;
    streamLost = true;
    const delay = reconnectDelay;
    reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_MAX_MS);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      if (!eventSource && sourceNames.size > 0) openEventSource();
    }, delay);
  });
}

function ensureEventSource(name: string): void {
  if (typeof EventSource === "undefined") return;
  if (sourceNames.has(name)) return;
  sourceNames.add(name);
  if (eventSource) listenTo(eventSource, name);
  else if (!reconnectTimer) openEventSource();
}

// Subscribes `handler` to the main program's event `name`; the payload is
// the event's parsed JSON (null when it has none). Returns an unsubscribe
// function.
export function on(name: string, handler: Handler): () => void {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  set.add(handler);
  ensureDomListener();
  if (!webkitHandler()) ensureEventSource(name);
  return () => {
    handlers.get(name)?.delete(handler);
  };
}

// Drops every subscription and closes the event stream. For tests and for
// tearing the page down.
export function resetTransport(): void {
  handlers.clear();
  sourceNames.clear();
  if (domListener) window.removeEventListener(EVENT_NAME, domListener);
  domListener = null;
  eventSource?.close();
  eventSource = null;
  if (reconnectTimer) clearTimeout(reconnectTimer);
  reconnectTimer = null;
  reconnectDelay = RECONNECT_FIRST_MS;
  streamLost = false;
}
