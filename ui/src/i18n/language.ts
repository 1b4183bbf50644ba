import type { Language } from "./catalogue";

export const FALLBACK_LANGUAGE: Language = "en";

/**
 * The language at start: the stored choice, else the system's first preferred language, else its
 * primary language, taken as it stands. Lookups then fall back to the base language and to English,
 * so de-AT shows German while zh-TW shows English (no catalogue is named "zh").
 */
export function startingLanguage(
  stored: string | null,
  preferred: readonly string[] | undefined,
  primary: string | undefined,
): string {
  return stored || preferred?.find((lang) => lang) || primary || FALLBACK_LANGUAGE;
}

/**
 * The language the Auto card picks while running, by prefix of the system's primary language.
 * It differs from the start rule on purpose: zh-TW gets Chinese here but English at the next start.
 */
export function autoLanguage(primary: string | undefined): Language {
  const lower = (primary ?? "").toLowerCase();
  if (lower.startsWith("zh")) return "zh-CN";
  if (lower.startsWith("de")) return "de";
  return "en";
}
