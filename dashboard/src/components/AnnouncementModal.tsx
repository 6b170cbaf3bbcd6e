import { useEffect, useRef } from "preact/hooks";
import { useT } from "../i18n/context";
import type { Announcement } from "../model";
import { announcementTexts } from "../store";
import { trapFocus, wrapTab } from "./focus-trap";
import { CloseIcon } from "./icons";

interface Props {
  announcement: Announcement;
  language: string;
  onClose: () => void;
  onAction: () => void;
}

export function AnnouncementModal({ announcement, language, onClose, onAction }: Props) {
  const t = useT();
  const texts = announcementTexts(announcement, language);
  const closeRef = useRef<HTMLButtonElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;
  // Keyboard users start inside the dialog and stay there: Tab cycles through
  // its buttons, the page behind is inert, Escape closes it, and the focus
  // goes back where it was.
  useEffect(() => {
    const dialog = dialogRef.current;
    const release = dialog ? trapFocus(dialog) : () => {};
    closeRef.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") latestClose.current();
      else if (dialog) wrapTab(dialog, e);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      release();
    };
  }, []);
  return (
    <div class="modal-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={dialogRef} class="modal" role="dialog" aria-modal="true" aria-labelledby="announcement-title">
        <button type="button" class="icon-btn modal-close" onClick={onClose} aria-label={t("announcement.close")}>
          <CloseIcon size={16} />
        </button>
        <h2 id="announcement-title">{texts.title}</h2>
        <p>{texts.body}</p>
        <div class="modal-actions">
          <button ref={closeRef} type="button" class="btn ghost" onClick={onClose}>
            {t("announcement.close")}
          </button>
          {texts.ctaLabel && announcement.ctaUrl && (
            <button type="button" class="btn primary" onClick={onAction}>
              {texts.ctaLabel}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
