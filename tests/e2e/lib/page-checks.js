// Checks of what a page shows, run inside the page: text that sticks out of
// its box, and text whose contrast with its background is below 4.5:1
// (3:1 for large text). Each returns a list of readable findings; empty
// means fine.

// Elements whose content is wider than their box (text cut off or spilling
// out), and anything reaching past the window's right edge.
export function overflowing(page) {
  return page.evaluate(() => {
    const out = [];
    const width = document.documentElement.clientWidth;
    for (const el of document.querySelectorAll("body *")) {
      const style = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      if (r.width === 0 || style.visibility === "hidden") continue;
      // Text for screen readers only is clipped on purpose.
      if (el.closest(".sr-only")) continue;
      const label = `${el.tagName.toLowerCase()}.${el.className}`;
      const text = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (text && style.textOverflow !== "ellipsis" && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) {
        out.push(`${label} "${el.textContent.trim().slice(0, 40)}": ${el.scrollWidth} > ${el.clientWidth}`);
      }
      if (r.right > width + 1 && style.position !== "fixed") out.push(`${label} ends at ${Math.round(r.right)} > ${width}`);
    }
    return out;
  });
}

// Text cut short with "…": an element drawn with text-overflow: ellipsis
// whose text is wider than its box.
export function truncated(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("body *")]
      .filter((el) => getComputedStyle(el).textOverflow === "ellipsis" && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1)
      .map((el) => `${el.tagName.toLowerCase()}.${el.className} "${el.textContent.trim().slice(0, 40)}": ${el.scrollWidth} > ${el.clientWidth}`),
  );
}

// The contrast between the track colours of a switch that is on and one
// that is off on the page (null when the page lacks either).
export function switchContrast(page) {
  return page.evaluate(() => {
    for (const animation of document.getAnimations()) animation.finish();
    const track = (checked) => {
      const el = document.querySelector(`[role=switch][aria-checked="${checked}"]`);
      if (!el) return null;
      const m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(el).backgroundColor);
      return m ? m[1].split(/[ ,/]+/).filter(Boolean).map(Number) : null;
    };
    const on = track(true);
    const off = track(false);
    if (!on || !off) return null;
    const lum = ([r, g, b]) =>
      [r, g, b].map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const [hi, lo] = [lum(on), lum(off)].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  });
}

export function lowContrast(page) {
  return page.evaluate(() => {
    // Judge the settled colours, not a transition half-way.
    for (const animation of document.getAnimations()) animation.finish();
    const parse = (c) => {
      const m = /rgba?\(([^)]+)\)/.exec(c);
      if (!m) return null;
      const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return { r, g, b, a };
    };
    const lum = ({ r, g, b }) => {
      const f = (v) => {
        v /= 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const over = (top, bottom) => ({
      r: top.r * top.a + bottom.r * (1 - top.a),
      g: top.g * top.a + bottom.g * (1 - top.a),
      b: top.b * top.a + bottom.b * (1 - top.a),
      a: 1,
    });
    // The colour behind an element: its own and its ancestors' backgrounds,
    // blended; null when an image or gradient is in the way.
    const background = (el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.backgroundImage && s.backgroundImage !== "none" && !e.matches("html, body, #app, .onboarding")) return null;
        const c = parse(s.backgroundColor);
        if (c && c.a > 0) {
          layers.push(c);
          if (c.a >= 1) break;
        }
      }
      let result = { r: 255, g: 255, b: 255, a: 1 };
      if (document.documentElement.classList.contains("dark") && !layers.some((l) => l.a >= 1)) result = parse(getComputedStyle(document.documentElement).backgroundColor) ?? result;
      for (const layer of layers.reverse()) result = over(layer, result);
      return result;
    };
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    const seen = new Set();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || seen.has(el) || !node.textContent.trim()) continue;
      seen.add(el);
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || s.visibility === "hidden") continue;
      // Disabled controls are exempt.
      if (el.closest(":disabled, [aria-disabled=true]")) continue;
      let opacity = 1;
      for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const fg = parse(s.color);
      const bg = background(el);
      if (!fg || !bg) continue;
      const shown = over({ ...fg, a: fg.a * opacity }, bg);
      const [hi, lo] = [lum(shown), lum(bg)].sort((a, b) => b - a);
      const ratio = (hi + 0.05) / (lo + 0.05);
      const size = parseFloat(s.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
      if (ratio < (large ? 3 : 4.5)) out.push(`"${node.textContent.trim().slice(0, 40)}" (${el.className || el.tagName}): ${ratio.toFixed(2)}`);
    }
    return out;
  });
}
