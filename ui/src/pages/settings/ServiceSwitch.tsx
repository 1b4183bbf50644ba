import { useState } from "react";
import { useTranslation } from "react-i18next";
import SwitchSetting from "./SwitchSetting";

/**
 * A switch of something this computer offers others on the network, kept by the backend; absent
 * while unknown. Its texts are `settings.<texts>_label`, `_switch`, `_hint` and `_failed`.
 */
export default function ServiceSwitch(props: {
  testId: string;
  texts: string;
  enabled: boolean | undefined;
  switchTo: (enabled: boolean) => Promise<boolean>;
}) {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  if (props.enabled === undefined) return null;
  const enabled = props.enabled;
  const flip = () => {
    setBusy(true);
    void props.switchTo(!enabled).then((ok) => {
      setFailed(!ok);
      setBusy(false);
    });
  };
  return (
    <SwitchSetting
      testId={props.testId}
      label={t(`settings.${props.texts}_label`)}
      switchText={t(`settings.${props.texts}_switch`)}
      hint={t(`settings.${props.texts}_hint`)}
      checked={enabled}
      disabled={busy}
      onFlip={flip}
    >
      {failed && (
        <p className="hint switch-failed" role="alert">
          {t(`settings.${props.texts}_failed`)}
        </p>
      )}
    </SwitchSetting>
  );
}
