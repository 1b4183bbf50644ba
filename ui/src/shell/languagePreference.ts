import type { i18n } from "i18next";
import { autoLanguage, startingLanguage } from "../i18n/language";
import type { Language } from "../i18n/catalogue";
import { PREF_LANG, readPreference, removePreference, writePreference } from "./preferences";

export type LanguageChoice = "auto" | Language;
export const LANGUAGE_CHOICES: readonly LanguageChoice[] = ["auto", "zh-CN", "en", "de"];

/** The language to start in; the detected system language is never stored. */
export function languageAtStart(): string {
  return startingLanguage(readPreference(PREF_LANG), navigator.languages, navigator.language);
}

/** The card to mark: the stored code (an unknown one marks none), else Auto. */
export function storedLanguageChoice(): string {
  return readPreference(PREF_LANG) ?? "auto";
}

export function chooseLanguage(i18n: i18n, choice: LanguageChoice): Promise<unknown> {
  if (choice === "auto") {
    removePreference(PREF_LANG);
    return i18n.changeLanguage(autoLanguage(navigator.language));
  }
  writePreference(PREF_LANG, choice);
  return i18n.changeLanguage(choice);
}
