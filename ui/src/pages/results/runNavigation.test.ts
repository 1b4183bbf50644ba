import { describe, expect, it } from "vitest";
import { comparePath, openedFromHistory, runPath, wayBack } from "./runNavigation";

describe("the way back from a run or a comparison", () => {
  it.each([
    [{ from: "history" }, { label: "results.back_to_history", step: "back" }],
    [{ from: "run" }, { label: "results.back_to_run", step: "back" }],
    [{ from: "compare" }, { label: "results.back_to_compare", step: "back" }],
    // opened by its address (a reload keeps the state; a typed address has none)
    [null, { label: "results.back_to_history", step: "history" }],
    [{ from: "elsewhere" }, { label: "results.back_to_history", step: "history" }],
    [{ result: {} }, { label: "results.back_to_history", step: "history" }],
  ])("from %j", (state, way) => {
    expect(wayBack(state)).toEqual(way);
  });

  it("knows History as the origin only when it is", () => {
    expect(openedFromHistory({ from: "history" })).toBe(true);
    expect(openedFromHistory({ from: "run" })).toBe(false);
    expect(openedFromHistory(undefined)).toBe(false);
  });

  it("puts ids into the address safely", () => {
    expect(runPath("3f0c1a52-8d4e")).toBe("/results/3f0c1a52-8d4e");
    expect(runPath("a/b?c")).toBe("/results/a%2Fb%3Fc");
    expect(comparePath("x y", "z")).toBe("/compare/x%20y/z");
  });
});
