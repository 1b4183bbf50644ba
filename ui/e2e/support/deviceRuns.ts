import type { Page } from "@playwright/test";

/** What a device keeps of each run, key for key and in this order: other tools read this array. */
export const STORED_DEVICE_RUN_KEYS = [
  "timestamp",
  "place",
  "server_name",
  "download_mbps",
  "upload_mbps",
  "latency_median_ms",
  "latency_jitter_ms",
  "download_loaded_p50_ms",
  "upload_loaded_p50_ms",
  "load_grade",
  "duration_secs",
  "streams",
  "browser",
];

/** The runs the page keeps in the device's own storage, oldest first. */
export async function storedDeviceRuns(page: Page): Promise<Record<string, unknown>[]> {
  return page.evaluate(() => JSON.parse(localStorage.getItem("tavrolin.deviceRuns") ?? "[]"));
}
