import type { ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter } from "react-router";
import { createI18n } from "../../i18n/setup";

/** The markup a page part draws in English, without a browser: effects do not run. */
export function renderStatic(element: ReactElement, language = "en"): string {
  return renderToStaticMarkup(
    <I18nextProvider i18n={createI18n(language)}>
      <MemoryRouter>{element}</MemoryRouter>
    </I18nextProvider>,
  );
}

/** The texts of the elements carrying `className`, tags stripped, in document order. */
export function textsOf(html: string, className: string): string[] {
  const pattern = new RegExp(`<(\\w+)[^>]*class="[^"]*\\b${className}\\b[^"]*"[^>]*>(.*?)</\\1>`, "g");
  return [...html.matchAll(pattern)].map((match) => decode(match[2].replace(/<[^>]+>/g, "")));
}

function decode(text: string): string {
  return text
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#x27;/g, "'")
    .replace(/&amp;/g, "&");
}
