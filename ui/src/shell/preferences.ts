/** Keys of the interface's local preference store (note the two separators). */
export const PREF_DURATION = "tavrolin_duration";
export const PREF_STREAMS = "tavrolin_streams";
export const PREF_THEME = "tavrolin-theme";
export const PREF_LANG = "tavrolin-lang";
/** "1" when each test also runs both directions at once; off unless chosen. */
export const PREF_BOTH = "tavrolin_both";
export const PREF_REALTIME = "tavrolin_realtime";

export const DEFAULT_DURATION = 15;
export const DEFAULT_STREAMS = 1;
export const DEFAULT_THEME = "dark";

function store(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null; // storage disabled: every preference reads as absent
  }
}

export function readPreference(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePreference(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch (err) {
    console.error(`Could not store ${key}:`, err);
  }
}

export function removePreference(key: string): void {
  try {
    store()?.removeItem(key);
  } catch (err) {
    console.error(`Could not remove ${key}:`, err);
  }
}

/** Leading base-10 digits of a stored text ("20", "30.5" → 30); `fallback` when there are none. */
export function parseStoredInt(text: string | null, fallback: number): number {
  if (text === null) return fallback;
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? fallback : value;
}

export function readIntPreference(key: string, fallback: number): number {
  return parseStoredInt(readPreference(key), fallback);
}
