import { DEVICE_LANGUAGES, type DeviceLanguage } from "./messages";

/** Where the switcher's choice is kept on the device. */
export const LANGUAGE_KEY = "tavrolin.deviceLanguage";

function isDeviceLanguage(value: unknown): value is DeviceLanguage {
  return (DEVICE_LANGUAGES as readonly unknown[]).includes(value);
}

/** A browser language tag as one of the page's languages, by its primary subtag; undefined for others. */
export function matchLanguage(tag: string): DeviceLanguage | undefined {
  const primary = tag.trim().toLowerCase().split(/[-_]/)[0];
  if (primary === "zh") return "zh-CN";
  if (primary === "de") return "de";
  if (primary === "en") return "en";
  return undefined;
}

/**
 * The language the page opens in: the one picked earlier with the switcher, else the first of
 * the browser's languages the page has (a French-first reader who also lists German gets
 * German), else English.
 */
export function chooseLanguage(stored: string | null, browserLanguages: readonly string[]): DeviceLanguage {
  if (isDeviceLanguage(stored)) return stored;
  for (const tag of browserLanguages) {
    const match = matchLanguage(tag);
    if (match) return match;
  }
  return "en";
}
