import { useT } from "../../i18n/context";
import { ROLES } from "../../profile-options";
import { StepHeading, type StepProps } from "./step";

// Step 2: the role; choosing one moves on by itself (`onChoose`).
export function RoleStep({ draft, headingRef, onChoose }: Pick<StepProps, "draft" | "headingRef"> & { onChoose: (role: string) => void }) {
  const t = useT();
  return (
    <div class="ob-step">
      <StepHeading headingRef={headingRef} text="onboarding.role.title" />
      <p class="ob-subtitle">{t("onboarding.role.subtitle")}</p>
      <div class="option-grid" role="group" aria-label={t("onboarding.role.title")}>
        {ROLES.map((r) => (
          <button
            key={r}
            type="button"
            class={`option${draft.role === r ? " selected" : ""}`}
            aria-pressed={draft.role === r}
            onClick={() => onChoose(r)}
          >
            <span class="option-label">{t(`onboarding.roles.${r}.label`)}</span>
            <span class="option-hint">{t(`onboarding.roles.${r}.hint`)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
