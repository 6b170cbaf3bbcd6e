import "./settings-about.css";
import logoUrl from "../assets/logo.svg";
import { SUPPORT_EMAIL, WEBSITE_URL } from "../build-settings";
import { GlobeIcon, MailIcon } from "../components/icons";
import { useT } from "../i18n/context";
import { PRODUCT_NAME, PUBLISHER, VERSION_LABEL } from "../model";

// The one platform this build runs on.
export const PLATFORM_LABEL = "Linux";

interface Props {
  onOpen: (url: string) => void;
}

export function AboutTab({ onOpen }: Props) {
  const t = useT();
  const values = { productName: PRODUCT_NAME };
  const site = WEBSITE_URL.replace(/^https?:\/\//, "").replace(/\/$/, "");
  return (
    <section class="about" aria-labelledby="about-title">
      <div class="card about-hero">
        <img class="about-logo" src={logoUrl} alt="" width={64} height={64} />
        <div class="about-id">
          <h1 id="about-title">{PRODUCT_NAME}</h1>
          <p class="muted">{t("app.tagline")}</p>
          <dl class="about-facts">
            <div>
              <dt>{t("about.version")}</dt>
              <dd>{VERSION_LABEL}</dd>
            </div>
            <div>
              <dt>{t("about.publisher")}</dt>
              <dd>{PUBLISHER}</dd>
            </div>
            <div>
              <dt>{t("about.platform")}</dt>
              <dd>{PLATFORM_LABEL}</dd>
            </div>
          </dl>
        </div>
      </div>
      <div class="card about-story">
        <h2 class="card-title">{t("about.storyTitle")}</h2>
        <p>{t("about.story.first", values)}</p>
        <p>{t("about.story.second", values)}</p>
        <p>{t("about.story.third", values)}</p>
      </div>
      <div class="card about-contact">
        <h2 class="card-title">{t("about.contactTitle")}</h2>
        <ul>
          <li>
            <MailIcon size={16} />
            <span class="muted">{t("about.support")}</span>
            {/* Plain text to copy: a mail link would take the window's page away. */}
            <span class="about-email">{SUPPORT_EMAIL}</span>
          </li>
          <li>
            <GlobeIcon size={16} />
            <span class="muted">{t("about.website")}</span>
            <a
              href={WEBSITE_URL}
              onClick={(e) => {
                e.preventDefault();
                onOpen(WEBSITE_URL);
              }}
            >
              {site}
            </a>
          </li>
        </ul>
      </div>
    </section>
  );
}
