import { describe, expect, it } from "vitest";
import { tokenFromHash } from "./token";

describe("tokenFromHash", () => {
  it.each([
    ["#token=0123abcd", "0123abcd"],
    ["#foo=1&token=beef", "beef"],
    ["#token=", null],
    ["#", null],
    ["", null],
  ])("%s gives %s", (hash, expected) => {
    expect(tokenFromHash(hash)).toBe(expected);
  });
});
