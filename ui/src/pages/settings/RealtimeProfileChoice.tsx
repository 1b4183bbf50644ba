import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import type { RealtimeProfile } from "../../bridge/records";
import { RadioGroup, RadioOption } from "../../components/RadioGroup";
import { tabStopOf } from "../../components/radioKeys";
import { PREF_REALTIME, readPreference, writePreference } from "../../shell/preferences";

const PROFILES: readonly RealtimeProfile[] = ["call", "game"];

/** Which real-time traffic each test sends for the calls and games figures; a call's until chosen. */
export default function RealtimeProfileChoice() {
  const { t } = useTranslation();
  const label = useId();
  const [profile, setProfile] = useState<RealtimeProfile>(() =>
    readPreference(PREF_REALTIME) === "game" ? "game" : "call",
  );
  const pick = (choice: RealtimeProfile) => {
    writePreference(PREF_REALTIME, choice);
    setProfile(choice);
  };
  return (
    <section className="settings-group" data-testid="realtime-setting">
      <h2 className="section-label" id={label}>
        {t("settings.realtime_label")}
      </h2>
      <RadioGroup labelledBy={label} className="choice-row">
        {PROFILES.map((choice) => (
          <RadioOption
            key={choice}
            checked={profile === choice}
            tabStop={tabStopOf(PROFILES, profile) === choice}
            onChoose={() => pick(choice)}
            className="choice"
          >
            {choice === "call" ? t("settings.realtime_call") : t("settings.realtime_game")}
          </RadioOption>
        ))}
      </RadioGroup>
      <p className="hint">{t("settings.realtime_hint")}</p>
    </section>
  );
}
