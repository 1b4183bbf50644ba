import { describe, expect, it } from "vitest";
import { hostPort } from "./hostPort";

describe("hostPort", () => {
  it.each([
    ["192.168.1.5", 15201, "192.168.1.5:15201"],
    ["nas.local", 9000, "nas.local:9000"],
    ["2001:db8::5", 15201, "[2001:db8::5]:15201"],
    ["fe80::1%eth0", 7000, "[fe80::1%eth0]:7000"],
  ])("%s and %d read %s", (address, port, expected) => {
    expect(hostPort(address, port)).toBe(expected);
  });
});
