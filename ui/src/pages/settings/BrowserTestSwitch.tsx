import type { BrowserTestStatus } from "../../bridge/records";
import ServiceSwitch from "./ServiceSwitch";

/** The switch that lets other devices on the network test this computer from a browser; absent while unknown. */
export default function BrowserTestSwitch(props: {
  status: BrowserTestStatus | undefined;
  switchTo: (enabled: boolean) => Promise<boolean>;
}) {
  return (
    <ServiceSwitch
      testId="browser-test-setting"
      texts="browser_test"
      enabled={props.status?.enabled}
      switchTo={props.switchTo}
    />
  );
}
