import "./settings-about.css";
import { useEffect, useRef, useState } from "preact/hooks";
import { PhoneSection } from "../components/PhoneSection";
import { SwitchRow } from "../components/Switch";
import { useT } from "../i18n/context";
import { normalizeLanguage } from "../i18n";
import { LANGUAGES, type AppSettings, type OnboardingRecord, type Theme } from "../model";
import { AGE_GROUPS, AGE_GROUP_LABELS, LANGUAGE_NAMES, NAME_MAX_LENGTH, ROLES } from "../profile-options";
import { limitName } from "../onboarding/logic";
import { saveFailure, testNotificationFailure } from "../program-errors";
import type { PhoneLink } from "../store";

// How long the save button reads "saved".
export const SAVED_MS = 2_000;

const THEMES: Theme[] = ["light", "dark", "system"];
const MODULES = [
  ["sitting", "sittingEnabled"],
  ["eye", "eyeEnabled"],
  ["water", "waterEnabled"],
  ["stress", "stressEnabled"],
  ["morning", "morningEnabled"],
] as const;

interface Props {
  settings: AppSettings;
  theme: Theme;
  profile: OnboardingRecord | null;
  error: string;
  onChange: (patch: Partial<AppSettings>) => void;
  onTheme: (theme: Theme) => void;
  onSaveProfile: (name: string, ageGroup: string, role: string) => Promise<void>;
  onTestNotification: () => Promise<void>;
  phone: PhoneLink;
}

function ProfileCard({ profile, onSave }: { profile: OnboardingRecord | null; onSave: Props["onSaveProfile"] }) {
  const t = useT();
  const [name, setName] = useState(profile?.name ?? "");
  const [ageGroup, setAgeGroup] = useState(profile?.ageGroup ?? "");
  const [role, setRole] = useState(profile?.role ?? "");
  const [state, setState] = useState<{ phase: "idle" | "saving" | "saved"; error: string }>({ phase: "idle", error: "" });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const canSave = role !== "" && state.phase !== "saving";
  const save = async (e: Event) => {
    e.preventDefault();
    if (!canSave) return;
    setState({ phase: "saving", error: "" });
    try {
      await onSave(name, ageGroup, role);
      setState({ phase: "saved", error: "" });
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setState((s) => (s.phase === "saved" ? { phase: "idle", error: "" } : s)), SAVED_MS);
    } catch (err) {
      // The program's reason goes to the log; the user reads a sentence.
      console.warn("SetUserProfile failed:", err);
      setState({ phase: "idle", error: err instanceof Error ? err.message : String(err) });
    }
  };

  return (
    <form class="card settings-card" onSubmit={save} aria-labelledby="settings-profile">
      <h2 id="settings-profile" class="card-title">
        {t("settings.profile.title")}
      </h2>
      <label class="field">
        <span class="field-label">{t("settings.profile.name")}</span>
        <input
          class="input"
          type="text"
          value={name}
          onInput={(e) => {
            const el = e.currentTarget;
            const limited = limitName(el.value);
            if (limited !== el.value) el.value = limited;
            setName(limited);
          }}
          maxLength={NAME_MAX_LENGTH * 2}
        />
      </label>
      <fieldset class="field">
        <legend class="field-label">{t("settings.profile.ageGroup")}</legend>
        <div class="chips">
          {AGE_GROUPS.map((g) => (
            <button key={g} type="button" class={`chip${ageGroup === g ? " selected" : ""}`} aria-pressed={ageGroup === g} onClick={() => setAgeGroup(g)}>
              {AGE_GROUP_LABELS[g]}
            </button>
          ))}
        </div>
      </fieldset>
      <fieldset class="field">
        <legend class="field-label">{t("settings.profile.role")}</legend>
        <div class="chips">
          {ROLES.map((r) => (
            <button key={r} type="button" class={`chip${role === r ? " selected" : ""}`} aria-pressed={role === r} onClick={() => setRole(r)}>
              {t(`onboarding.roles.${r}.label`)}
            </button>
          ))}
        </div>
      </fieldset>
      <div class="settings-actions">
        <button type="submit" class={`btn small ${state.phase === "saved" ? "ghost saved" : "primary"}`} disabled={!canSave}>
          {state.phase === "saved" ? t("settings.profile.saved") : t("settings.profile.save")}
        </button>
        {role === "" && <span class="muted small">{t("settings.profile.chooseRole")}</span>}
      </div>
      {state.error && (
        <p class="field-error" role="alert">
          {t("settings.profile.failed", { error: t(`settings.saveReasons.${saveFailure(state.error)}`) })}
        </p>
      )}
    </form>
  );
}

