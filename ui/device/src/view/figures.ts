import { formatFixed } from "../../../src/format/formatFixed";
import { NOT_MEASURED } from "../../../src/format/notMeasured";

/** Figures read like the desktop interface's: rates with one decimal, latencies with two. */
export function rateText(mbps: number): string {
  return formatFixed(mbps, 1);
}

export function latencyText(ms: number | null | undefined): string {
  return typeof ms === "number" ? formatFixed(ms, 2) : NOT_MEASURED;
}

/** An amount of data in decimal units, as a phone's data counter shows it. */
export function dataText(bytes: number): string {
  if (bytes >= 1e9) return `${formatFixed(bytes / 1e9, 2)} GB`;
  if (bytes >= 1e6) return `${formatFixed(bytes / 1e6, 0)} MB`;
  return `${formatFixed(bytes / 1e3, 0)} kB`;
}

/** A page opened on the tested computer itself by a loopback name; its LAN addresses only the computer knows. */
export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/^\[|\]$/g, "");
  return host === "localhost" || host.endsWith(".localhost") || host === "::1" || /^127\.\d+\.\d+\.\d+$/.test(host);
}
