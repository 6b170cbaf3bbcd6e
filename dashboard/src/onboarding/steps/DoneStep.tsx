import { SwitchRow } from "../../components/Switch";
import { CheckIcon } from "../../components/icons";
import { useT } from "../../i18n/context";
import { PRODUCT_NAME } from "../../model";
import { doneMessageKeys } from "../logic";
import { StepForm, StepHeading, type StepProps } from "./step";

// Step 5: what the product will help with, launch at login, and the button
// that opens the dashboard (`onNext` finishes onboarding).
export function DoneStep({ draft, update, onNext, headingRef }: StepProps) {
  const t = useT();
  return (
    <StepForm class="ob-step ob-done" ready onNext={onNext}>
      <StepHeading headingRef={headingRef} text="onboarding.done.title" values={{ name: draft.name.trim() }} />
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
    </StepForm>
  );
}
