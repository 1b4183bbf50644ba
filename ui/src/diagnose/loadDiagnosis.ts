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

/** Asks for the history and the connection count together, then diagnoses `result`. */
export async function loadDiagnosis(result: TestResult, invoke: Invoke): Promise<Finding[]> {
  const [history, connectionCount] = await Promise.all([
    askOr<TestResult[]>(invoke, "get_history", [], Array.isArray),
    askOr<number>(invoke, "get_connection_count", 0, (answer) => typeof answer === "number"),
  ]);
  return diagnose_result(result, history, connectionCount);
}
