import { useState } from "react";
import { useTranslation } from "react-i18next";
import { PREF_BOTH, readPreference, writePreference } from "../../shell/preferences";
import SwitchSetting from "./SwitchSetting";

/** Whether each test also runs both directions at once after the download; off until chosen. */
export default function BothDirectionsSwitch() {
  const { t } = useTranslation();
  const [enabled, setEnabled] = useState(() => readPreference(PREF_BOTH) === "1");
  const flip = () => {
    writePreference(PREF_BOTH, enabled ? "0" : "1");
    setEnabled(!enabled);
  };
  return (
    <SwitchSetting
      testId="both-directions-setting"
      label={t("settings.both_label")}
      switchText={t("settings.both_switch")}
      hint={t("settings.both_hint")}
      checked={enabled}
      onFlip={flip}
    />
  );
}
