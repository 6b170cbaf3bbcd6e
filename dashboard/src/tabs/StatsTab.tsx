import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import type { Translate } from "../i18n";
import { useT } from "../i18n/context";
import { BarChart } from "./BarChart";
import { EXPORT_FORMATS, downloadFile, toHistoryFile, type ExportFormat } from "./export-logic";
import { longDate, monthDay } from "./health-logic";
import { toHistory, toTrends, type HealthHistoryEntry } from "./health-model";
import type { HealthReads } from "../store";
import { useRemote } from "./remote";
import {
  DEFAULT_PERIOD,
  PERIODS,
  STREAK_HIGHLIGHT,
  barTone,
  buildInsights,
  buildSuggestions,
  goodDays,
  goodDaysHighlighted,
  habitRate,
  habitRows,
  healthyHours,
  localDate,
  splitPeriods,
  streak,
  type Insight,
  type Period,
  type Suggestion,
} from "./stats-logic";
import "./health-stats.css";

export interface StatsTabProps {
  language: string;
  reads: HealthReads;
}

// Days, weeks and months side by side: the chosen period against the one
// before it. History of twice the period and the period's trends are read
// when the tab opens and whenever the period changes.
export function StatsTab({ language, reads }: StatsTabProps) {
  const t = useT();
  const [period, setPeriod] = useState<Period>(DEFAULT_PERIOD);
  const history = useRemote(["history", period * 2], () => reads.healthHistory(period * 2), toHistory, [period, language]);
  const trends = useRemote(["trends", period], () => reads.analyticsTrends(period), toTrends, [period, language]);

  // A radio group: one Tab stop, the arrow keys choose the previous or next
  // period (wrapping round) and take the focus with them.
  const movePeriod = (e: KeyboardEvent) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (step === undefined) return;
    e.preventDefault();
    const next = PERIODS[(PERIODS.indexOf(period) + step + PERIODS.length) % PERIODS.length];
    setPeriod(next);
    const group = e.currentTarget as HTMLElement;
    group.querySelectorAll<HTMLButtonElement>("[role=radio]")[PERIODS.indexOf(next)]?.focus();
  };

  let body: ComponentChildren;
  if (history.state === "loading") body = <p class="card muted">{t("stats.loading")}</p>;
  else if (history.state === "failed") body = <p class="card empty-note">{t("stats.loadFailed")}</p>;
  else if (history.data.length === 0) body = <p class="card empty-note">{t("stats.empty")}</p>;
  else {
    body = (
      <StatsBody
        history={history.data}
        period={period}
        language={language}
        trendInsights={trends.state === "ready" ? trends.data.insights : []}
      />
    );
  }

  return (
    <section class="stats-tab" aria-labelledby="stats-title">
      <header class="view-header">
        <h1 id="stats-title">{t("nav.stats")}</h1>
        <div class="periods" role="radiogroup" aria-label={t("stats.periods")} onKeyDown={movePeriod}>
          {PERIODS.map((p) => (
            <button
              key={p}
              type="button"
              role="radio"
              aria-checked={p === period}
              tabIndex={p === period ? 0 : -1}
              class={`period${p === period ? " active" : ""}`}
              onClick={() => setPeriod(p)}
            >
              {t("stats.period", { days: p })}
            </button>
          ))}
        </div>
        <ExportControl reads={reads} />
      </header>
      {body}
    </section>
  );
}

