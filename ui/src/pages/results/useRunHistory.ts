import { useEffect, useState } from "react";
import { invoke } from "../../bridge";
import { errorText } from "../../bridge/errors";
import type { TestResult } from "../../bridge/records";

/** The stored history, asked once per mounting; undefined until it answered (or after a failure). */
export function useRunHistory(): readonly TestResult[] | undefined {
  const [history, setHistory] = useState<readonly TestResult[]>();
  useEffect(() => {
    let current = true;
    invoke<TestResult[]>("get_history").then(
      (answer) => current && setHistory(Array.isArray(answer) ? answer : []),
      (reason) => console.error("get_history failed:", errorText(reason)),
    );
    return () => {
      current = false;
    };
  }, []);
  return history;
}
