import { useT } from "../i18n/context";
import type { UpdateState } from "../store";
import { CloseIcon, SparkIcon } from "./icons";
import { updateFailure } from "../program-errors";

interface Props {
  update: UpdateState;
  onInstall: () => void;
  onDismiss: () => void;
}

export function UpdateBanner({ update, onInstall, onDismiss }: Props) {
  const t = useT();
  const offer = update.offer;
  // An install the helper rolled back is told in place of an offer.
  if (!offer && !update.rolledBack) return null;
  const busy = update.phase !== "idle";
  return (
    <section class="update" aria-live="polite">
      <div class="update-row">
        <span class="update-icon">
          <SparkIcon />
        </span>
        <div class="update-text">
          {!offer && <strong role="alert">{t("update.rolledBack", { version: update.rolledBack })}</strong>}
          {offer && <strong>{t("update.available", { version: offer.version })}</strong>}
          {offer && update.phase === "idle" && offer.notes && <span class="update-notes">{offer.notes}</span>}
          {update.phase === "downloading" && (
            <span class="update-notes">
              {t("update.downloading")} {update.progress}%
            </span>
          )}
          {update.phase === "installing" && (
            <span class="update-notes">
              {t("update.installing")} {t("update.installingNote")}
            </span>
          )}
        </div>
        {offer && (
          <>
            <button type="button" class="btn primary small" disabled={busy} onClick={onInstall}>
              {t("update.updateNow")}
            </button>
            <button type="button" class="btn ghost small" disabled={busy} onClick={onDismiss}>
              {t("update.later")}
            </button>
          </>
        )}
        <button type="button" class="icon-btn" disabled={busy} onClick={onDismiss} aria-label={t("update.close")}>
          <CloseIcon size={16} />
        </button>
      </div>
      {update.phase === "downloading" && (
        <div class="bar thin">
          <div class="bar-fill" style={{ width: `${update.progress}%` }} />
        </div>
      )}
      {update.error && (
        <p class="update-error" role="alert">
          {t("update.failed")}: {t(`update.reasons.${updateFailure(update.error)}`)}
        </p>
      )}
    </section>
  );
}
