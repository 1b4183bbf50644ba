import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import type { BrowserTestStatus } from "../../bridge/records";

/** The switch that lets other devices on the network test this computer from a browser; absent while unknown. */
export default function BrowserTestSwitch(props: {
  status: BrowserTestStatus | undefined;
  switchTo: (enabled: boolean) => Promise<boolean>;
}) {
  const { t } = useTranslation();
  const hintId = useId();
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  if (!props.status) return null;
  const enabled = props.status.enabled;
  const flip = () => {
    setBusy(true);
    void props.switchTo(!enabled).then((ok) => {
      setFailed(!ok);
      setBusy(false);
    });
  };
  return (
    <section className="settings-group" data-testid="browser-test-setting">
      <h2 className="section-label">{t("settings.browser_test_label")}</h2>
      <label className="switch-row">
        <input
          type="checkbox"
          role="switch"
          className="switch"
          checked={enabled}
          disabled={busy}
          onChange={flip}
          aria-describedby={hintId}
        />
        <span>{t("settings.browser_test_switch")}</span>
      </label>
      <p className="hint" id={hintId}>
        {t("settings.browser_test_hint")}
      </p>
      {failed && (
        <p className="hint switch-failed" role="alert">
          {t("settings.browser_test_failed")}
        </p>
      )}
    </section>
  );
}
