import { describe, expect, it } from "vitest";
import { recallPlace, rememberPlace } from "./historyMemory";

describe("historyMemory", () => {
  it("recalls the latest place of an entry and forgets the oldest entries past fifty", () => {
    rememberPlace("k0", { scrollTop: 1 });
    rememberPlace("k0", { scrollTop: 120, openedId: "run-7" });
    expect(recallPlace("k0")).toEqual({ scrollTop: 120, openedId: "run-7" });
    for (let i = 1; i <= 50; i++) rememberPlace(`k${i}`, { scrollTop: i });
    expect(recallPlace("k0")).toBeUndefined();
    expect(recallPlace("k1")).toEqual({ scrollTop: 1 });
    expect(recallPlace("k50")).toEqual({ scrollTop: 50 });
    expect(recallPlace("never")).toBeUndefined();
  });
});
