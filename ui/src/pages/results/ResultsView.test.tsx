import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { NO_LOAD_FIGURES } from "../../testing/sampleResult";
import ResultsView from "./ResultsView";
import { renderStatic, textsOf } from "./renderStatic";

const RESULT: TestResult = {
  id: "3f0c1a52-8d4e-4b7a-9c1e-2a5b6c7d8e9f",
  timestamp: "2026-03-01T12:34:56.789+00:00",
  remote_name: "nas <box>",
  remote_ip: "192.168.1.5",
  upload_mbps: 941.25,
  download_mbps: 0.05,
  duration_secs: 15,
  latency_min_ms: 0.125,
  latency_avg_ms: 0.5,
  latency_max_ms: 1.005,
  latency_jitter_ms: 0.0449,
  latency_loss_pct: 2.5,
  parallel_streams: 4,
  ...NO_LOAD_FIGURES,
};

function details(result: TestResult) {
  const html = renderStatic(<ResultsView result={result} chartData={[]} />);
  const keys = textsOf(html, "detail-key");
  const values = textsOf(html, "detail-value");
  return Object.fromEntries(keys.map((key, i) => [key, values[i]]));
}

describe("ResultsView", () => {
  it("shows the three figures with their decimals, halves away from zero", () => {
    const html = renderStatic(<ResultsView result={RESULT} chartData={[]} />);
    expect(textsOf(html, "figure-label")).toEqual(["↑ Upload", "↓ Download", "◎ Latency (avg)"]);
    expect(textsOf(html, "figure-value")).toEqual(["941.3", "0.1", "0.50"]);
    expect(textsOf(html, "figure-unit")).toEqual(["Mbps", "Mbps", "ms"]);
  });

  it("lists the details in order with their formats", () => {
    const shown = details(RESULT);
    expect(Object.keys(shown)).toEqual([
      "Latency min / avg / max",
      "Jitter",
      "Packet loss",
      "Parallel streams",
      "Peer",
      "IP Address",
      "Duration",
      "Tested at",
    ]);
    expect(shown).toMatchObject({
      "Latency min / avg / max": "0.13 / 0.50 / 1.01 ms",
      Jitter: "0.04 ms",
      "Packet loss": "3 %",
      "Parallel streams": "4×",
      Peer: "nas <box>",
      "IP Address": "192.168.1.5",
      Duration: "15s",
      "Tested at": new Date(RESULT.timestamp).toLocaleString(),
    });
  });

  it("shows a result without loss or stream count as 0 % and 1×", () => {
    const { latency_loss_pct: _loss, parallel_streams: _streams, ...older } = RESULT;
    const shown = details(older as TestResult);
    expect(shown["Packet loss"]).toBe("0 %");
    expect(shown["Parallel streams"]).toBe("1×");
  });

  it.each([
    [[], 0],
    [[{ time: 1, upload: 900 }], 1],
  ])("draws the chart box only with points (%o)", (points, boxes) => {
    const html = renderStatic(<ResultsView result={RESULT} chartData={points} />);
    expect(html.match(/data-testid="results-chart"/g) ?? []).toHaveLength(boxes);
  });

  it("shows the responsiveness card between the details and the diagnosis", () => {
    const html = renderStatic(<ResultsView result={RESULT} chartData={[]} />);
    const at = (marker: string) => html.indexOf(marker);
    expect(at('data-testid="responsiveness"')).toBeGreaterThan(at("detail-card"));
    expect(at('data-testid="responsiveness"')).toBeLessThan(at('data-testid="diagnosis"'));
  });

  it("starts the diagnosis in its loading state, and offers both ways on", () => {
    const html = renderStatic(<ResultsView result={RESULT} chartData={[]} />);
    expect(textsOf(html, "diagnosis-loading")).toEqual(["…"]);
    expect(textsOf(html, "btn")).toEqual(["Test Again", "View History", "Compare with previous", "Delete run"]);
  });

  it("offers a stored run the way back to History instead of a new test", () => {
    const html = renderStatic(<ResultsView result={RESULT} chartData={[]} kind="stored" />);
    expect(textsOf(html, "btn")).toEqual(["← Back to History", "Compare with previous", "Delete run"]);
    // Until the history has answered, there is no previous run to compare with.
    expect(html).toMatch(/<button type="button" class="btn btn-secondary" disabled="">Compare with previous/);
  });

  it("says why a run stored without samples has no chart", () => {
    const html = renderStatic(<ResultsView result={RESULT} chartData={undefined} kind="stored" />);
    expect(html).not.toContain('data-testid="results-chart"');
    expect(textsOf(html, "results-no-chart")).toEqual(["No chart: this run was stored before charts were kept."]);
    expect(renderStatic(<ResultsView result={RESULT} chartData={undefined} />, "de")).toContain(
      "Kein Diagramm: Dieser Test wurde gespeichert, bevor Diagramme aufbewahrt wurden.",
    );
  });
});