export function SettingsTab({ settings, theme, profile, error, onChange, onTheme, onSaveProfile, onTestNotification, phone }: Props) {
  const t = useT();
  const language = normalizeLanguage(settings.language);
  const [test, setTest] = useState<{ phase: "idle" | "sending" | "sent" | "failed"; error: string }>({ phase: "idle", error: "" });

  const sendTest = async () => {
    setTest({ phase: "sending", error: "" });
    try {
      await onTestNotification();
      setTest({ phase: "sent", error: "" });
    } catch (err) {
      // The program's reason goes to the log; the user reads a sentence.
      console.warn("TriggerTestNotification failed:", err);
      setTest({ phase: "failed", error: err instanceof Error ? err.message : String(err) });
    }
  };

  return (
    <section class="settings" aria-labelledby="settings-title">
      <h1 id="settings-title" class="page-title">
        {t("settings.title")}
      </h1>
      {error && (
        <p class="settings-error" role="alert">
          {t("settings.saveFailed", { error: t(`settings.saveReasons.${saveFailure(error)}`) })}
        </p>
      )}
      <ProfileCard key={profile ? "known" : "none"} profile={profile} onSave={onSaveProfile} />

      <div class="card settings-card" role="group" aria-labelledby="settings-language">
        <h2 id="settings-language" class="card-title">
          {t("settings.language.title")}
        </h2>
        <div class="chips">
          {LANGUAGES.map((lang) => (
            <button
              key={lang}
              type="button"
              lang={lang}
              class={`chip${lang === language ? " selected" : ""}`}
              aria-pressed={lang === language}
              onClick={() => lang !== language && onChange({ language: lang })}
            >
              {LANGUAGE_NAMES[lang].name}
            </button>
          ))}
        </div>
      </div>

      <div class="card settings-card" role="group" aria-labelledby="settings-appearance">
        <h2 id="settings-appearance" class="card-title">
          {t("settings.appearance.title")}
        </h2>
        <div class="chips">
          {THEMES.map((th) => (
            <button key={th} type="button" class={`chip${th === theme ? " selected" : ""}`} aria-pressed={th === theme} onClick={() => onTheme(th)}>
              {t(`settings.appearance.${th}`)}
            </button>
          ))}
        </div>
      </div>

      <div class="card settings-card" role="group" aria-labelledby="settings-modules">
        <h2 id="settings-modules" class="card-title">
          {t("settings.modules.title")}
        </h2>
        {MODULES.map(([id, key]) => (
          <SwitchRow
            key={id}
            label={t(`settings.modules.${id}`)}
            hint={t(`settings.moduleHints.${id}`)}
            checked={settings[key]}
            onChange={(on) => onChange({ [key]: on })}
          />
        ))}
      </div>

      <div class="card settings-card" role="group" aria-labelledby="settings-notifications">
        <h2 id="settings-notifications" class="card-title">
          {t("settings.notifications.title")}
        </h2>
        <SwitchRow
          label={t("settings.notifications.popups")}
          hint={t("settings.notifications.popupsHint")}
          checked={settings.notificationsEnabled}
          onChange={(on) => onChange({ notificationsEnabled: on })}
        />
        <SwitchRow
          label={t("settings.notifications.sound")}
          hint={t("settings.notifications.soundHint")}
          checked={settings.soundEnabled}
          onChange={(on) => onChange({ soundEnabled: on })}
        />
        <div class="settings-actions">
          <button type="button" class="btn ghost small" disabled={test.phase === "sending"} onClick={() => void sendTest()}>
            {t("settings.notifications.test")}
          </button>
          <span class={`small ${test.phase === "failed" ? "text-error" : "muted"}`} role="status">
            {test.phase === "sent" && t("settings.notifications.testSent")}
            {test.phase === "failed" && t(`settings.notifications.testReasons.${testNotificationFailure(test.error)}`)}
          </span>
        </div>
      </div>

      <div class="card settings-card" role="group" aria-labelledby="settings-system">
        <h2 id="settings-system" class="card-title">
          {t("settings.system.title")}
        </h2>
        <SwitchRow
          label={t("settings.system.startup")}
          hint={t("settings.system.startupHint")}
          checked={settings.startupEnabled}
          onChange={(on) => onChange({ startupEnabled: on })}
        />
      </div>

      <PhoneSection phone={phone} language={language} />
    </section>
  );
}
