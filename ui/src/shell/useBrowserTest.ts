import { getBrowserTest, setBrowserTest } from "../bridge/commands";
import type { BrowserTestStatus } from "../bridge/records";
import { browserTestStatus } from "./browserTest";
import { useBackendSwitch } from "./useBackendSwitch";

/** The browser-test status and its switch (see useBackendSwitch). */
export function useBrowserTest(): {
  status: BrowserTestStatus | undefined;
  switchTo(enabled: boolean): Promise<boolean>;
} {
  return useBackendSwitch(getBrowserTest, setBrowserTest, browserTestStatus, "browser_test");
}
