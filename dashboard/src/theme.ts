// Light and dark appearance. "system" follows the desktop's preference and
// keeps following it while the page is open.

import type { Theme } from "./model";

let stopFollowing: (() => void) | null = null;

function setDark(dark: boolean): void {
  document.documentElement.classList.toggle("dark", dark);
}

export function applyTheme(theme: Theme): void {
  stopFollowing?.();
  stopFollowing = null;
  if (theme === "dark" || theme === "light") {
    setDark(theme === "dark");
    return;
  }
  const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  if (!query) {
    setDark(false);
    return;
  }
  setDark(query.matches);
  const listener = (e: MediaQueryListEvent) => setDark(e.matches);
  query.addEventListener("change", listener);
  stopFollowing = () => query.removeEventListener("change", listener);
}
