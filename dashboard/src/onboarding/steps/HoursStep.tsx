import { useT } from "../../i18n/context";
import { WORK_PRESETS } from "../../profile-options";
import { HOUR_CHOICES, hoursProblem, wholeHour } from "../logic";
import { StepForm, StepHeading, type StepProps } from "./step";

// The program keeps whole hours, so a custom time is chosen from them.
function HourSelect({ value, onChange }: { value: string; onChange: (time: string) => void }) {
  return (
    <select class="input" value={wholeHour(value)} onChange={(e) => onChange(e.currentTarget.value)}>
      {HOUR_CHOICES.map((h) => (
        <option key={h} value={h}>
          {h}
        </option>
      ))}
    </select>
  );
}

// Step 4: the working hours, a preset or custom start and end.
export function HoursStep({ draft, update, onNext, headingRef }: StepProps) {
  const t = useT();
  const problem = hoursProblem(draft);
  return (
    <StepForm ready={problem === ""} onNext={onNext}>
      <StepHeading headingRef={headingRef} text="onboarding.hours.title" />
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
            <HourSelect value={draft.workStart} onChange={(workStart) => update({ workStart })} />
          </label>
          <label class="field">
            <span class="field-label">{t("onboarding.hours.end")}</span>
            <HourSelect value={draft.workEnd} onChange={(workEnd) => update({ workEnd })} />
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
    </StepForm>
  );
}
