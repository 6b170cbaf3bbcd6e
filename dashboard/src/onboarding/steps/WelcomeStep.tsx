import type { RefObject } from "preact";
import logoUrl from "../../assets/logo.svg";
import { CheckIcon } from "../../components/icons";
import { useT } from "../../i18n/context";
import { PRODUCT_NAME } from "../../model";
import { StepForm, StepHeading, type StepProps } from "./step";

// Step 0: what the product does, and the start button (focused on arrival).
export function WelcomeStep({ onNext, headingRef, startRef }: Pick<StepProps, "onNext" | "headingRef"> & { startRef: RefObject<HTMLButtonElement> }) {
  const t = useT();
  return (
    <StepForm class="ob-step ob-welcome" ready onNext={onNext}>
      <img class="ob-logo" src={logoUrl} alt="" width={72} height={72} />
      <StepHeading headingRef={headingRef} text="onboarding.welcome.title" values={{ productName: PRODUCT_NAME }} />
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
    </StepForm>
  );
}
