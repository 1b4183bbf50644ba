import { describe, expect, it } from "vitest";
import { formatFixed } from "./formatFixed";

describe("formatFixed", () => {
  it.each([
    // halves go away from zero
    [0.125, 2, "0.13"],
    [1.25, 1, "1.3"],
    [-1.25, 1, "-1.3"],
    [2.5, 0, "3"],
    [-2.5, 0, "-3"],
    // halves as written in decimal, though stored a hair below
    [0.35, 1, "0.4"],
    [1.005, 2, "1.01"],
    [2.675, 2, "2.68"],
    // ordinary rounding and padding
    [941.234, 1, "941.2"],
    [941.26, 1, "941.3"],
    [999.95, 1, "1000.0"],
    [0, 2, "0.00"],
    [3, 2, "3.00"],
    [0.0004, 2, "0.00"],
    [0.005, 2, "0.01"],
    [0.0049, 2, "0.00"],
    [0.5, 0, "1"],
    [0.4, 0, "0"],
    [-0.001, 2, "0.00"],
    [1e-7, 3, "0.000"],
    [123456789.987, 2, "123456789.99"],
  ])("%d with %d decimals is %s", (value, decimals, expected) => {
    expect(formatFixed(value, decimals)).toBe(expected);
  });
});
