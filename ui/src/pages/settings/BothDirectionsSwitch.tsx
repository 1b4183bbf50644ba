import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { PREF_BOTH, readPreference, writePreference } from "../../shell/preferences";

/** Whether each test also runs both directions at once after the download; off until chosen. */
export default function BothDirectionsSwitch() {
  const { t } = useTranslation();
  const hintId = useId();
  const [enabled, setEnabled] = useState(() => readPreference(PREF_BOTH) === "1");
  const flip = () => {
    writePreference(PREF_BOTH, enabled ? "0" : "1");
    setEnabled(!enabled);
  };
  return (
    <section className="settings-group" data-testid="both-directions-setting">
      <h2 className="section-label">{t("settings.both_label")}</h2>
      <label className="switch-row">
        <input
          type="checkbox"
          role="switch"
          className="switch"
          checked={enabled}
          onChange={flip}
          aria-describedby={hintId}
        />
        <span>{t("settings.both_switch")}</span>
      </label>
      <p className="hint" id={hintId}>
        {t("settings.both_hint")}
      </p>
    </section>
  );
}
