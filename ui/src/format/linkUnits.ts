import { formatFixed } from "./formatFixed";

/**
 * A link's speed as its kind names it: Ethernet's steps in Gbit/s from a gigabit on ("1 Gbit/s",
 * "2.5 Gbit/s"), anything else in whole Mbit/s ("866 Mbit/s", "100 Mbit/s").
 */
export function linkSpeedText(mbps: number): string {
  if (mbps >= 1000 && mbps % 100 === 0) return `${formatFixed(mbps / 1000, 1).replace(/\.0$/, "")} Gbit/s`;
  return `${formatFixed(mbps, mbps < 10 ? 1 : 0)} Mbit/s`;
}

/** A signal strength with a true minus sign, as a level meter shows it: "−58 dBm". */
export function signalText(dbm: number): string {
  const whole = Number(formatFixed(dbm, 0));
  return `${whole < 0 ? "\u2212" : ""}${Math.abs(whole)} dBm`;
}

/** The Wi-Fi band a channel's centre frequency lies in: "2.4 GHz", "5 GHz", "6 GHz", "60 GHz". */
export function bandText(mhz: number): string {
  if (mhz >= 2400 && mhz < 2500) return "2.4 GHz";
  if (mhz >= 4900 && mhz < 5925) return "5 GHz";
  if (mhz >= 5925 && mhz <= 7125) return "6 GHz";
  if (mhz >= 57000 && mhz <= 71000) return "60 GHz";
  return `${formatFixed(mhz, 0)} MHz`;
}
