import { describe, expect, it } from "vitest";
import { holdScreenAwake } from "./wakeLock";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function platformLock(grant: "grant" | "refuse" | "throw") {
  const events: string[] = [];
  let answer!: (value: { release(): Promise<void> }) => void;
  let refuse!: (reason: unknown) => void;
  const wakeLock = {
    request(type: "screen") {
      events.push(`request ${type}`);
      if (grant === "throw") throw new Error("not allowed");
      return new Promise<{ release(): Promise<void> }>((res, rej) => ((answer = res), (refuse = rej)));
    },
  };
  const sentinel = {
    release() {
      events.push("released");
      return Promise.reject(new Error("already released")); // must not escape
    },
  };
  return { wakeLock, events, grant: () => answer(sentinel), refuse: () => refuse(new Error("denied")) };
}

describe("holdScreenAwake", () => {
  it("releases a granted lock once", async () => {
    const platform = platformLock("grant");
    const release = holdScreenAwake(platform.wakeLock);
    platform.grant();
    await settle();
    release();
    release();
    await settle();
    expect(platform.events).toEqual(["request screen", "released"]);
  });

  it("releases a lock granted only after the run already ended", async () => {
    const platform = platformLock("grant");
    const release = holdScreenAwake(platform.wakeLock);
    release();
    platform.grant();
    await settle();
    expect(platform.events).toEqual(["request screen", "released"]);
  });

  it.each([["refuse" as const], ["throw" as const]])("ignores a platform that answers %s", async (mode) => {
    const platform = platformLock(mode);
    const release = holdScreenAwake(platform.wakeLock);
    if (mode === "refuse") platform.refuse();
    await settle();
    expect(() => release()).not.toThrow();
    expect(platform.events).toEqual(["request screen"]);
  });

  it("does nothing where no wake lock is offered", () => {
    expect(() => holdScreenAwake(undefined)()).not.toThrow();
  });
});
