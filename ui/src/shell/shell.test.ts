import { describe, expect, it } from "vitest";
import { parseStoredInt } from "./preferences";
import { effectiveTheme } from "./theme";

describe("effectiveTheme", () => {
  it.each([
    ["auto", true, "dark"],
    ["auto", false, "light"],
    ["dark", false, "dark"],
    ["light", true, "light"],
    // an unknown value is set unchanged; the palettes treat it as light
    ["sepia", true, "sepia"],
  ])("%s with a dark system %s gives %s", (preference, systemDark, expected) => {
    expect(effectiveTheme(preference, systemDark)).toBe(expected);
  });
});

describe("parseStoredInt", () => {
  it.each([
    [null, 15, 15],
    ["10", 15, 10],
    ["20", 15, 20],
    ["30.9", 15, 30],
    ["8x", 1, 8],
    ["", 1, 1],
    ["abc", 1, 1],
    ["-4", 1, -4],
  ])("%j with fallback %d reads %d", (text, fallback, expected) => {
    expect(parseStoredInt(text, fallback)).toBe(expected);
  });
});
