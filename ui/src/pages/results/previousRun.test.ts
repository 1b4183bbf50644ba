import { describe, expect, it } from "vitest";
import { sampleResult } from "../../testing/sampleResult";
import { previousRun } from "./previousRun";

const at = (id: string, day: number, extra = {}) =>
  sampleResult({ id, timestamp: `2026-03-0${day}T12:00:00+00:00`, ...extra });

describe("previousRun", () => {
  const history = [
    at("d5", 5),
    at("d3", 3),
    at("d4-other-ip", 4, { remote_ip: "192.168.1.99" }),
    at("d4-other-name", 4, { remote_name: "study" }),
    at("d1", 1),
    at("d2", 2),
  ];

  it("is the latest earlier run of the same name and address", () => {
    expect(previousRun(at("d5", 5), history)?.id).toBe("d3");
    expect(previousRun(at("d3", 3), history)?.id).toBe("d2");
  });

  it("works for a live run not yet in the list", () => {
    expect(previousRun(at("new", 6), history)?.id).toBe("d5");
  });

  it("is none for the peer's first run or an unreadable time", () => {
    expect(previousRun(at("d1", 1), history)).toBeUndefined();
    expect(previousRun(sampleResult({ id: "x", timestamp: "?" }), history)).toBeUndefined();
  });
});
