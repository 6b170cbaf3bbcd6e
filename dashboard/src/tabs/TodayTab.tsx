import type { ComponentChildren } from "preact";
import { ChairIcon, ClockIcon, DropIcon, EyeIcon, MonitorIcon, MoonIcon, StandIcon } from "../components/icons";
import { formatDuration, type Translate } from "../i18n";
import { useT } from "../i18n/context";
import type { AppSettings, HealthStatus } from "../model";
import type { CardMark } from "../store";
import {
  eyeGuideLevel,
  greetingKey,
  metricCard,
  scoreState,
  sittingCard,
  waterRatio,
  type MetricCard,
  type SittingAction,
} from "./today-logic";

export interface TodayProps {
  status: HealthStatus;
  settings: AppSettings;
  marks: { sitting: CardMark | null; eye: CardMark | null };
  name: string;
  now?: Date;
  onDone: (type: "sitting" | "eye") => void;
  onNotDone: (type: "sitting" | "eye") => void;
  onDndOff: () => void;
}

function actionText(t: Translate, action: SittingAction): string {
  return action.kind === "walk"
    ? t("today.sitting.action.walk", { count: action.minutes })
    : t("today.sitting.action.stretch");
}

// "Good evening, Lan", or just "Good evening" when there is no name.
export function greeting(t: Translate, name: string, now: Date): string {
  const key = greetingKey(now.getHours());
  return name.trim() === "" ? t(`today.greetingNoName.${key}`) : t(`today.greeting.${key}`, { name: name.trim() });
}

function Header({ status, name, now, onDndOff }: { status: HealthStatus; name: string; now: Date; onDndOff: () => void }) {
  const t = useT();
  const badges: { key: string; count: number; icon: ComponentChildren }[] = [
    { key: "stands", count: status.standCount, icon: <StandIcon size={14} /> },
    { key: "eyeBreaks", count: status.eyeBreakCount, icon: <EyeIcon size={14} /> },
    { key: "water", count: status.waterCount, icon: <DropIcon size={14} /> },
  ];
  return (
    <header class="today-header">
      <div class="today-heading">
        <h1>{greeting(t, name, now)}</h1>
        <DndStrip status={status} onOff={onDndOff} />
        <HoldStrip status={status} />
      </div>
      <p class="muted">
        {status.totalWorkMinutes > 0
          ? t("today.workedToday", { duration: formatDuration(t, status.totalWorkMinutes) })
          : t("today.trackingNote")}
      </p>
      {badges.some((b) => b.count > 0) && (
        <ul class="badges">
          {badges
            .filter((b) => b.count > 0)
            .map((b) => (
              <li key={b.key} class={`badge badge-${b.key}`}>
                {b.icon}
                {t(`today.badges.${b.key}`, { count: b.count })}
              </li>
            ))}
        </ul>
      )}
    </header>
  );
}

function DndStrip({ status, onOff }: { status: HealthStatus; onOff: () => void }) {
  const t = useT();
  if (!status.dndActive) return null;
  return (
    <div class="dnd" role="status">
      <MoonIcon />
      <span class="dnd-text">
        <strong>{t("today.dnd.title")}</strong>
        <span>
          {status.dndIndefinite
            ? t("today.dnd.indefinite")
            : t("today.dnd.timed", { duration: formatDuration(t, status.dndMinutesLeft) })}
        </span>
      </span>
      <button type="button" class="btn small ghost" onClick={onOff}>
        {t("today.dnd.turnOff")}
      </button>
    </div>
  );
}

// Why reminders wait when the desktop, not the program, holds them.
function HoldStrip({ status }: { status: HealthStatus }) {
  const t = useT();
  const reasons = [status.desktopDnd && t("today.hold.desktopDnd"), status.inCall && t("today.hold.inCall")].filter(
    (r): r is string => typeof r === "string",
  );
  if (reasons.length === 0) return null;
  return (
    <div class="dnd hold" role="status">
      <MoonIcon />
      <span class="dnd-text">
        <strong>{t("today.hold.title")}</strong>
        <span>{reasons.join(" · ")}</span>
      </span>
    </div>
  );
}

const RING_RADIUS = 52;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

