// The Settings tab's "Phone" section: cloud sync status, pairing a phone by
// QR code (with a countdown and the paired result as it happens), the paired
// phones with remove, linking the account and turning sync off. Shown only
// when the program has a cloud key configured.

import { useCallback, useEffect, useState } from "preact/hooks";
import { useT } from "../i18n/context";
import type { PairedDevice, Pairing, SyncStatus } from "../model";
import type { PhoneLink } from "../store";
import { phoneErrorKind, type PhoneErrorKind } from "./phone-errors";

interface Props {
  phone: PhoneLink;
  language: string;
}


export function PhoneSection({ phone, language }: Props) {
  const t = useT();
  const [status, setStatus] = useState<SyncStatus | null>(null);
  const [devices, setDevices] = useState<PairedDevice[]>([]);
  const [pairing, setPairing] = useState<Pairing | null>(null);
  const [left, setLeft] = useState(0);
  const [paired, setPaired] = useState<string | null>(null);
  const [token, setToken] = useState("");
  const [error, setError] = useState<PhoneErrorKind | null>(null);
  const [busy, setBusy] = useState(false);

  // The program's own text goes to the log; the user reads a sentence.
  const fail = (err: unknown) => {
    console.warn("phone:", err);
    setError(phoneErrorKind(err));
  };

  const refresh = useCallback(async () => {
    try {
      const s = await phone.syncStatus();
      setStatus(s);
      if (s?.configured) setDevices((await phone.pairedDevices()) ?? []);
    } catch (err) {
      fail(err);
    }
  }, [phone]);

  useEffect(() => {
    void refresh();
    return phone.onDevicePaired((platform) => {
      setPairing(null);
      setPaired(platform);
      void refresh();
    });
  }, [phone, refresh]);

  // The pairing code's countdown, one step a second.
  useEffect(() => {
    if (!pairing) return;
    setLeft(pairing.expiresIn);
    const started = Date.now();
    const timer = setInterval(() => {
      const rest = Math.max(0, pairing.expiresIn - Math.floor((Date.now() - started) / 1000));
      setLeft(rest);
      if (rest === 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [pairing]);

  const run = async (fn: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await fn();
    } catch (err) {
      fail(err);
    } finally {
      setBusy(false);
    }
  };

  if (!status?.configured) return null;

  const startPairing = () =>
    run(async () => {
      setPaired(null);
      setPairing(await phone.startPairing());
    });
  const link = () =>
    run(async () => {
      await phone.linkAccount(token.trim());
      setToken("");
      await refresh();
    });
  const disable = () =>
    run(async () => {
      await phone.disableSync();
      setPairing(null);
      await refresh();
    });
  const remove = (id: string) =>
    run(async () => {
      await phone.unpairDevice(id);
      await refresh();
    });

  return (
    <section class="card settings-card phone-section" aria-labelledby="phone-title">
      <h2 id="phone-title" class="card-title">
        {t("phone.title")}
      </h2>
      {error && (
        <p class="field-error" role="alert">
          {t(`phone.errors.${error}`)}
        </p>
      )}
      {!status.enabled ? (
        <div class="phone-link">
          <p class="muted">{t("phone.notLinked")}</p>
          <label class="field">
            <span class="field-label">{t("phone.tokenLabel")}</span>
            <input
              class="input"
              type="password"
              autocomplete="off"
              value={token}
              onInput={(e) => setToken((e.target as HTMLInputElement).value)}
            />
          </label>
          <div class="settings-actions">
            <button type="button" class="btn primary small" disabled={busy || !token.trim()} onClick={link}>
              {t("phone.link")}
            </button>
          </div>
        </div>
      ) : (
        <>
          <p class="muted">{t("phone.linked", { uid: status.firebaseUID })}</p>
          <dl class="phone-status">
            <div>
              <dt>{t("phone.lastSync")}</dt>
              <dd>{status.lastSync ? new Date(status.lastSync).toLocaleString(language) : t("phone.never")}</dd>
            </div>
            {status.lastErrorAt && (
              <div>
                <dt>{t("phone.lastError")}</dt>
                <dd data-testid="phone-last-error">
                  {new Date(status.lastErrorAt).toLocaleString(language)}
                  {status.lastError ? ` — ${t("phone.stillFailing")}` : ""}
                </dd>
              </div>
            )}
            <div>
              <dt>{t("phone.queued")}</dt>
              <dd data-testid="phone-queued">{status.queuedItems}</dd>
            </div>
            <div>
              <dt>{t("phone.phoneActive")}</dt>
              <dd>{status.mobileActive ? t("phone.yes") : t("phone.no")}</dd>
            </div>
          </dl>

          <div class="settings-actions">
            <button type="button" class="btn primary small" disabled={busy} onClick={startPairing}>
              {t("phone.pair")}
            </button>
          </div>
          {pairing && (
            <div class="phone-pairing">
              <img
                src={`data:image/png;base64,${pairing.qrBase64}`}
                width={256}
                height={256}
                alt={t("phone.qrAlt")}
              />
              <p>{t("phone.scan")}</p>
              <p class="muted small" aria-live="polite">
                {left > 0 ? t("phone.expiresIn", { seconds: left }) : t("phone.expired")}
              </p>
            </div>
          )}
          {paired !== null && (
            <p class="phone-paired" role="status">
              {t("phone.paired", { platform: paired })}
            </p>
          )}

          <h3 class="phone-subtitle">{t("phone.devices")}</h3>
          {devices.length === 0 ? (
            <p class="muted">{t("phone.noDevices")}</p>
          ) : (
            <ul class="phone-devices">
              {devices.map((d) => (
                <li key={d.deviceId}>
                  <span class="phone-device">
                    {d.displayName || d.deviceId} · {d.platform}
                    {d.pairedAt &&
                      ` · ${t("phone.pairedAt", { date: new Date(d.pairedAt).toLocaleDateString(language) })}`}
                  </span>
                  <button type="button" class="btn ghost small" disabled={busy} onClick={() => remove(d.deviceId)}>
                    {t("phone.remove")}
                  </button>
                </li>
              ))}
            </ul>
          )}

          <div class="settings-actions">
            <button type="button" class="btn ghost small phone-disable" disabled={busy} onClick={disable}>
              {t("phone.disable")}
            </button>
          </div>
        </>
      )}
    </section>
  );
}
