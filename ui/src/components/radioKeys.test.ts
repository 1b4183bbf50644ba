import { describe, expect, it } from "vitest";
import { radioKeyTarget, tabStopOf } from "./radioKeys";

describe("radioKeyTarget", () => {
  it.each([
    ["ArrowRight", 0, 4, 1],
    ["ArrowDown", 3, 4, 0],
    ["ArrowLeft", 0, 4, 3],
    ["ArrowUp", 2, 4, 1],
    ["Home", 2, 4, 0],
    ["End", 0, 4, 3],
    // focus outside the options counts as the first
    ["ArrowRight", -1, 4, 1],
    ["Tab", 1, 4, undefined],
    ["Enter", 1, 4, undefined],
    ["ArrowRight", 0, 0, undefined],
  ])("%s from %d of %d goes to %s", (key, current, count, expected) => {
    expect(radioKeyTarget(key, current, count)).toBe(expected);
  });
});

describe("tabStopOf", () => {
  it("is the chosen option, else the first", () => {
    expect(tabStopOf([10, 15, 30], 15)).toBe(15);
    expect(tabStopOf(["auto", "en"], "fr")).toBe("auto");
  });
});
