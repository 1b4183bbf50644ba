import { getIperf3, setIperf3 } from "../bridge/commands";
import type { Iperf3Status } from "../bridge/records";
import { useBackendSwitch } from "./useBackendSwitch";

/** The iperf3 switch's status in an answer, or undefined for an answer of no known form. */
export function iperf3Status(answer: unknown): Iperf3Status | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const { enabled } = answer as Record<string, unknown>;
  return typeof enabled === "boolean" ? { enabled } : undefined;
}

/** Whether iperf3 clients get answers, and its switch (see useBackendSwitch). */
export function useIperf3(): { status: Iperf3Status | undefined; switchTo(enabled: boolean): Promise<boolean> } {
  return useBackendSwitch(getIperf3, setIperf3, iperf3Status, "iperf3");
}
