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
    [{ field: "timestamp", ascending: false }, ["Date ▼", "Peer", "Upload", "Download", "Latency", "Duration", "Grade", "Calls (MOS)"]],
    [{ field: "upload_mbps", ascending: true }, ["Date", "Peer", "Upload ▲", "Download", "Latency", "Duration", "Grade", "Calls (MOS)"]],
    [{ field: "load_grade", ascending: false }, ["Date", "Peer", "Upload", "Download", "Latency", "Duration", "Grade ▼", "Calls (MOS)"]],
    [{ field: "call_mos", ascending: true }, ["Date", "Peer", "Upload", "Download", "Latency", "Duration", "Grade", "Calls (MOS) ▲"]],
  ] as [SortOrder, string[]][])("marks only the active sort header (%o)", (order, headers) => {
    const html = renderStatic(<HistoryTable rows={[ROW]} order={order} onSort={() => undefined} />);
    // The selection and actions columns are named for assistive technology only.
    expect(cells(html, "th")).toEqual(["Compare", ...headers, "Actions"]);
    expect(html.match(/<th[^>]*aria-sort=/g)).toHaveLength(headers.length);
  });

  it("formats every cell of a row", () => {
    const html = renderStatic(
      <HistoryTable rows={[ROW]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} />,
    );
    const date = new Date(ROW.timestamp);
    expect(cells(html, "td")).toEqual([
      "",
      `${date.toLocaleDateString()} ${date.toLocaleTimeString()}`,
      "nas 192.168.1.5",
      "941.3 Mbps",
      "100.0 Mbps",
      "0.13 ms",
      "15s × 2",
      "—",
      "—",
      "✕",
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
    expect(cells(html, "td").at(-3)).toBe(text);
    expect(html).toContain(`data-grade="${text}"`);
  });
});

describe("HistoryTable calls column", () => {
  it.each([
    [{ call_mos: 4.384, calls_verdict: "good", games_verdict: "fair" }, "4.38 Calls: good · Games: fair"],
    [{ call_mos: 2.5, calls_verdict: "poor", games_verdict: null }, "2.50 Calls: poor"],
    [{ call_mos: null }, "—"],
    [{}, "—"],
  ] as [Partial<TestResult>, string][])("shows %o as %s", (fields, text) => {
    const row = { ...ROW, ...fields } as TestResult;
    const html = renderStatic(
      <HistoryTable rows={[row]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} />,
    );
    expect(cells(html, "td").at(-2)).toBe(text);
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

describe("HistoryTable rows as ways on", () => {
  const render = (props: Partial<Parameters<typeof HistoryTable>[0]> = {}) =>
    renderStatic(
      <HistoryTable rows={[ROW]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} {...props} />,
    );

  it("opens the run through a real link to its address, named for the run", () => {
    const html = render();
    expect(html).toContain('href="/results/r1"');
    const date = new Date(ROW.timestamp);
    expect(html).toContain(`aria-label="Open the run of ${date.toLocaleDateString()} ${date.toLocaleTimeString()} with nas"`);
  });

  it("names its checkbox and delete button after the run", () => {
    const html = render();
    expect(html).toMatch(/<input type="checkbox" aria-label="Select the run of [^"]+ with nas for comparison"/);
    expect(html).toMatch(/<button type="button" class="history-delete" aria-label="Delete the run of [^"]+ with nas"/);
  });

  it("shows more than one stream beside the duration and marks a run of another setup", () => {
    const html = render({ rows: [{ ...ROW, parallel_streams: 4 }], marked: new Set(["r1"]) });
    expect(cells(html, "td")[6].replace(/&#x27;/g, "'")).toBe(
      "15s × 2 · 4× ◇ Measured with another stream count or duration than this peer's usual runs",
    );
    expect(html).toContain('data-marked="true"');
  });

  it("leaves the unchosen checkboxes disabled once two runs are chosen", () => {
    const rows = ["a", "b", "c"].map((id) => ({ ...ROW, id }));
    const html = render({ rows, selected: new Set(["a", "b"]) });
    const boxes = html.match(/<input type="checkbox"[^>]*>/g)!;
    expect(boxes.map((box) => [box.includes('checked=""'), box.includes('disabled=""')])).toEqual([
      [true, false],
      [true, false],
      [false, true],
    ]);
  });
});

describe("HistoryTable link kinds", () => {
  const render = (row: TestResult, language = "en") =>
    renderStatic(
      <HistoryTable rows={[row]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} />,
      language,
    );

  it.each([
    [{ local_link_kind: "wireless", peer_link_kind: "wired" }, "wireless wired", "Link: this computer Wi-Fi, peer wired"],
    [{ local_link_kind: "loopback", peer_link_kind: "loopback" }, "loopback loopback", "Link: this computer loopback (this same computer), peer loopback (this same computer)"],
    // An older peer could not say what its link is.
    [{ local_link_kind: "wired", peer_link_kind: null }, "wired unknown", "Link: this computer wired, peer unknown"],
  ] as [Partial<TestResult>, string, string][])("draws %o beside the peer, named in words", (kinds, drawn, label) => {
    const html = render({ ...ROW, ...kinds });
    expect(html).toContain(`<span class="history-link" role="img" aria-label="${label}" title="${label}" data-kinds="${drawn}">`);
    expect(html.match(/<svg class="link-kind-icon/g)).toHaveLength(2);
    // The drawings add no text: the cell still reads as the peer's name and address.
    expect(cells(html, "td")[2]).toBe("nas 192.168.1.5");
  });

  it("names the kinds in the user's language", () => {
    const html = render({ ...ROW, local_link_kind: "wireless", peer_link_kind: "wired" }, "de");
    expect(html).toContain('aria-label="Verbindung: dieser Computer WLAN, Peer kabelgebunden"');
  });

  it("draws nothing for a run stored before the kinds were recorded", () => {
    expect(render(ROW)).not.toContain("history-link");
    expect(render({ ...ROW, local_link_kind: null, peer_link_kind: null })).not.toContain("history-link");
  });
});

describe("HistoryTable peer kinds", () => {
  const render = (row: TestResult, language: string) =>
    renderStatic(
      <HistoryTable rows={[row]} order={{ field: "timestamp", ascending: false }} onSort={() => undefined} />,
      language,
    );

  it.each([
    ["en", "An iperf3 server, tested in its own protocol"],
    ["de", "Ein iperf3-Server, in seinem eigenen Protokoll getestet"],
    ["zh-CN", "iperf3 服务器，用它自己的协议测试"],
  ])("marks an iperf3 server in %s and leaves Tavrolin peers and older records bare", (language, hint) => {
    const html = render({ ...ROW, peer_kind: "iperf3" }, language);
    expect(html).toContain(`<span class="history-peer-kind" title="${hint}">iperf3</span>`);
    expect(cells(html, "td")[2]).toBe("nas iperf3 192.168.1.5");
    for (const row of [{ ...ROW, peer_kind: "tavrolin" as const }, ROW]) {
      expect(render(row, language)).not.toContain("history-peer-kind");
    }
  });
});
