import { describe, expect, it, vi } from "vitest";
import { RESULT } from "../testing/sampleRunResult";
import {
  DEVICE_RUNS_KEY,
  DEVICE_RUN_KEYS,
  MAX_DEVICE_RUNS,
  clearDeviceRuns,
  deviceRunOf,
  loadDeviceRuns,
  parseDeviceRuns,
  saveDeviceRun,
  withRun,
  type DeviceRun,
  type RunStorage,
} from "./deviceRuns";


const AT = new Date(Date.UTC(2025, 2, 4, 5, 6, 7, 89));

function run(n: number): DeviceRun {
  return deviceRunOf({ ...RESULT, duration_secs: n }, AT, "", "Chrome 131 on Android");
}

/** Web Storage over a Map, as the browser keeps it. */
function memoryStorage(initial: Record<string, string> = {}): RunStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
    removeItem: (key) => void data.delete(key),
  };
}

describe("deviceRunOf", () => {
  it("keeps exactly the stored keys, in their order, with a UTC timestamp", () => {
    const stored = deviceRunOf(RESULT, AT, "  Kitchen ", "Safari 17 on iOS");
    expect(Object.keys(stored)).toEqual([...DEVICE_RUN_KEYS]);
    expect(stored).toMatchObject({
      timestamp: "2025-03-04T05:06:07.089Z",
      place: "Kitchen",
      server_name: "nas",
      load_grade: "B",
      upload_loaded_p50_ms: null,
      browser: "Safari 17 on iOS",
    });
  });

  it.each([[""], ["   "], ["\t\n"]])("stores a place of %j as null", (place) => {
    expect(deviceRunOf(RESULT, AT, place, "x").place).toBeNull();
  });
});

describe("withRun", () => {
  it.each([
    [0, 1, 1],
    [98, 99, 1],
    [99, 100, 1],
    [100, 100, 2],
    [150, 100, 52],
  ])("after %d runs holds %d, oldest kept run number %d, the new one last", (before, count, oldest) => {
    const runs = Array.from({ length: before }, (_, i) => run(i + 1));
    const after = withRun(runs, run(before + 1));
    expect(after).toHaveLength(count);
    expect(after[0].duration_secs).toBe(oldest);
    expect(after[after.length - 1].duration_secs).toBe(before + 1);
    expect(MAX_DEVICE_RUNS).toBe(100);
  });
});

describe("parseDeviceRuns", () => {
  const good = run(10);
  it.each([
    ["nothing stored", null, []],
    ["not JSON", "{oops", []],
    ["not an array", JSON.stringify({ a: 1 }), []],
    ["a good run", JSON.stringify([good]), [good]],
    ["entries of the wrong shape left out", JSON.stringify([1, null, "x", [], { timestamp: "t" }, good]), [good]],
    ["a run without a number left out", JSON.stringify([{ ...good, download_mbps: "94" }]), []],
    [
      "extra keys dropped, missing optional ones null",
      JSON.stringify([{ ...good, extra: 1, place: undefined, load_grade: 5 }]),
      [{ ...good, place: null, load_grade: null }],
    ],
  ])("%s", (_, text, expected) => {
    const runs = parseDeviceRuns(text);
    expect(runs).toEqual(expected);
    for (const stored of runs) expect(Object.keys(stored)).toEqual([...DEVICE_RUN_KEYS]);
  });
});

describe("the stored history", () => {
  it("appends under its key, newest last, trimmed to 100, and clears", () => {
    const storage = memoryStorage({ [DEVICE_RUNS_KEY]: JSON.stringify(Array.from({ length: 100 }, (_, i) => run(i))) });
    const runs = saveDeviceRun(storage, run(500));
    const stored = JSON.parse(storage.data.get(DEVICE_RUNS_KEY)!);
    expect(stored).toEqual(runs);
    expect(stored).toHaveLength(100);
    expect(stored[0].duration_secs).toBe(1);
    expect(stored[99].duration_secs).toBe(500);
    clearDeviceRuns(storage);
    expect(loadDeviceRuns(storage)).toEqual([]);
  });

  it("works without storage and keeps the old list when storage is full", () => {
    expect(loadDeviceRuns(null)).toEqual([]);
    expect(saveDeviceRun(null, run(1))).toEqual([run(1)]);
    const full = memoryStorage({ [DEVICE_RUNS_KEY]: JSON.stringify([run(1)]) });
    full.setItem = () => {
      throw new DOMException("quota", "QuotaExceededError");
    };
    const complaint = vi.spyOn(console, "error").mockImplementation(() => undefined);
    saveDeviceRun(full, run(2));
    expect(loadDeviceRuns(full)).toEqual([run(1)]);
    expect(complaint).toHaveBeenCalledOnce();
    complaint.mockRestore();
  });
});
