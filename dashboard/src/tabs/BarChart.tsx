import { useState } from "preact/hooks";

export interface Bar {
  key: string;
  value: number;
  // Shown under the bar; "" leaves the place empty (dense charts).
  label: string;
  // Colour class suffix: green, blue, amber, red or accent.
  tone: string;
  // What a person reads on hover or keyboard focus.
  tooltip: string;
}

export interface BarChartProps {
  bars: Bar[];
  max: number;
  // Values written on the y axis (and drawn as grid lines).
  ticks: number[];
  label: string;
  // Writes each value above its bar (for charts with few bars).
  showValues?: boolean;
  onActivate?: (index: number) => void;
  height?: number;
}

// A column chart drawn with plain elements: y axis with grid lines, one
// column per bar with its label, and a tooltip for the bar under the mouse
// or chosen with the arrow keys (Enter activates it when the chart allows).
export function BarChart({ bars, max, ticks, label, showValues = false, onActivate, height = 120 }: BarChartProps) {
  const [active, setActive] = useState<number | null>(null);
  const top = max > 0 ? max : 1;
  const pct = (v: number) => `${Math.max(0, Math.min(100, (v / top) * 100))}%`;
  const move = (e: KeyboardEvent) => {
    if (bars.length === 0) return;
    const current = active ?? bars.length - 1;
    let next: number | null = null;
    if (e.key === "ArrowLeft") next = Math.max(0, current - 1);
    else if (e.key === "ArrowRight") next = Math.min(bars.length - 1, current + 1);
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = bars.length - 1;
    else if ((e.key === "Enter" || e.key === " ") && onActivate && active !== null) {
      e.preventDefault();
      onActivate(active);
      return;
    }
    if (next !== null) {
      e.preventDefault();
      setActive(next);
    }
  };
  const tip = active !== null ? bars[active] : undefined;
  const tipLeft = active !== null ? ((active + 0.5) / bars.length) * 100 : 0;
  // Near an edge the tooltip opens inwards, so it never sticks out.
  const tipShift = tipLeft < 25 ? "-15%" : tipLeft > 75 ? "-85%" : "-50%";
  return (
    <figure class="chart" aria-label={label}>
      <div class="chart-body" style={{ height: `${height}px` }}>
        <div class="chart-axis" aria-hidden="true">
          {ticks.map((t) => (
            <span key={t} class="chart-tick" style={{ bottom: pct(t) }}>
              {t}
            </span>
          ))}
        </div>
        <div
          class="chart-plot"
          role="img"
          tabIndex={bars.length > 0 ? 0 : -1}
          aria-label={tip ? tip.tooltip : label}
          onKeyDown={move}
          onFocus={() => setActive((a) => a ?? (bars.length > 0 ? bars.length - 1 : null))}
          onBlur={() => setActive(null)}
          onMouseLeave={() => setActive(null)}
        >
          {ticks.map((t) => (
            <span key={t} class="chart-grid" style={{ bottom: pct(t) }} aria-hidden="true" />
          ))}
          <div class="chart-cols">
            {bars.map((b, i) => (
              <div
                key={b.key}
                class={`chart-col${i === active ? " active" : ""}${onActivate ? " clickable" : ""}`}
                onMouseEnter={() => setActive(i)}
                onClick={onActivate ? () => onActivate(i) : undefined}
              >
                {showValues && (
                  <span class="chart-value" style={{ bottom: pct(b.value) }}>
                    {Math.round(b.value)}
                  </span>
                )}
                <span class={`chart-bar tone-${b.tone}`} style={{ height: pct(b.value) }} />
              </div>
            ))}
          </div>
          {tip && (
            <div class="chart-tip" role="status" style={{ left: `${tipLeft}%`, transform: `translate(${tipShift}, -6px)` }}>
              {tip.tooltip}
            </div>
          )}
        </div>
      </div>
      <div class="chart-labels" aria-hidden="true">
        {bars.map((b) => (
          <span key={b.key} class="chart-label">
            {b.label}
          </span>
        ))}
      </div>
    </figure>
  );
}
