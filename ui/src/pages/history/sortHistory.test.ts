import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { sampleResult } from "../../testing/sampleResult";
import { INITIAL_SORT, nextSort, sortHistory, type SortField, type SortOrder } from "./sortHistory";

function row(id: string, fields: Partial<TestResult>): TestResult {
  return sampleResult({ ...fields, id });
}

describe("nextSort", () => {
  it("flips on the active header and starts another header descending", () => {
    const clicks: SortField[] = ["upload_mbps", "upload_mbps", "upload_mbps", "remote_name", "remote_name"];
    const seen: SortOrder[] = [];
    clicks.reduce((order, field) => {
      const next = nextSort(order, field);
      seen.push(next);
      return next;
    }, INITIAL_SORT);
    expect(seen).toEqual([
      { field: "upload_mbps", ascending: false },
      { field: "upload_mbps", ascending: true },
      { field: "upload_mbps", ascending: false },
      { field: "remote_name", ascending: false },
      { field: "remote_name", ascending: true },
    ]);
  });

  it("opens on the timestamp, newest first; clicking Date then shows oldest first", () => {
    expect(INITIAL_SORT).toEqual({ field: "timestamp", ascending: false });
    expect(nextSort(INITIAL_SORT, "timestamp")).toEqual({ field: "timestamp", ascending: true });
  });
});

describe("sortHistory", () => {
  const rows = [
    row("a", { timestamp: "2026-03-01T09:00:00+00:00", remote_name: "nas", upload_mbps: 90, duration_secs: 15 }),
    row("b", { timestamp: "2026-03-02T09:00:00+00:00", remote_name: "Zed", upload_mbps: 900, duration_secs: 60 }),
    row("c", { timestamp: "2026-03-01T10:00:00.5+00:00", remote_name: "alpha", upload_mbps: 90, duration_secs: 10 }),
    row("d", { timestamp: "2026-02-28T23:59:59+00:00", remote_name: "nas", upload_mbps: 100, duration_secs: 15 }),
  ];
  const ids = (order: SortOrder) => sortHistory(rows, order).map((r) => r.id).join("");

  it.each([
    // Numbers numerically (90 < 100 < 900, which text order would not give); ties keep list order.
    [{ field: "upload_mbps", ascending: true }, "acdb"],
    [{ field: "upload_mbps", ascending: false }, "bdac"],
    // Texts by code unit: upper case before lower case.
    [{ field: "remote_name", ascending: true }, "bcad"],
    [{ field: "remote_name", ascending: false }, "adcb"],
    [{ field: "timestamp", ascending: false }, "bcad"],
    [{ field: "timestamp", ascending: true }, "dacb"],
    [{ field: "duration_secs", ascending: false }, "badc"],
  ] as [SortOrder, string][])("%o → %s", (order, expected) => {
    expect(ids(order)).toBe(expected);
  });

  it.each([
    // By rank, not as text (where "A" would come before "A+"); rows without a grade always last.
    [true, "bdaec"],
    [false, "eabdc"],
  ])("sorts grades by rank, ascending %s → %s", (ascending, expected) => {
    const graded = [
      row("a", { load_grade: "A" }),
      row("b", { load_grade: "A+" }),
      row("c", { load_grade: null }),
      row("d", { load_grade: "A+" }),
      row("e", { load_grade: "F" }),
    ];
    const sorted = sortHistory(graded, { field: "load_grade", ascending });
    expect(sorted.map((r) => r.id).join("")).toBe(expected);
  });

  it("leaves the backend's list untouched", () => {
    sortHistory(rows, { field: "upload_mbps", ascending: true });
    expect(rows.map((r) => r.id).join("")).toBe("abcd");
  });
});