function ScoreCard({ score, workMinutes }: { score: number; workMinutes: number }) {
  const t = useT();
  const band = scoreState(score, workMinutes);
  const clamped = Math.max(0, Math.min(100, score));
  return (
    <section class={`card score-card tone-${band.tone}`}>
      <h2 class="card-title">{t("today.score.title")}</h2>
      <div class="ring">
        <svg viewBox="0 0 128 128" width="128" height="128" aria-hidden="true">
          <circle class="ring-track" cx="64" cy="64" r={RING_RADIUS} />
          <circle
            class="ring-value"
            cx="64"
            cy="64"
            r={RING_RADIUS}
            stroke-dasharray={`${(RING_LENGTH * clamped) / 100} ${RING_LENGTH}`}
            transform="rotate(-90 64 64)"
          />
        </svg>
        <div class="ring-label">
          <span class="ring-score">{Math.round(score)}</span>
          <span class="ring-max">/100</span>
        </div>
      </div>
      <span class="score-band">{t(`today.score.${band.key}`)}</span>
      {band.key === "warmingUp" && <span class="muted small score-hint">{t("today.score.warmingUpHint")}</span>}
    </section>
  );
}

function SummaryRow(props: { icon: ComponentChildren; label: string; hint?: string; value: ComponentChildren; accent?: boolean }) {
  return (
    <li class={`summary-row${props.accent ? " accent" : ""}`}>
      <span class="summary-icon">{props.icon}</span>
      <span class="summary-label">
        {props.label}
        {props.hint && <span class="summary-hint">{props.hint}</span>}
      </span>
      <span class="summary-value">{props.value}</span>
    </li>
  );
}

function SummaryCard({ status, settings }: { status: HealthStatus; settings: AppSettings }) {
  const t = useT();
  const waterFull = status.waterCount >= status.waterGoal && status.waterGoal > 0;
  const sittingDue = status.nextSittingBreakIn <= 0;
  const waterHint = !settings.waterEnabled
    ? t("today.metrics.off")
    : status.nextWaterBreakIn > 0
      ? t("today.summary.waterNext", { duration: formatDuration(t, status.nextWaterBreakIn) })
      : t("today.summary.waterNow");
  return (
    <section class="card summary-card">
      <h2 class="card-title">{t("today.summary.title")}</h2>
      <ul class="summary">
        <SummaryRow
          icon={<ClockIcon />}
          label={t("today.summary.activeWork")}
          value={formatDuration(t, status.totalWorkMinutes)}
        />
        <SummaryRow
          icon={<StandIcon />}
          label={t("today.summary.nextSitting")}
          accent={settings.sittingEnabled && sittingDue}
          value={
            !settings.sittingEnabled
              ? t("today.metrics.off")
              : sittingDue
                ? t("today.summary.breakNow")
                : t("today.summary.inDuration", { duration: formatDuration(t, status.nextSittingBreakIn) })
          }
        />
        <SummaryRow
          icon={<EyeIcon />}
          label={t("today.summary.eyeBreaks")}
          hint={
            !settings.eyeEnabled
              ? t("today.metrics.off")
              : status.nextEyeBreakIn > 0
                ? t("today.summary.eyeNext", { duration: formatDuration(t, status.nextEyeBreakIn) })
                : t("today.summary.eyeThreshold")
          }
          value={status.eyeBreakCount}
        />
        <li class="summary-row water-row">
          <span class="summary-icon">
            <DropIcon />
          </span>
          <span class="summary-label">
            {t("today.summary.water")}
            <span class="summary-hint">{waterHint}</span>
          </span>
          <span class="summary-value water-value">
            {t("today.summary.waterProgress", { count: status.waterCount, goal: status.waterGoal })}
            <span class={`bar water-bar${waterFull ? " full" : ""}`}>
              <span class="bar-fill" style={{ width: `${Math.round(waterRatio(status.waterCount, status.waterGoal) * 100)}%` }} />
            </span>
            {status.waterStreak > 1 && (
              <span class="streak">{t("today.summary.waterStreak", { count: status.waterStreak })}</span>
            )}
          </span>
        </li>
      </ul>
    </section>
  );
}

function CardButtons({ onDone, onNotDone }: { onDone: () => void; onNotDone: () => void }) {
  const t = useT();
  return (
    <div class="card-actions">
      <button type="button" class="btn primary small" onClick={onDone}>
        {t("today.actions.done")}
      </button>
      <button type="button" class="btn ghost small" onClick={onNotDone}>
        {t("today.actions.notDone")}
      </button>
    </div>
  );
}

