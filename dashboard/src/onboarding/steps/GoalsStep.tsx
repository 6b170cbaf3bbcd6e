import { CheckIcon } from "../../components/icons";
import { useT } from "../../i18n/context";
import { GOALS, MAX_GOALS } from "../../profile-options";
import { goalsStepReady, toggleGoal } from "../logic";
import { StepForm, StepHeading, type StepProps } from "./step";

// Step 3: up to three goals.
export function GoalsStep({ draft, update, onNext, headingRef }: StepProps) {
  const t = useT();
  const ready = goalsStepReady(draft);
  const full = draft.goals.length >= MAX_GOALS;
  return (
    <StepForm ready={ready} onNext={onNext}>
      <StepHeading headingRef={headingRef} text="onboarding.goals.title" />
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
    </StepForm>
  );
}
