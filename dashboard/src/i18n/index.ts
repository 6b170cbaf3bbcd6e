// Languages and texts. Every text is looked up by a dotted key
// ("today.greeting.morning") in the current language, then in Vietnamese;
// a text that exists nowhere shows its key. Placeholders are written
// {{name}} and filled from the values passed with the key.

import i18next, { type TFunction } from "i18next";
import { LANGUAGES, type Language } from "../model";
import aboutTexts from "./locales/about";
import coreTexts from "./locales/core";
import healthTexts from "./locales/health";
import onboardingTexts from "./locales/onboarding";
import phoneTexts from "./locales/phone";
import settingsTexts from "./locales/settings";
import statsTexts from "./locales/stats";
import { assemble, type TextTables } from "./merge";

export const FALLBACK_LANGUAGE: Language = "vi-VN";

export const TEXTS: TextTables = assemble(LANGUAGES, [
  coreTexts,
  onboardingTexts,
  settingsTexts,
  aboutTexts,
  healthTexts,
  statsTexts,
  phoneTexts,
]);

const ALIASES: Record<string, Language> = {
  vi: "vi-VN",
  "vi-vn": "vi-VN",
  en: "en-US",
  "en-us": "en-US",
  ja: "ja-JP",
  "ja-jp": "ja-JP",
  ko: "ko-KR",
  "ko-kr": "ko-KR",
  zh: "zh-CN",
  "zh-cn": "zh-CN",
  es: "es-ES",
  "es-es": "es-ES",
};

// Maps any language code to one of the six supported tags; anything unknown
// (and an empty code) becomes Vietnamese.
export function normalizeLanguage(code: unknown): Language {
  if (typeof code !== "string") return FALLBACK_LANGUAGE;
  return ALIASES[code.trim().toLowerCase()] ?? FALLBACK_LANGUAGE;
}

const instance = i18next.createInstance();
void instance.init({
  resources: Object.fromEntries(
    LANGUAGES.map((lang) => [lang, { translation: TEXTS[lang] }]),
  ),
  lng: FALLBACK_LANGUAGE,
  fallbackLng: FALLBACK_LANGUAGE,
  supportedLngs: [...LANGUAGES],
  load: "currentOnly",
  initAsync: false,
  keySeparator: ".",
  nsSeparator: false,
  returnNull: false,
  returnEmptyString: false,
  interpolation: { escapeValue: false },
});

export type Translate = TFunction;

// A translator bound to one language; it never depends on a global
// "current language", so two views can never disagree.
export function translator(language: string): Translate {
  return instance.getFixedT(normalizeLanguage(language));
}

// The user's name, or the language's word for "you" when there is none.
export function displayName(t: Translate, name: string | null | undefined): string {
  const trimmed = (name ?? "").trim();
  return trimmed !== "" ? trimmed : t("app.pronoun");
}

// Minutes written as minutes only, whole hours, or hours and minutes.
export function formatDuration(t: Translate, minutes: number): string {
  const total = Math.max(0, Math.round(Number.isFinite(minutes) ? minutes : 0));
  const hours = Math.floor(total / 60);
  const rest = total % 60;
  if (hours === 0) return t("app.duration.minutes", { count: rest });
  if (rest === 0) return t("app.duration.hours", { count: hours });
  return t("app.duration.hoursMinutes", {
    hours: t("app.duration.hours", { count: hours }),
    minutes: t("app.duration.minutes", { count: rest }),
  });
}
