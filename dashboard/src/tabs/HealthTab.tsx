import type { ComponentChildren } from "preact";
import { ClockIcon, DropIcon, EyeIcon, StandIcon } from "../components/icons";
import { formatDuration, type Translate } from "../i18n";
import { useT } from "../i18n/context";
import type { HealthStatus } from "../model";
import { BarChart } from "./BarChart";
import { scoreState } from "./today-logic";
import { dayTone, heroKind, localTime, longDate, monthDay, nextAction, oldestFirst, type NextAction } from "./health-logic";
import {
  toHistory,
  toInsights,
  toTrends,
  type AnalyticsTrends,
  type HealthHistoryEntry,
  type HealthInsights,
  type HealthScoreComponent,
} from "./health-model";
import type { HealthReads } from "../store";
import { useRemote, type Remote } from "./remote";
import "./health-stats.css";

export const HEALTH_HISTORY_DAYS = 7;
export const HEALTH_TRENDS_DAYS = 30;

export interface HealthTabProps {
  status: HealthStatus;
  language: string;
  reads: HealthReads;
  onOpenStats: (date: string) => void;
}

// The score explained: hero, the next thing to do, today's progress, the
// breakdown, the last 7 days and the hourly patterns. Its three reads run
// when the tab opens and again whenever the score or the counts behind it
// change.
export function HealthTab({ status, language, reads, onOpenStats }: HealthTabProps) {
  const t = useT();
  const refresh = [status.healthScore, status.standCount, status.eyeBreakCount, status.totalWorkMinutes, language];
  const insights = useRemote(["insights"], () => reads.healthInsights(), toInsights, refresh);
  const history = useRemote(["history", HEALTH_HISTORY_DAYS], () => reads.healthHistory(HEALTH_HISTORY_DAYS), toHistory, refresh);
  const trends = useRemote(["trends", HEALTH_TRENDS_DAYS], () => reads.analyticsTrends(HEALTH_TRENDS_DAYS), toTrends, refresh);
  const generated = insights.state === "ready" ? localTime(insights.data.generatedAt, language) : "";

  return (
    <section class="health-tab" aria-labelledby="health-title">
      <header class="view-header">
        <h1 id="health-title">{t("nav.health")}</h1>
        {generated && <span class="muted small">{t("health.updatedAt", { time: generated })}</span>}
      </header>
      <div class="health-top">
        <Hero status={status} insights={insights} />
        <div class="health-side">
          <NextStep action={nextAction(status)} />
          <TodayProgress status={status} />
        </div>
      </div>
      <Breakdown insights={insights} />
      <Week history={history} language={language} onOpen={onOpenStats} />
      <Trends trends={trends} />
      <details class="card explain">
        <summary>{t("health.explain.title")}</summary>
        <p>{t("health.explain.intro")}</p>
        <ul>
          <li>{t("health.explain.movement")}</li>
          <li>{t("health.explain.eyes")}</li>
          <li>{t("health.explain.activity")}</li>
        </ul>
      </details>
    </section>
  );
}

function Hero({ status, insights }: { status: HealthStatus; insights: Remote<HealthInsights> }) {
  const t = useT();
  const score = Math.round(status.healthScore);
  const kind = heroKind(status.totalWorkMinutes, score);
  // The same word and colour as the Today tab's score.
  const band = scoreState(score, status.totalWorkMinutes);
  const tone = band.tone;
  const data = insights.state === "ready" ? insights.data : null;
  return (
    <section class={`card hero tone-${tone}`}>
      <div class="hero-score" role="img" aria-label={`${score}${t("health.outOf")}`}>
        <span class="hero-number">{score}</span>
        <span class="hero-max">{t("health.outOf")}</span>
      </div>
      <div class="hero-text">
        <h2>{t(`health.hero.${kind}.title`)}</h2>
        <p class="muted">{t(`health.hero.${kind}.text`)}</p>
        <span class={`pill hero-band tone-${tone}`}>{t(`today.score.${band.key}`)}</span>
        {data && data.focusTitle && (
          <div class="hero-focus">
            <p>
              <strong>{data.focusTitle}</strong>
            </p>
            {data.suggestedAction && <p>{data.suggestedAction}</p>}
          </div>
        )}
      </div>
    </section>
  );
}

const BREAK_ICONS = {
  sitting: () => <StandIcon size={18} />,
  eye: () => <EyeIcon size={18} />,
  water: () => <DropIcon size={18} />,
};

