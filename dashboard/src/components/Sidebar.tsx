import logoUrl from "../assets/logo.svg";
import { displayName } from "../i18n";
import { useT } from "../i18n/context";
import { PRODUCT_NAME, TABS, VERSION_LABEL, type Tab } from "../model";
import { ChartIcon, GearIcon, HeartIcon, InfoIcon, SunIcon, UserIcon } from "./icons";

const TAB_ICONS: Record<Tab, () => preact.JSX.Element> = {
  today: () => <SunIcon />,
  health: () => <HeartIcon />,
  stats: () => <ChartIcon />,
  settings: () => <GearIcon />,
  about: () => <InfoIcon />,
};

export function Sidebar({ tab, name, onSelect }: { tab: Tab; name: string; onSelect: (tab: Tab) => void }) {
  const t = useT();
  const shown = displayName(t, name);
  const initial = name.trim() ? Array.from(name.trim())[0].toLocaleUpperCase() : "";
  return (
    <aside class="sidebar">
      <div class="brand">
        <img class="brand-logo" src={logoUrl} alt="" width={40} height={40} />
        <div class="brand-text">
          <div class="brand-name">{PRODUCT_NAME}</div>
          <div class="brand-tagline">{t("app.tagline")}</div>
        </div>
      </div>
      <nav class="tabs" aria-label={t("nav.label")}>
        {TABS.map((id) => (
          <button
            key={id}
            type="button"
            class={`tab${id === tab ? " active" : ""}`}
            aria-current={id === tab ? "page" : undefined}
            onClick={() => onSelect(id)}
          >
            {TAB_ICONS[id]()}
            <span>{t(`nav.${id}`)}</span>
          </button>
        ))}
      </nav>
      <div class="user">
        <div class="avatar" aria-hidden="true">
          {initial || <UserIcon size={18} />}
        </div>
        <div class="user-text">
          <div class="user-name" title={shown}>
            {shown}
          </div>
          <div class="user-version">{t("app.versionLabel", { version: VERSION_LABEL })}</div>
        </div>
      </div>
    </aside>
  );
}
