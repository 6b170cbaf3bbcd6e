import "./onboarding.css";
import { useEffect, useRef, useState } from "preact/hooks";
import logoUrl from "../assets/logo.svg";
import { ChevronLeftIcon } from "../components/icons";
import { useT } from "../i18n/context";
import { normalizeLanguage } from "../i18n";
import { LANGUAGES, PRODUCT_NAME, type OnboardingRecord } from "../model";
import { LANGUAGE_NAMES } from "../profile-options";
import { COUNTED_STEPS, LAST_STEP, ROLE_ADVANCE_MS, draftFrom, recordOf, type Draft } from "./logic";
import { DoneStep } from "./steps/DoneStep";
import { GoalsStep } from "./steps/GoalsStep";
import { HoursStep } from "./steps/HoursStep";
import { NameStep } from "./steps/NameStep";
import { RoleStep } from "./steps/RoleStep";
import { WelcomeStep } from "./steps/WelcomeStep";
import { StorageNoticeBanner } from "../components/StorageNoticeBanner";
import type { StorageNotice } from "../store";

interface Props {
  language: string;
  known: OnboardingRecord | null;
  onLanguage: (language: string) => void;
  onComplete: (record: OnboardingRecord) => void;
  // Shown above the steps while changes are not being saved.
  storageNotice?: StorageNotice | null;
}

// The first start: welcome, name and age, role, goals, work hours, done.
export function Onboarding({ language, known, onLanguage, onComplete, storageNotice = null }: Props) {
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

  const steps = { draft, update, headingRef, onNext: () => go(step + 1) };
  let body;
  switch (step) {
    case 0:
      body = <WelcomeStep onNext={steps.onNext} headingRef={headingRef} startRef={startRef} />;
      break;
    case 1:
      body = <NameStep {...steps} nameRef={nameRef} />;
      break;
    case 2:
      body = <RoleStep draft={draft} headingRef={headingRef} onChoose={chooseRole} />;
      break;
    case 3:
      body = <GoalsStep {...steps} />;
      break;
    case 4:
      body = <HoursStep {...steps} />;
      break;
    default:
      body = <DoneStep {...steps} onNext={() => onComplete(recordOf(draft))} />;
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
              onClick={() => lang !== current && onLanguage(lang)}
            >
              {/* The name read out starts with what is shown ("VI Tiếng Việt"). */}
              {LANGUAGE_NAMES[lang].short}
              <span class="sr-only"> {LANGUAGE_NAMES[lang].name}</span>
            </button>
          ))}
        </div>
      </header>
      <StorageNoticeBanner notice={storageNotice} />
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
