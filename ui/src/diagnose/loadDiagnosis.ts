import { errorText } from "../bridge/errors";
import type { TestResult } from "../bridge/records";
import { diagnose_result, type Finding } from "./diagnose_result";

type Invoke = (cmd: string) => Promise<unknown>;

/** A failed question still lets the other rules speak: the answer is replaced by `fallback`. */
async function askOr<T>(invoke: Invoke, cmd: string, fallback: T, usable: (answer: unknown) => boolean): Promise<T> {
  try {
    const answer = await invoke(cmd);
    return usable(answer) ? (answer as T) : fallback;
  } catch (reason) {
    console.warn(`${cmd} failed:`, errorText(reason));
    return fallback;
  }
}

/** The runs that existed when `result` was measured: none newer than it. */
export function historyAsOf(result: TestResult, history: readonly TestResult[]): TestResult[] {
  const time = Date.parse(result.timestamp);
  return Number.isNaN(time) ? [...history] : history.filter((entry) => !(Date.parse(entry.timestamp) > time));
}

/**
 * Asks for the history and the connection count together, then diagnoses `result`. A stored run
 * is judged as it was after its live run: against the runs before it, and without this machine's
 * connection count of today, which says nothing about that time.
 */
export async function loadDiagnosis(result: TestResult, invoke: Invoke, stored = false): Promise<Finding[]> {
  const [history, connectionCount] = await Promise.all([
    askOr<TestResult[]>(invoke, "get_history", [], Array.isArray),
    stored ? 0 : askOr<number>(invoke, "get_connection_count", 0, (answer) => typeof answer === "number"),
  ]);
  return diagnose_result(result, stored ? historyAsOf(result, history) : history, connectionCount);
}
