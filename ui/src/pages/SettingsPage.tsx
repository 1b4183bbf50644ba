import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { DEFAULT_STREAMS, PREF_STREAMS, PREF_THEME, readIntPreference, writePreference } from "../shell/preferences";
import { THEME_CHOICES, applyTheme, storedTheme, type ThemeChoice } from "../shell/theme";
import {
  LANGUAGE_CHOICES,
  chooseLanguage,
  storedLanguageChoice,
  type LanguageChoice,
} from "../shell/languagePreference";
import { useBrowserTest } from "../shell/useBrowserTest";
import { useIperf3 } from "../shell/useIperf3";
import { RadioGroup, RadioOption } from "../components/RadioGroup";
import { tabStopOf } from "../components/radioKeys";
import PickerCard from "./settings/PickerCard";
import ThemePreview from "./settings/ThemePreview";
import BrowserTestSwitch from "./settings/BrowserTestSwitch";
import ServiceSwitch from "./settings/ServiceSwitch";
import BothDirectionsSwitch from "./settings/BothDirectionsSwitch";
import RealtimeProfileChoice from "./settings/RealtimeProfileChoice";
import "./settings/settings.css";

const STREAM_CHOICES = [1, 2, 4, 8];

/** Captions of the language cards read the same in every interface language, each in its own. */
const LANGUAGE_CAPTIONS: Record<LanguageChoice, { caption: string; lang?: string }> = {
  auto: { caption: "Auto" },
  "zh-CN": { caption: "中文", lang: "zh-CN" },
  en: { caption: "English", lang: "en" },
  de: { caption: "Deutsch", lang: "de" },
};

export default function SettingsPage() {
  const { t, i18n } = useTranslation();
  const [streams, setStreams] = useState(() => readIntPreference(PREF_STREAMS, DEFAULT_STREAMS));
  const [theme, setTheme] = useState(storedTheme);
  const [language, setLanguage] = useState(storedLanguageChoice);
  const labels = { streams: useId(), theme: useId(), language: useId() };
  const browserTest = useBrowserTest();
  const iperf3 = useIperf3();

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
        <h2 className="section-label" id={labels.streams}>
          {t("settings.streams_label")}
        </h2>
        <RadioGroup labelledBy={labels.streams} className="choice-row">
          {STREAM_CHOICES.map((count) => (
            <RadioOption
              key={count}
              checked={streams === count}
              tabStop={tabStopOf(STREAM_CHOICES, streams) === count}
              onChoose={() => pickStreams(count)}
              className="choice"
            >
              {count}×
            </RadioOption>
          ))}
        </RadioGroup>
        <p className="hint">{t("settings.streams_hint")}</p>
      </section>

      <BothDirectionsSwitch />

      <RealtimeProfileChoice />

      <section className="settings-group">
        <h2 className="section-label" id={labels.theme}>
          {t("settings.theme_label")}
        </h2>
        <RadioGroup labelledBy={labels.theme} className="picker-row">
          {THEME_CHOICES.map((choice) => (
            <PickerCard
              key={choice}
              active={theme === choice}
              tabStop={tabStopOf(THEME_CHOICES, theme) === choice}
              onPick={() => pickTheme(choice)}
              testId={`theme-${choice}`}
            >
              <ThemePreview theme={choice} />
              <span className="picker-caption">{t(`settings.theme_${choice}`)}</span>
            </PickerCard>
          ))}
        </RadioGroup>
        <p className="hint">{t("settings.theme_hint")}</p>
      </section>

      <section className="settings-group">
        <h2 className="section-label" id={labels.language}>
          {t("settings.language_label")}
        </h2>
        <RadioGroup labelledBy={labels.language} className="picker-row">
          {LANGUAGE_CHOICES.map((choice) => (
            <PickerCard
              key={choice}
              active={language === choice}
              tabStop={tabStopOf(LANGUAGE_CHOICES, language) === choice}
              onPick={() => pickLanguage(choice)}
              testId={`lang-${choice}`}
            >
              <span className="picker-caption" lang={LANGUAGE_CAPTIONS[choice].lang}>
                {LANGUAGE_CAPTIONS[choice].caption}
              </span>
            </PickerCard>
          ))}
        </RadioGroup>
        <p className="hint">{t("settings.language_hint")}</p>
      </section>

      <BrowserTestSwitch status={browserTest.status} switchTo={browserTest.switchTo} />
      <ServiceSwitch testId="iperf3-setting" texts="iperf3" enabled={iperf3.status?.enabled} switchTo={iperf3.switchTo} />
    </div>
  );
}
