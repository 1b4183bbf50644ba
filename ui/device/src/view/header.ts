import { DEVICE_LANGUAGES, LANGUAGE_NAMES, type DeviceLanguage, type Translate } from "../i18n/messages";
import { el } from "./dom";

/** The page title and the language switcher (each language named in itself). */
export function header(t: Translate, language: DeviceLanguage, pick: (language: DeviceLanguage) => void): HTMLElement {
  const select = el("select", { id: "language", class: "input" });
  for (const option of DEVICE_LANGUAGES) {
    select.append(el("option", { value: option, lang: option, selected: option === language }, LANGUAGE_NAMES[option]));
  }
  select.addEventListener("change", () => pick(select.value as DeviceLanguage));
  return el(
    "header",
    { class: "top" },
    el("h1", {}, t("page_title")),
    el("div", { class: "language" }, el("label", { for: "language" }, t("language_label")), select),
  );
}
