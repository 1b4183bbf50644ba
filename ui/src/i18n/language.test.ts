import { describe, expect, it } from "vitest";
import { autoLanguage, startingLanguage } from "./language";
import { createI18n } from "./setup";

/** The history link shows which catalogue a language resolves to. */
const HISTORY_BY_CATALOGUE = { en: "History", "zh-CN": "历史记录", de: "Verlauf" } as const;

describe("starting language", () => {
  it.each([
    // stored, preferred languages, primary language, resolved catalogue
    [null, ["de-AT"], "de-AT", "de"],
    [null, ["de-CH", "en"], "de-CH", "de"],
    [null, ["fr-FR"], "fr-FR", "en"],
    [null, ["pt-BR"], "pt-BR", "en"],
    [null, ["zh-TW"], "zh-TW", "en"],
    [null, ["zh-CN"], "zh-CN", "zh-CN"],
    [null, [], "de-DE", "de"],
    [null, undefined, undefined, "en"],
    ["zh-CN", ["de-DE"], "de-DE", "zh-CN"],
    ["en", ["de-DE"], "de-DE", "en"],
    ["xx", ["de-DE"], "de-DE", "en"],
  ] as const)("stored %s, system %j / %s shows %s", (stored, preferred, primary, catalogue) => {
    const lang = startingLanguage(stored, preferred, primary);
    expect(createI18n(lang).t("nav.history")).toBe(HISTORY_BY_CATALOGUE[catalogue]);
  });

  it("takes the first candidate as it stands", () => {
    expect(startingLanguage(null, ["zh-TW", "zh-CN"], "zh-TW")).toBe("zh-TW");
    expect(startingLanguage("de", ["en-US"], "en-US")).toBe("de");
  });
});

describe("Auto language", () => {
  it.each([
    ["zh-TW", "zh-CN"],
    ["zh", "zh-CN"],
    ["ZH-hk", "zh-CN"],
    ["de-AT", "de"],
    ["de-CH", "de"],
    ["DE", "de"],
    ["pt-BR", "en"],
    ["fr-FR", "en"],
    ["en-GB", "en"],
    ["", "en"],
    [undefined, "en"],
  ] as const)("%s picks %s", (primary, expected) => {
    expect(autoLanguage(primary)).toBe(expected);
  });
});
