import en from "./locales/en.json";
import zhCN from "./locales/zh-CN.json";
import de from "./locales/de.json";
import { PRODUCT_URL } from "./productUrl";

export type Messages = { [key: string]: string | Messages };

export const LANGUAGES = ["en", "zh-CN", "de"] as const;
export type Language = (typeof LANGUAGES)[number];

/** The product address is a build setting and reads the same in every language. */
function withProductLink(messages: Messages): Messages {
  const home = messages.home as Messages;
  return { ...messages, home: { ...home, other_platforms_link: PRODUCT_URL } };
}

export const CATALOGUES: Record<Language, Messages> = {
  en: withProductLink(en),
  "zh-CN": withProductLink(zhCN),
  de: withProductLink(de),
};

/** Every key of a catalogue as a dotted path, with its text. */
export function flattenMessages(messages: Messages, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(messages)) {
    const key = prefix + name;
    if (typeof value === "string") out.set(key, value);
    else for (const [k, v] of flattenMessages(value, `${key}.`)) out.set(k, v);
  }
  return out;
}

/** Placeholder names in a text, `{{name}}`, each once, sorted. */
export function placeholdersOf(text: string): string[] {
  return [...new Set([...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]))].sort();
}
