import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { BrowserTestStatus } from "../../bridge/records";
import SwitchSetting from "./SwitchSetting";

/** The switch that lets other devices on the network test this computer from a browser; absent while unknown. */
export default function BrowserTestSwitch(props: {
  status: BrowserTestStatus | undefined;
  switchTo: (enabled: boolean) => Promise<boolean>;
}) {
  const { t } = useTranslation();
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
    <SwitchSetting
      testId="browser-test-setting"
      label={t("settings.browser_test_label")}
      switchText={t("settings.browser_test_switch")}
      hint={t("settings.browser_test_hint")}
      checked={enabled}
      disabled={busy}
      onFlip={flip}
    >
      {failed && (
        <p className="hint switch-failed" role="alert">
          {t("settings.browser_test_failed")}
        </p>
      )}
    </SwitchSetting>
  );
}
