import { useCallback, useEffect, useState } from "react";
import { getBrowserTest, setBrowserTest } from "../bridge/commands";
import { errorText } from "../bridge/errors";
import type { BrowserTestStatus } from "../bridge/records";
import { browserTestStatus } from "./browserTest";

/**
 * The browser-test status, asked when the page opens; undefined until it is known, and for good
 * when the backend cannot answer (a backend without the feature shows none of it). `switchTo`
 * changes it and resolves to false when the backend refused.
 */
export function useBrowserTest(): {
  status: BrowserTestStatus | undefined;
  switchTo(enabled: boolean): Promise<boolean>;
} {
  const [status, setStatus] = useState<BrowserTestStatus>();
  useEffect(() => {
    let current = true;
    getBrowserTest().then(
      (answer) => {
        if (current) setStatus(browserTestStatus(answer));
      },
      (reason) => console.warn("get_browser_test failed:", errorText(reason)),
    );
    return () => {
      current = false;
    };
  }, []);
  const switchTo = useCallback(async (enabled: boolean) => {
    try {
      const answer = browserTestStatus(await setBrowserTest(enabled));
      if (answer) setStatus(answer);
      return answer !== undefined;
    } catch (reason) {
      console.error("set_browser_test failed:", errorText(reason));
      return false;
    }
  }, []);
  return { status, switchTo };
}
