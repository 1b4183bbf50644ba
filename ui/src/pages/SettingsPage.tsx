import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DEFAULT_STREAMS, PREF_STREAMS, PREF_THEME, readIntPreference, writePreference } from "../shell/preferences";
import { THEME_CHOICES, applyTheme, storedTheme, type ThemeChoice } from "../shell/theme";
import {
  LANGUAGE_CHOICES,
  chooseLanguage,
  storedLanguageChoice,
  type LanguageChoice,
} from "../shell/languagePreference";
import PickerCard from "./settings/PickerCard";
import ThemePreview from "./settings/ThemePreview";
import "./settings/settings.css";

const STREAM_CHOICES = [1, 2, 4, 8];

/** Captions of the language cards read the same in every interface language. */
const LANGUAGE_CAPTIONS: Record<LanguageChoice, string> = {
  auto: "Auto",
  "zh-CN": "中文",
  en: "English",
  de: "Deutsch",
};

export default function SettingsPage() {
  const { t, i18n } = useTranslation();
  const [streams, setStreams] = useState(() => readIntPreference(PREF_STREAMS, DEFAULT_STREAMS));
  const [theme, setTheme] = useState(storedTheme);
  const [language, setLanguage] = useState(storedLanguageChoice);

  const pickStreams = (count: number) => {
    writePreference(PREF_STREAMS, String(count));
    setStreams(count);
  };
  const pickTheme = (choice: ThemeChoice) => {
    writePreference(PREF_THEME, choice);
    applyTheme(choice);
    setTheme(choice);
  };
  const pickLanguage = (choice: LanguageChoice) => {
    setLanguage(choice);
    chooseLanguage(i18n, choice).catch((err) => console.error("Could not switch language:", err));
  };

  return (
    <div className="page settings-page">
      <div className="page-header">
        <h1 className="page-title">{t("settings.title")}</h1>
      </div>

      <section className="settings-group">
        <div className="section-label">{t("settings.streams_label")}</div>
        <div className="choice-row">
          {STREAM_CHOICES.map((count) => (
            <button
              key={count}
              type="button"
              className={`choice${streams === count ? " active" : ""}`}
              aria-pressed={streams === count}
              onClick={() => pickStreams(count)}
            >
              {count}×
            </button>
          ))}
        </div>
        <p className="hint">{t("settings.streams_hint")}</p>
      </section>

      <section className="settings-group">
        <div className="section-label">{t("settings.theme_label")}</div>
        <div className="picker-row">
          {THEME_CHOICES.map((choice) => (
            <PickerCard key={choice} active={theme === choice} onPick={() => pickTheme(choice)} testId={`theme-${choice}`}>
              <ThemePreview theme={choice} />
              <span className="picker-caption">{t(`settings.theme_${choice}`)}</span>
            </PickerCard>
          ))}
        </div>
        <p className="hint">{t("settings.theme_hint")}</p>
      </section>

      <section className="settings-group">
        <div className="section-label">{t("settings.language_label")}</div>
        <div className="picker-row">
          {LANGUAGE_CHOICES.map((choice) => (
            <PickerCard
              key={choice}
              active={language === choice}
              onPick={() => pickLanguage(choice)}
              testId={`lang-${choice}`}
            >
              <span className="picker-caption">{LANGUAGE_CAPTIONS[choice]}</span>
            </PickerCard>
          ))}
        </div>
        <p className="hint">{t("settings.language_hint")}</p>
      </section>
    </div>
  );
}