function StatsBody({ history, period, language, trendInsights }: { history: HealthHistoryEntry[]; period: Period; language: string; trendInsights: string[] }) {
  const t = useT();
  const split = splitPeriods(history, period);
  const days = split.current;
  const good = goodDays(days);
  const run = streak(history, localDate(new Date()));
  const eyeRate = habitRate(days, "eyes");
  const chartDays = [...days].reverse();
  const dense = chartDays.length > 14;
  const labelEvery = Math.ceil(chartDays.length / 10);
  const insights = buildInsights(split, trendInsights);
  const suggestions = buildSuggestions(split, run);
  return (
    <>
      <div class="tiles">
        <Tile label={t("stats.tiles.goodDays")} hint={t("stats.tiles.goodDaysHint")} highlight={goodDaysHighlighted(good, days.length)}>
          {t("stats.tiles.goodDaysValue", { good, total: days.length })}
        </Tile>
        <Tile label={t("stats.tiles.streak")} hint={t("stats.tiles.streakHint")} highlight={run >= STREAK_HIGHLIGHT}>
          {t("stats.tiles.streakValue", { count: run })}
        </Tile>
        <Tile label={t("stats.tiles.eyeRate")} hint={t("stats.tiles.eyeRateHint")}>
          {eyeRate === null ? t("stats.habits.noData") : `${eyeRate}%`}
        </Tile>
        <Tile label={t("stats.tiles.healthyHours")} hint={t("stats.tiles.healthyHoursHint")}>
          {t("stats.tiles.hoursValue", { hours: healthyHours(days) })}
        </Tile>
      </div>

      <section class="card chart-card">
        <h2 class="card-title">
          {t("stats.chart.title")}
          <span class="legend" aria-hidden="true">
            <span class="legend-item"><span class="legend-dot tone-green" />{t("stats.chart.high")}</span>
            <span class="legend-item"><span class="legend-dot tone-amber" />{t("stats.chart.mid")}</span>
            <span class="legend-item"><span class="legend-dot tone-red" />{t("stats.chart.low")}</span>
          </span>
        </h2>
        <BarChart
          label={t("stats.chart.label")}
          bars={chartDays.map((d, i) => ({
            key: d.date,
            value: d.score,
            label: !dense || (chartDays.length - 1 - i) % labelEvery === 0 ? monthDay(d.date, language) : "",
            tone: barTone(d.score),
            tooltip: t("stats.chart.tooltip", { date: longDate(d.date, language), score: d.score }),
          }))}
          max={100}
          ticks={[0, 25, 50, 75, 100]}
          showValues={!dense}
          height={130}
        />
      </section>

      <div class="stats-columns">
        <section class="card habits-card">
          <h2 class="card-title">{t("stats.habits.title")}</h2>
          <table class="habits">
            <thead>
              <tr>
                <th scope="col">{t("stats.habits.habit")}</th>
                <th scope="col">{t("stats.habits.now")}</th>
                <th scope="col">{t("stats.habits.previous")}</th>
              </tr>
            </thead>
            <tbody>
              {habitRows(split).map((row) => (
                <tr key={row.id} data-habit={row.id}>
                  <th scope="row">
                    <span class="habit-name">{t(`stats.habits.${row.id}`)}</span>
                    <span class="habit-target muted small">{t(`stats.habits.target.${row.id}`)}</span>
                  </th>
                  <td>
                    <HabitValue value={row.now} />
                  </td>
                  <td class="muted">{row.previous === null ? t("stats.habits.noData") : `${row.previous}%`}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
        <div class="stats-notes">
          <section class="card">
            <h2 class="card-title">{t("stats.insights.title")}</h2>
            {insights.length > 0 ? (
              <ul class="insight-list">
                {insights.map((i, n) => (
                  <li key={n}>{insightText(t, i)}</li>
                ))}
              </ul>
            ) : (
              <p class="empty-note">{t("stats.insights.none")}</p>
            )}
          </section>
          <section class="card">
            <h2 class="card-title">{t("stats.suggestions.title")}</h2>
            {suggestions.length > 0 ? (
              <ul class="insight-list suggestions">
                {suggestions.map((s, n) => (
                  <li key={n}>{suggestionText(t, s)}</li>
                ))}
              </ul>
            ) : (
              <p class="empty-note">{t("stats.suggestions.none")}</p>
            )}
          </section>
        </div>
      </div>
    </>
  );
}

// Every stored day as a CSV or JSON file, written by the main program.
function ExportControl({ reads }: { reads: HealthReads }) {
  const t = useT();
  const [format, setFormat] = useState<ExportFormat>("csv");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const run = async () => {
    setBusy(true);
    setFailed(false);
    try {
      const file = toHistoryFile(await reads.exportHistory(format));
      if (file === null) throw new Error("not a file");
      downloadFile(file);
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div class="export">
      <select aria-label={t("stats.export.format")} value={format} onChange={(e) => setFormat((e.currentTarget as HTMLSelectElement).value as ExportFormat)}>
        {EXPORT_FORMATS.map((f) => (
          <option key={f} value={f}>
            {f.toUpperCase()}
          </option>
        ))}
      </select>
      <button type="button" class="btn ghost small" disabled={busy} onClick={run} title={t("stats.export.hint")}>
        {t("stats.export.button")}
      </button>
      {failed && (
        <span role="alert" class="export-failed small">
          {t("stats.export.failed")}
        </span>
      )}
    </div>
  );
}

function Tile({ label, hint, highlight = false, children }: { label: string; hint: string; highlight?: boolean; children: ComponentChildren }) {
  return (
    <div class={`card tile${highlight ? " highlight" : ""}`}>
      <span class="tile-label">{label}</span>
      <span class="tile-value">{children}</span>
      <span class="tile-hint muted small">{hint}</span>
    </div>
  );
}

function HabitValue({ value }: { value: number | null }) {
  const t = useT();
  if (value === null) return <span class="muted">{t("stats.habits.noData")}</span>;
  const tone = value >= 70 ? "green" : value >= 40 ? "amber" : "red";
  return (
    <span class="habit-value">
      <span class="habit-bar" aria-hidden="true">
        <span class={`bar-fill tone-${tone}`} style={{ width: `${value}%` }} />
      </span>
      <span class={`tone-text-${tone}`}>{value}%</span>
    </span>
  );
}

function insightText(t: Translate, i: Insight): string {
  switch (i.kind) {
    case "text":
      return i.text;
    case "improving":
    case "declining":
      return t(`stats.insights.${i.kind}`, { delta: i.delta });
    case "weakHabit":
      return t("stats.insights.weakHabit", { habit: t(`stats.habits.${i.habit}`), rate: i.rate });
    case "goodDays":
      return t("stats.insights.goodDays", { count: i.count, total: i.total });
    case "acceptanceGood":
    case "acceptanceLow":
      return t(`stats.insights.${i.kind}`, { rate: i.rate });
  }
}

function suggestionText(t: Translate, s: Suggestion): string {
  return s.kind === "habit" ? t(`stats.suggestions.${s.habit}`, { rate: s.rate }) : t("stats.suggestions.keepStreak", { count: s.days });
}
