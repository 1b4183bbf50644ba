import { invoke } from "./index";
import type { DiscoveryStatus, StoredRun } from "./records";

/**
 * The backend commands about single stored runs and discovery, typed. Each rejects with the
 * backend's error text as a plain string, like `invoke`.
 */

/** One stored run with its samples; fails with "No stored run {id}" for an unknown id. */
export function getRun(id: string): Promise<StoredRun> {
  return invoke<StoredRun>("get_run", { id });
}

/** True when the run was deleted, false when there was none with that id. */
export async function deleteResult(id: string): Promise<boolean> {
  return Boolean(await invoke<boolean>("delete_result", { id }));
}

/** Whether peer discovery runs, and why not when it does not. */
export function getDiscoveryStatus(): Promise<DiscoveryStatus> {
  return invoke<DiscoveryStatus>("get_discovery_status", {});
}

/** The event that carries a new discovery status whenever it changes. */
export const DISCOVERY_STATUS_EVENT = "discovery-status";

/** Whether other devices may test this computer from a browser, and the addresses they open. */
export function getBrowserTest(): Promise<unknown> {
  return invoke<unknown>("get_browser_test", {});
}

/** Switches the browser test on or off; answers like `get_browser_test`. */
export function setBrowserTest(enabled: boolean): Promise<unknown> {
  return invoke<unknown>("set_browser_test", { enabled });
}

/** Whether iperf3 clients get answers on the iperf3 port. */
export function getIperf3(): Promise<unknown> {
  return invoke<unknown>("get_iperf3", {});
}

/** Switches answering iperf3 clients on or off; answers like `get_iperf3`. */
export function setIperf3(enabled: boolean): Promise<unknown> {
  return invoke<unknown>("set_iperf3", { enabled });
}
