import { ChartIcon, GearIcon, HeartIcon, InfoIcon } from "../components/icons";
import { useT } from "../i18n/context";
import type { Tab } from "../model";

// The tabs that have no view of their own in this version.
export type PlaceholderTabId = Exclude<Tab, "today">;

const ICONS: Record<PlaceholderTabId, () => preact.JSX.Element> = {
  health: () => <HeartIcon size={30} />,
  stats: () => <ChartIcon size={30} />,
  settings: () => <GearIcon size={30} />,
  about: () => <InfoIcon size={30} />,
};

// Says plainly that this view is not part of this version yet, what it will
// hold, and offers the way back to Today. It shows no numbers of its own.
export function PlaceholderTab({ tab, onToday }: { tab: PlaceholderTabId; onToday: () => void }) {
  const t = useT();
  const titleId = `placeholder-${tab}-title`;
  return (
    <section class="placeholder" aria-labelledby={titleId} data-placeholder={tab}>
      <div class="card placeholder-card">
        <span class="placeholder-icon">{ICONS[tab]()}</span>
        <h1 id={titleId}>{t(`nav.${tab}`)}</h1>
        <p class="placeholder-status">{t("placeholder.notYet")}</p>
        <p class="muted">{t(`placeholder.${tab}`)}</p>
        <button type="button" class="btn ghost small" onClick={onToday}>
          {t("placeholder.backToToday")}
        </button>
      </div>
    </section>
  );
}
