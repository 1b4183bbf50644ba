import { DEFAULT_THEME, PREF_THEME, readPreference } from "./preferences";

export const THEME_CHOICES = ["light", "dark", "auto"] as const;
export type ThemeChoice = (typeof THEME_CHOICES)[number];

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** "auto" follows the system; any other value, even an unknown one, is used as it stands. */
export function effectiveTheme(preference: string, systemPrefersDark: boolean): string {
  if (preference === "auto") return systemPrefersDark ? "dark" : "light";
  return preference;
}

export function storedTheme(): string {
  return readPreference(PREF_THEME) ?? DEFAULT_THEME;
}

function systemPrefersDark(): boolean {
  return window.matchMedia?.(DARK_QUERY).matches ?? false;
}

export function applyTheme(preference: string): void {
  document.documentElement.setAttribute("data-theme", effectiveTheme(preference, systemPrefersDark()));
}

/** Re-applies an "auto" preference whenever the system switches between light and dark. */
export function followSystemTheme(): () => void {
  const query = window.matchMedia?.(DARK_QUERY);
  if (!query) return () => {};
  const onChange = () => {
    const preference = storedTheme();
    if (preference === "auto") applyTheme(preference);
  };
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