function SittingCardView({ status, settings, mark, onDone, onNotDone }: {
  status: HealthStatus;
  settings: AppSettings;
  mark: CardMark | null;
  onDone: () => void;
  onNotDone: () => void;
}) {
  const t = useT();
  const card = sittingCard(status, mark, settings.sittingEnabled);
  let body: ComponentChildren;
  switch (card.kind) {
    case "off":
      body = <p class="muted">{t("today.sitting.off")}</p>;
      break;
    case "remindLater":
      body = <p class="muted">{t("today.sitting.remindLater")}</p>;
      break;
    case "justStarted":
      body = <p class="muted">{t("today.sitting.justStarted", { duration: formatDuration(t, card.minutesLeft) })}</p>;
      break;
    case "due":
      body = (
        <>
          <p class="due-title">{t("today.sitting.due")}</p>
          <p class="due-action">{actionText(t, card.action)}</p>
          <CardButtons onDone={onDone} onNotDone={onNotDone} />
        </>
      );
      break;
    case "progress":
      body = (
        <>
          <p class="muted">
            {card.recorded && card.minutesLeft <= 0
              ? t("today.sitting.recorded")
              : t("today.sitting.progress", { duration: formatDuration(t, card.minutesLeft) })}
          </p>
          <div class="bar">
            <div class="bar-fill" style={{ width: `${Math.round(card.ratio * 100)}%` }} />
          </div>
        </>
      );
      break;
  }
  return (
    <section class={`card sitting-card state-${card.kind}`}>
      <h2 class="card-title">
        <StandIcon />
        {t("today.sitting.title")}
      </h2>
      {body}
    </section>
  );
}

function MetricView(props: {
  kind: "sitting" | "screen";
  current: number;
  card: MetricCard;
  icon: ComponentChildren;
  guide: ComponentChildren;
}) {
  const t = useT();
  const { card } = props;
  const tone = card.kind === "running" ? card.tone : card.kind === "guide" && !card.mark ? "red" : "normal";
  return (
    <section class={`card metric-card metric-${props.kind} tone-${tone}`}>
      <h2 class="card-title">
        {props.icon}
        {t(`today.metrics.${props.kind}`)}
      </h2>
      <div class="metric-value">{formatDuration(t, props.current)}</div>
      {card.kind === "off" && <p class="muted small">{t("today.metrics.off")}</p>}
      {card.kind === "running" && (
        <>
          <div class="bar">
            <div class="bar-fill" style={{ width: `${Math.round(card.ratio * 100)}%` }} />
          </div>
          <p class="muted small">{t("today.metrics.left", { duration: formatDuration(t, card.minutesLeft) })}</p>
        </>
      )}
      {card.kind === "guide" && props.guide}
    </section>
  );
}

export function TodayTab(props: TodayProps) {
  const t = useT();
  const { status, settings, marks } = props;
  const now = props.now ?? new Date();

  const sittingMetric = metricCard(status.sittingMinutes, status.nextSittingBreakIn, marks.sitting, settings.sittingEnabled);
  const screenMetric = metricCard(status.screenMinutes, status.nextEyeBreakIn, marks.eye, settings.eyeEnabled);

  // The sitting break's own guide and buttons are on the movement card
  // beside this one.
  const sittingGuide = (
    <>
      <div class="bar">
        <div class="bar-fill" style={{ width: "100%" }} />
      </div>
      <p class="muted small">
        {marks.sitting?.kind === "done"
          ? t("today.sitting.recorded")
          : marks.sitting?.kind === "notDone"
            ? t("today.sitting.remindLater")
            : t("today.metrics.due")}
      </p>
    </>
  );

  const eyeGuide =
    marks.eye?.kind === "notDone" ? (
      <p class="muted small">{t("today.eye.remindLater")}</p>
    ) : marks.eye?.kind === "done" ? (
      <p class="muted small">{t("today.eye.recorded")}</p>
    ) : (
      <div class="eye-guide">
        <p class="guide">
          <strong>{t("today.eye.title")}</strong> {t(`today.eye.guide.${eyeGuideLevel(status.eyeStrainLevel)}`)}
        </p>
        <CardButtons onDone={() => props.onDone("eye")} onNotDone={() => props.onNotDone("eye")} />
      </div>
    );

  return (
    <div class="today">
      <Header status={status} name={props.name} now={now} onDndOff={props.onDndOff} />
      <div class="today-top">
        <ScoreCard score={status.healthScore} workMinutes={status.totalWorkMinutes} />
        <SummaryCard status={status} settings={settings} />
      </div>
      <div class="today-bottom">
        <SittingCardView
          status={status}
          settings={settings}
          mark={marks.sitting}
          onDone={() => props.onDone("sitting")}
          onNotDone={() => props.onNotDone("sitting")}
        />
        <MetricView kind="sitting" current={status.sittingMinutes} card={sittingMetric} icon={<ChairIcon />} guide={sittingGuide} />
        <MetricView kind="screen" current={status.screenMinutes} card={screenMetric} icon={<MonitorIcon />} guide={eyeGuide} />
      </div>
    </div>
  );
}
