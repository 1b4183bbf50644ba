import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { NO_LOAD_FIGURES } from "../../testing/sampleResult";
import HistoryPage from "../HistoryPage";
import { renderStatic } from "../results/renderStatic";
import HistoryTable from "./HistoryTable";
import type { SortOrder } from "./sortHistory";

const ROW: TestResult = {
  id: "r1",
  timestamp: "2026-03-01T12:34:56+00:00",
  remote_name: "nas",
  remote_ip: "192.168.1.5",
  upload_mbps: 941.25,
  download_mbps: 99.95,
  duration_secs: 15,
  latency_min_ms: 0.1,
  latency_avg_ms: 0.125,
  latency_max_ms: 0.3,
  latency_jitter_ms: 0.05,
  latency_loss_pct: 0,
  parallel_streams: 1,
  ...NO_LOAD_FIGURES,
};

const cells = (html: string, tag: "th" | "td") =>
  [...html.matchAll(new RegExp(`<${tag}[^>]*>(.*?)</${tag}>`, "g"))].map((m) => m[1].replace(/<[^>]+>/g, ""));

describe("HistoryTable", () => {
  it.each([
    [{ field: "timestamp", ascending: false }, ["Date ▼", "Peer", "IP", "Upload", "Download", "Latency", "Duration", "Grade"]],
    [{ field: "upload_mbps", ascending: true }, ["Date", "Peer", "IP", "Upload ▲", "Download", "Latency", "Duration", "Grade"]],
    [{ field: "load_grade", ascending: false }, ["Date", "Peer", "IP", "Upload", "Download", "Latency", "Duration", "Grade ▼"]],
  ] as [SortOrder, string[]][])("marks only the active sort header (%o)", (order, headers) => {
    const html = renderStatic(<HistoryTable rows={[ROW]} order={order} onSort={() => undefined} />);
    expect(cells(html, "th")).toEqual(headers);
  });

  it("formats every cell of a row", () => {
    const html = renderStatic(
      <HistoryTable rows={[ROW]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} />,
    );
    expect(cells(html, "td")).toEqual([
      new Date(ROW.timestamp).toLocaleString(),
      "nas",
      "192.168.1.5",
      "941.3 Mbps",
      "100.0 Mbps",
      "0.13 ms",
      "15s × 2",
      "—",
    ]);
    expect(html).toContain('<b class="history-upload">941.3</b>');
    expect(html).toContain('<b class="history-download">100.0</b>');
  });
});

describe("HistoryTable grade column", () => {
  it.each([
    ["B", "B"],
    ["A+", "A+"],
    [null, "—"],
    [undefined, "—"],
  ])("shows the backend's grade %s as %s", (grade, text) => {
    const row = { ...ROW, load_grade: grade } as TestResult;
    const html = renderStatic(
      <HistoryTable rows={[row]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} />,
    );
    expect(cells(html, "td").at(-1)).toBe(text);
    expect(html).toContain(`data-grade="${text}"`);
  });
});

describe("HistoryPage before the history has answered", () => {
  it("counts 0, shows the empty state and disables both buttons", () => {
    const html = renderStatic(<HistoryPage />);
    expect(html).toContain("History (0)");
    expect(html).toContain("No results yet");
    expect(html.match(/<button[^>]*disabled=""/g)).toHaveLength(2);
  });
});
