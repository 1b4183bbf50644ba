import type { TestResult } from "../../bridge/records";
import { peerOf, samePeer } from "../history/peerFilter";
import { byTime } from "../history/trend";

/** The run of the same peer (name and address) that came last before `result`, if any. */
export function previousRun(result: TestResult, history: readonly TestResult[]): TestResult | undefined {
  const time = Date.parse(result.timestamp);
  if (Number.isNaN(time)) return undefined;
  const earlier = history.filter(
    (entry) =>
      entry.id !== result.id && samePeer(peerOf(entry), peerOf(result)) && Date.parse(entry.timestamp) < time,
  );
  return byTime(earlier).at(-1);
}
