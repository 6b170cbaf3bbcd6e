import type { RefObject } from "preact";
import { useT } from "../../i18n/context";
import { AGE_GROUPS, AGE_GROUP_LABELS, NAME_MAX_LENGTH } from "../../profile-options";
import { limitName, nameStepReady } from "../logic";
import { StepForm, StepHeading, type StepProps } from "./step";

// Step 1: the name (its field takes the focus) and the age group.
export function NameStep({ draft, update, onNext, headingRef, nameRef }: StepProps & { nameRef: RefObject<HTMLInputElement> }) {
  const t = useT();
  const ready = nameStepReady(draft);
  return (
    <StepForm ready={ready} onNext={onNext}>
      <StepHeading headingRef={headingRef} text="onboarding.name.title" />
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
    </StepForm>
  );
}
