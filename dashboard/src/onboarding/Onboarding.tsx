import "./onboarding.css";
import { useEffect, useRef, useState } from "preact/hooks";
import logoUrl from "../assets/logo.svg";
import { SwitchRow } from "../components/Switch";
import { ChevronLeftIcon, CheckIcon } from "../components/icons";
import { useT } from "../i18n/context";
import { normalizeLanguage } from "../i18n";
import { LANGUAGES, PRODUCT_NAME, type OnboardingRecord } from "../model";
import {
  AGE_GROUPS,
  AGE_GROUP_LABELS,
  GOALS,
  LANGUAGE_NAMES,
  MAX_GOALS,
  NAME_MAX_LENGTH,
  ROLES,
  WORK_PRESETS,
} from "../profile-options";
import {
  COUNTED_STEPS,
  LAST_STEP,
  ROLE_ADVANCE_MS,
  doneMessageKeys,
  draftFrom,
  goalsStepReady,
  hoursProblem,
  limitName,
  nameStepReady,
  recordOf,
  toggleGoal,
  type Draft,
} from "./logic";

interface Props {
  language: string;
  known: OnboardingRecord | null;
  onLanguage: (language: string) => void;
  onComplete: (record: OnboardingRecord) => void;
}

// The first start: welcome, name and age, role, goals, work hours, done.
export function Onboarding({ language, known, onLanguage, onComplete }: Props) {
  const t = useT();
  const [step, setStep] = useState(0);
  const [draft, setDraft] = useState<Draft>(() => draftFrom(known));
  const advanceTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const startRef = useRef<HTMLButtonElement>(null);
  const firstRender = useRef(true);
  const current = normalizeLanguage(language);

  useEffect(() => () => {
    if (advanceTimer.current) clearTimeout(advanceTimer.current);
  }, []);

  // Keyboard users land on the start button, then on each new step's
  // heading (the name step focuses its field instead).
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      if (step === 0) startRef.current?.focus();
      return;
    }
    if (step === 1) nameRef.current?.focus();
    else headingRef.current?.focus();
  }, [step]);

  const update = (patch: Partial<Draft>) => setDraft((d) => ({ ...d, ...patch }));
  const go = (to: number) => setStep(Math.max(0, Math.min(LAST_STEP, to)));

  const chooseRole = (role: string) => {
    update({ role });
    if (advanceTimer.current) clearTimeout(advanceTimer.current);
    advanceTimer.current = setTimeout(() => {
      advanceTimer.current = null;
      setStep((s) => (s === 2 ? 3 : s));
    }, ROLE_ADVANCE_MS);
  };

  const submit = (ready: boolean, to: number) => (e: Event) => {
    e.preventDefault();
    if (ready) go(to);
  };

  const heading = (key: string, values?: Record<string, unknown>) => (
    <h1 ref={headingRef} tabIndex={-1} class="ob-title">
      {t(key, values)}
    </h1>
  );

  let body;
  switch (step) {
    case 0:
      body = (
        <form class="ob-step ob-welcome" onSubmit={submit(true, 1)}>
          <img class="ob-logo" src={logoUrl} alt="" width={72} height={72} />
          {heading("onboarding.welcome.title", { productName: PRODUCT_NAME })}
          <p class="ob-subtitle">{t("onboarding.welcome.subtitle")}</p>
          <ul class="ob-points">
            {["timing", "learning", "private"].map((k) => (
              <li key={k}>
                <CheckIcon size={16} />
                <span>{t(`onboarding.welcome.points.${k}`)}</span>
              </li>
            ))}
          </ul>
          <button ref={startRef} type="submit" class="btn primary ob-main-btn">
            {t("onboarding.welcome.start")}
          </button>
          <p class="ob-note">{t("onboarding.welcome.setupNote")}</p>
        </form>
      );
      break;
    case 1: {
      const ready = nameStepReady(draft);
      body = (
        <form class="ob-step" onSubmit={submit(ready, 2)}>
          {heading("onboarding.name.title")}
          <p class="ob-subtitle">{t("onboarding.name.subtitle")}</p>
          <label class="field">
            <span class="field-label">{t("onboarding.name.label")}</span>
            <input
              ref={nameRef}
              class="input"
              type="text"
              value={draft.name}
              maxLength={NAME_MAX_LENGTH * 2}
              placeholder={t("onboarding.name.placeholder")}
              autoComplete="given-name"
              onInput={(e) => {
                const el = e.currentTarget;
                const limited = limitName(el.value);
                if (limited !== el.value) el.value = limited;
                update({ name: limited });
              }}
            />
            <span class="field-count" aria-hidden="true">
              {Array.from(draft.name).length}/{NAME_MAX_LENGTH}
            </span>
          </label>
          <fieldset class="field">
            <legend class="field-label">{t("onboarding.name.ageLabel")}</legend>
            <div class="chips">
              {AGE_GROUPS.map((g) => (
                <button
                  key={g}
                  type="button"
                  class={`chip${draft.ageGroup === g ? " selected" : ""}`}
                  aria-pressed={draft.ageGroup === g}
                  onClick={() => update({ ageGroup: g })}
                >
                  {AGE_GROUP_LABELS[g]}
                </button>
              ))}
            </div>
          </fieldset>
          <div class="ob-actions">
            <button type="submit" class="btn primary ob-main-btn" disabled={!ready}>
              {t("onboarding.next")}
            </button>
          </div>
        </form>
      );
      break;
    }
    case 2:
      body = (
        <div class="ob-step">
          {heading("onboarding.role.title")}
          <p class="ob-subtitle">{t("onboarding.role.subtitle")}</p>
          <div class="option-grid" role="group" aria-label={t("onboarding.role.title")}>
            {ROLES.map((r) => (
              <button
                key={r}
                type="button"
                class={`option${draft.role === r ? " selected" : ""}`}
                aria-pressed={draft.role === r}
                onClick={() => chooseRole(r)}
              >
                <span class="option-label">{t(`onboarding.roles.${r}.label`)}</span>
                <span class="option-hint">{t(`onboarding.roles.${r}.hint`)}</span>
              </button>
            ))}
          </div>
        </div>
      );
      break;
    case 3: {
      const ready = goalsStepReady(draft);
      const full = draft.goals.length >= MAX_GOALS;
      body = (
        <form class="ob-step" onSubmit={submit(ready, 4)}>
          {heading("onboarding.goals.title")}
          <p class="ob-subtitle">
            {t("onboarding.goals.subtitle", { max: MAX_GOALS })}{" "}
            <span class="ob-count" aria-live="polite">
              {t("onboarding.goals.count", { n: draft.goals.length, max: MAX_GOALS })}
            </span>
          </p>
          <div class="chips goals" role="group" aria-label={t("onboarding.goals.title")}>
            {GOALS.map((g) => {
              const on = draft.goals.includes(g);
              return (
                <button
                  key={g}
                  type="button"
                  class={`chip${on ? " selected" : ""}`}
                  aria-pressed={on}
                  disabled={!on && full}
                  onClick={() => update({ goals: toggleGoal(draft.goals, g) })}
                >
                  {on && <CheckIcon size={14} />}
                  {t(`onboarding.goals.items.${g}`)}
                </button>
              );
            })}
          </div>
          <div class="ob-actions">
            <button type="submit" class="btn primary ob-main-btn" disabled={!ready}>
              {t("onboarding.next")}
            </button>
          </div>
        </form>
      );
      break;
    }
    case 4: {
      const problem = hoursProblem(draft);
      body = (
        <form class="ob-step" onSubmit={submit(problem === "", 5)}>
          {heading("onboarding.hours.title")}
          <p class="ob-subtitle">{t("onboarding.hours.subtitle")}</p>
          <div class="chips hours" role="group" aria-label={t("onboarding.hours.title")}>
            {WORK_PRESETS.map((p) => {
              const on = !draft.customHours && draft.workStart === p.start && draft.workEnd === p.end;
              return (
                <button
                  key={p.start}
                  type="button"
                  class={`chip${on ? " selected" : ""}`}
                  aria-pressed={on}
                  onClick={() => update({ workStart: p.start, workEnd: p.end, customHours: false })}
                >
                  {p.start} – {p.end}
                </button>
              );
            })}
            <button
              type="button"
              class={`chip${draft.customHours ? " selected" : ""}`}
              aria-pressed={draft.customHours}
              onClick={() => update({ customHours: true })}
            >
              {t("onboarding.hours.custom")}
            </button>
          </div>
          {draft.customHours && (
            <div class="time-fields">
              <label class="field">
                <span class="field-label">{t("onboarding.hours.start")}</span>
                <input class="input" type="time" value={draft.workStart} onInput={(e) => update({ workStart: e.currentTarget.value })} />
              </label>
              <label class="field">
                <span class="field-label">{t("onboarding.hours.end")}</span>
                <input class="input" type="time" value={draft.workEnd} onInput={(e) => update({ workEnd: e.currentTarget.value })} />
              </label>
            </div>
          )}
          {problem !== "" && (
            <p class="field-error" role="alert">
              {t(`onboarding.hours.${problem}`)}
            </p>
          )}
          <div class="ob-actions">
            <button type="submit" class="btn primary ob-main-btn" disabled={problem !== ""}>
              {t("onboarding.hours.finish")}
            </button>
          </div>
        </form>
      );
      break;
    }
    default:
      body = (
        <form class="ob-step ob-done" onSubmit={(e) => { e.preventDefault(); onComplete(recordOf(draft)); }}>
          {heading("onboarding.done.title", { name: draft.name.trim() })}
          <p class="ob-subtitle">{t("onboarding.done.subtitle", { productName: PRODUCT_NAME })}</p>
          <ul class="ob-points">
            {doneMessageKeys(draft.goals, draft.role).map((key) => (
              <li key={key}>
                <CheckIcon size={16} />
                <span>{t(key)}</span>
              </li>
            ))}
          </ul>
          <div class="card ob-startup">
            <SwitchRow
              label={t("onboarding.done.startup", { productName: PRODUCT_NAME })}
              hint={t("onboarding.done.startupHint")}
              checked={draft.startupEnabled}
              onChange={(startupEnabled) => update({ startupEnabled })}
            />
          </div>
          <div class="ob-actions">
            <button type="submit" class="btn primary ob-main-btn">
              {t("onboarding.done.open")}
            </button>
          </div>
        </form>
      );
  }

  return (
    <div
      class="onboarding"
      data-step={step}
      onKeyDown={(e) => {
        const target = e.target as HTMLElement;
        if (e.key !== "Enter" || e.defaultPrevented || target.closest("button, input, a, textarea, select")) return;
        const form = (e.currentTarget as HTMLElement).querySelector<HTMLFormElement>(".ob-body form");
        if (form) {
          e.preventDefault();
          form.requestSubmit();
        }
      }}
    >
      <header class="ob-top">
        <div class="ob-brand">
          <img src={logoUrl} alt="" width={28} height={28} />
          <span>{PRODUCT_NAME}</span>
        </div>
        <div class="ob-langs" role="group" aria-label={t("onboarding.languageLabel")}>
          {LANGUAGES.map((lang) => (
            <button
              key={lang}
              type="button"
              class={`lang-btn${lang === current ? " selected" : ""}`}
              aria-pressed={lang === current}
              lang={lang}
              title={LANGUAGE_NAMES[lang].name}
              aria-label={LANGUAGE_NAMES[lang].name}
              onClick={() => lang !== current && onLanguage(lang)}
            >
              {LANGUAGE_NAMES[lang].short}
            </button>
          ))}
        </div>
      </header>
      <div class="ob-progress" aria-hidden="true">
        <div class="ob-progress-fill" style={{ width: `${(step / LAST_STEP) * 100}%` }} />
      </div>
      <div class="ob-nav">
        {step >= 1 && step <= 4 ? (
          <button type="button" class="btn ghost small ob-back" onClick={() => go(step - 1)}>
            <ChevronLeftIcon size={16} />
            {t("onboarding.back")}
          </button>
        ) : (
          <span />
        )}
        {step >= 1 && <span class="ob-counter">{t("onboarding.progress", { current: step, total: COUNTED_STEPS })}</span>}
      </div>
      <main class="ob-body">{body}</main>
    </div>
  );
}