function NextStep({ action }: { action: NextAction }) {
  const t = useT();
  let body: ComponentChildren;
  if (action.kind === "due") {
    body = (
      <div class={`next-row${action.urgent ? " urgent" : ""}`}>
        {BREAK_ICONS[action.type]()}
        <span class="next-text">{t(`health.next.due.${action.type}`)}</span>
        <span class={`pill ${action.urgent ? "tone-red" : "tone-blue"}`}>{t("health.next.now")}</span>
      </div>
    );
  } else if (action.kind === "soon") {
    body = (
      <div class="next-row">
        {BREAK_ICONS[action.type]()}
        <span class="next-text">{t(`health.next.soon.${action.type}`)}</span>
        <span class="next-when">{t("health.next.inDuration", { duration: formatDuration(t, action.minutes) })}</span>
      </div>
    );
  } else {
    body = <p class="muted">{t("health.next.none")}</p>;
  }
  return (
    <section class="card next-card" data-next={action.kind === "none" ? "none" : action.type}>
      <h2 class="card-title">{t("health.next.title")}</h2>
      {body}
    </section>
  );
}

function TodayProgress({ status }: { status: HealthStatus }) {
  const t = useT();
  const items: { key: string; icon: ComponentChildren; value: string }[] = [
    { key: "stands", icon: <StandIcon size={15} />, value: String(status.standCount) },
    { key: "eyeBreaks", icon: <EyeIcon size={15} />, value: String(status.eyeBreakCount) },
    { key: "water", icon: <DropIcon size={15} />, value: t("health.progress.waterValue", { count: status.waterCount, goal: status.waterGoal }) },
    { key: "activeWork", icon: <ClockIcon size={15} />, value: formatDuration(t, status.totalWorkMinutes) },
  ];
  return (
    <section class="card progress-card">
      <h2 class="card-title">{t("health.progress.title")}</h2>
      <dl class="progress-grid">
        {items.map((item) => (
          <div key={item.key} class="progress-item">
            <dt>
              {item.icon}
              {t(`health.progress.${item.key}`)}
            </dt>
            <dd>{item.value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

function componentAmount(t: Translate, c: HealthScoreComponent): string {
  const minutes = c.id === "activity";
  if (c.target <= 0) return t("health.breakdown.baselineMet", { actual: c.actual });
  return t("health.breakdown.ofTarget", {
    actual: minutes ? formatDuration(t, c.actual) : c.actual,
    target: minutes ? formatDuration(t, c.target) : c.target,
  });
}

function componentGap(t: Translate, c: HealthScoreComponent): string {
  if (c.shortfall <= 0) return t("health.breakdown.reached");
  return c.id === "activity"
    ? t("health.breakdown.missingMinutes", { duration: formatDuration(t, c.shortfall) })
    : t("health.breakdown.missing", { count: c.shortfall });
}

const STATUS_TONE: Record<string, string> = { great: "green", building: "amber", needs_attention: "red" };

function Breakdown({ insights }: { insights: Remote<HealthInsights> }) {
  const t = useT();
  let body: ComponentChildren;
  if (insights.state === "loading") body = <p class="muted">{t("health.loading")}</p>;
  else if (insights.state === "failed" || insights.data.breakdown.components.length === 0) {
    body = <p class="empty-note">{t("health.loadFailed")}</p>;
  } else {
    const b = insights.data.breakdown;
    body = (
      <>
        {b.summaryTitle && (
          <div class="breakdown-summary">
            <strong>{b.summaryTitle}</strong>
            <p class="muted">{b.summaryMessage}</p>
          </div>
        )}
        <ul class="breakdown">
          {b.components.map((c) => {
            const tone = STATUS_TONE[c.status] ?? "blue";
            return (
              <li key={c.id} class="breakdown-row" data-component={c.id}>
                <div class="breakdown-head">
                  <span class="breakdown-label">
                    {c.label}
                    {c.id === b.needsFocusId && c.progressRatio < 1 && <span class="pill tone-amber">{t("health.breakdown.focus")}</span>}
                  </span>
                  <span class="breakdown-points">{t("health.breakdown.points", { score: c.score, max: c.maxScore })}</span>
                </div>
                <div
                  class="bar-track"
                  role="progressbar"
                  aria-label={c.label}
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={Math.round(c.progressRatio * 100)}
                >
                  <span class={`bar-fill tone-${tone}`} style={{ width: `${c.progressRatio * 100}%` }} />
                </div>
                <div class="breakdown-foot">
                  <span>{componentAmount(t, c)}</span>
                  <span class={`breakdown-gap tone-text-${tone}`}>{componentGap(t, c)}</span>
                </div>
                {c.hint && <p class="breakdown-hint muted small">{c.hint}</p>}
              </li>
            );
          })}
        </ul>
      </>
    );
  }
  return (
    <section class="card breakdown-card">
      <h2 class="card-title">{t("health.breakdown.title")}</h2>
      {body}
    </section>
  );
}

function Week({ history, language, onOpen }: { history: Remote<HealthHistoryEntry[]>; language: string; onOpen: (date: string) => void }) {
  const t = useT();
  let body: ComponentChildren;
  if (history.state === "loading") body = <p class="muted">{t("health.loading")}</p>;
  else if (history.state === "failed") body = <p class="empty-note">{t("health.loadFailed")}</p>;
  else if (history.data.length === 0) body = <p class="empty-note">{t("health.week.empty")}</p>;
  else {
    const days = oldestFirst(history.data, HEALTH_HISTORY_DAYS);
    body = (
      <div class="week">
        <BarChart
          label={t("health.week.chart")}
          bars={days.map((d) => ({
            key: d.date,
            value: d.score,
            label: monthDay(d.date, language),
            tone: dayTone(d.score),
            tooltip: t("health.week.open", { date: longDate(d.date, language), score: d.score }),
          }))}
          max={100}
          ticks={[0, 50, 100]}
          showValues
          height={110}
          onActivate={(i) => onOpen(days[i].date)}
        />
        <ul class="week-list">
          {history.data.slice(0, HEALTH_HISTORY_DAYS).map((d) => (
            <li key={d.date}>
              <button
                type="button"
                class="week-row"
                aria-describedby={`week-open-${d.date}`}
                onClick={() => onOpen(d.date)}
              >
                {/* Named by what it shows; the full date and what a click does are its description. */}
                <span id={`week-open-${d.date}`} class="sr-only">
                  {t("health.week.open", { date: longDate(d.date, language), score: d.score })}
                </span>
                <span class="week-date">{monthDay(d.date, language)}</span>
                <span class={`week-score tone-text-${dayTone(d.score)}`}>{d.score}</span>
                <span class="week-work">{d.workLabel}</span>
                <span class="week-breaks">{t("health.week.breaks", { count: d.completedBreaks })}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    );
  }
  return (
    <section class="card week-card">
      <h2 class="card-title">{t("health.week.title")}</h2>
      {body}
    </section>
  );
}

// The twelve two-hour buckets of a day, in order.
const BUCKETS = Array.from({ length: 12 }, (_, i) => {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(i * 2)}-${pad(i * 2 + 2)}`;
});

function Trends({ trends }: { trends: Remote<AnalyticsTrends> }) {
  const t = useT();
  if (trends.state !== "ready") return null;
  const data = trends.data;
  if (data.insights.length === 0 && data.totalEvents === 0) return null;
  const perBucket = BUCKETS.map((bucket) => {
    const groups = data.hourly.filter((h) => h.hourBucket === bucket);
    const shown = groups.reduce((s, h) => s + h.shownCount, 0);
    const accepted = groups.reduce((s, h) => s + h.acceptCount, 0);
    return { bucket, shown, rate: shown > 0 ? Math.min(100, Math.floor((accepted / shown) * 100)) : 0 };
  });
  const top = Math.max(1, ...perBucket.map((b) => b.shown));
  return (
    <section class="card trends-card">
      <h2 class="card-title">
        {t("health.trends.title")}
        <span class="card-title-note">{t("health.trends.dataDays", { count: data.dataDays })}</span>
      </h2>
      {data.totalEvents > 0 && (
        <BarChart
          label={t("health.trends.chart")}
          bars={perBucket.map((b) => ({
            key: b.bucket,
            value: b.shown,
            label: String(Number(b.bucket.slice(0, 2))),
            tone: "accent",
            tooltip: t("health.trends.bucket", {
              time: `${Number(b.bucket.slice(0, 2))}:00–${Number(b.bucket.slice(3))}:00`,
              shown: b.shown,
              rate: b.rate,
            }),
          }))}
          max={top}
          ticks={[0, top]}
          height={80}
        />
      )}
      {data.insights.length > 0 ? (
        <ul class="insight-list">
          {data.insights.map((text) => (
            <li key={text}>{text}</li>
          ))}
        </ul>
      ) : (
        <p class="empty-note">{t("health.trends.notEnough")}</p>
      )}
    </section>
  );
}
