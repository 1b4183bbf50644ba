import { describe, expect, it } from "vitest";
import { chooseLanguage } from "./language";
import { CATALOGUES, DEVICE_LANGUAGES, fill } from "./messages";

describe("chooseLanguage", () => {
  it.each([
    [null, ["en-US", "de"], "en"],
    [null, ["de-AT", "en"], "de"],
    [null, ["zh-TW"], "zh-CN"],
    [null, ["zh-Hans-CN", "en"], "zh-CN"],
    [null, ["fr-FR", "it", "de-CH", "en"], "de"],
    [null, ["fr", "ja"], "en"],
    [null, [], "en"],
    [null, ["EN_gb"], "en"],
    ["de", ["zh-CN"], "de"],
    ["zh-CN", ["de"], "zh-CN"],
    ["fr", ["de"], "de"],
    ["", ["zh"], "zh-CN"],
  ])("stored %j with browser languages %j → %s", (stored, languages, expected) => {
    expect(chooseLanguage(stored, languages)).toBe(expected);
  });
});

describe("the page's catalogues", () => {
  const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

  it("give every text in every language with the English placeholders", () => {
    for (const language of DEVICE_LANGUAGES) {
      for (const [key, english] of Object.entries(CATALOGUES.en)) {
        const text = CATALOGUES[language][key as keyof typeof CATALOGUES.en];
        expect(text, `${language} ${key}`).toBeTruthy();
        expect({ key, names: placeholders(text) }).toEqual({ key, names: placeholders(english) });
      }
    }
  });

  it("carry the exact texts other parts rely on", () => {
    expect(CATALOGUES.en.start).toBe("Start test");
    expect(CATALOGUES.en.busy).toBe("This computer is busy with another test. Try again in a moment.");
  });

  it.each([
    ["{value} ms", { value: "1.50" }, "1.50 ms"],
    ["{a}{a} {b}", { a: 1 }, "11 {b}"],
    ["no place", {}, "no place"],
  ])("fill(%j, %j) → %j", (text, values, expected) => {
    expect(fill(text, values)).toBe(expected);
  });
});
