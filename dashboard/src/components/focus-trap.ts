// Keeps the keyboard inside a modal dialog: Tab and Shift+Tab cycle through
// its controls, everything else on the page is inert while it is open, and
// the focus goes back where it was when the dialog closes.

const FOCUSABLE = 'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

// Moves the focus from the last control to the first (and back with Shift)
// so Tab never leaves `root`. Returns true when it handled the key.
export function wrapTab(root: HTMLElement, e: KeyboardEvent): boolean {
  if (e.key !== "Tab") return false;
  const items = focusableIn(root);
  if (items.length === 0) {
    e.preventDefault();
    return true;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement as HTMLElement | null;
  const inside = active !== null && root.contains(active);
  if (e.shiftKey && (!inside || active === first)) {
    e.preventDefault();
    last.focus();
    return true;
  }
  if (!e.shiftKey && (!inside || active === last)) {
    e.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

// Makes every sibling of `root`'s branch under <body> inert (no focus, no
// clicks, hidden from assistive technology) until the returned function is
// called; that also gives the focus back to what had it before.
export function trapFocus(root: HTMLElement): () => void {
  const before = document.activeElement as HTMLElement | null;
  const made: HTMLElement[] = [];
  for (let node: HTMLElement | null = root; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of [...parent.children] as HTMLElement[]) {
      if (sibling === node || sibling.hasAttribute("inert")) continue;
      sibling.setAttribute("inert", "");
      made.push(sibling);
    }
  }
  return () => {
    for (const el of made) el.removeAttribute("inert");
    if (before && before.isConnected && before !== document.body) before.focus();
  };
}
