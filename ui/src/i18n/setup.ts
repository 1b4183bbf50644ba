import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { CATALOGUES, LANGUAGES } from "./catalogue";
import { FALLBACK_LANGUAGE } from "./language";

/** A ready i18next instance in `language`, wired into react-i18next for useTranslation(). */
export function createI18n(language: string): i18n {
  const instance = i18next.createInstance();
  instance.use(initReactI18next).init({
    lng: language,
    fallbackLng: FALLBACK_LANGUAGE,
    resources: Object.fromEntries(LANGUAGES.map((lang) => [lang, { translation: CATALOGUES[lang] }])),
    initAsync: false,
    nsSeparator: false,
    // Every text is shown as plain text by React, so values go in unescaped.
    interpolation: { escapeValue: false, prefix: "{{", suffix: "}}" },
    returnNull: false,
  });
  return instance;
}
