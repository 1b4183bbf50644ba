import { describe, expect, it, vi } from "vitest";
import type { TestResult } from "../bridge/records";
import { NO_LOAD_FIGURES } from "../testing/sampleResult";
import { loadDiagnosis } from "./loadDiagnosis";

const RESULT = {
  id: "now",
  timestamp: "2026-03-01T12:00:00+00:00",
  remote_name: "nas",
  remote_ip: "10.0.0.2",
  upload_mbps: 300,
  download_mbps: 300,
  duration_secs: 15,
  latency_min_ms: 0.1,
  latency_avg_ms: 0.2,
  latency_max_ms: 0.3,
  latency_jitter_ms: 0.05,
  latency_loss_pct: 0,
  parallel_streams: 1,
  ...NO_LOAD_FIGURES,
} satisfies TestResult;

const BASELINE = [1, 2, 3].map((day) => ({ ...RESULT, id: `old${day}`, timestamp: `2026-02-0${day}T00:00:00+00:00`, upload_mbps: 900, download_mbps: 900 }));

function answering(answers: Record<string, () => Promise<unknown>>) {
  const asked: string[] = [];
  const invoke = (cmd: string) => {
    asked.push(cmd);
    return answers[cmd]();
  };
  return { invoke, asked };
}

describe("loadDiagnosis", () => {
  it("asks for both inputs before either answers", async () => {
    let answerHistory!: (value: unknown) => void;
    const fake = answering({
      get_history: () => new Promise((resolve) => (answerHistory = resolve)),
      get_connection_count: () => Promise.resolve(600),
    });
    const pending = loadDiagnosis(RESULT, fake.invoke);
    expect(fake.asked.sort()).toEqual(["get_connection_count", "get_history"]);
    answerHistory(BASELINE);
    expect((await pending).map((f) => f.code)).toEqual(["speed_degradation", "high_connection_count"]);
  });

  it.each([
    ["history", { get_history: () => Promise.reject("unable to open database file"), get_connection_count: () => Promise.resolve(600) }, ["high_connection_count"]],
    ["connection count", { get_history: () => Promise.resolve(BASELINE), get_connection_count: () => Promise.reject("no") }, ["speed_degradation"]],
    ["both", { get_history: () => Promise.reject("a"), get_connection_count: () => Promise.reject("b") }, []],
    ["history with a non-list answer", { get_history: () => Promise.resolve(null), get_connection_count: () => Promise.resolve(0) }, []],
  ])("runs the other rules when the %s fails", async (_name, answers, codes) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const findings = await loadDiagnosis(RESULT, answering(answers).invoke);
    expect(findings.map((f) => f.code)).toEqual(codes);
    warn.mockRestore();
  });
});

describe("loadDiagnosis of a stored run", () => {
  const later = [4, 5, 6].map((day) => ({ ...RESULT, id: `new${day}`, timestamp: `2026-03-0${day}T00:00:00+00:00`, upload_mbps: 900, download_mbps: 900 }));

  it("judges against the runs before it only, and does not ask today's connection count", async () => {
    const fake = answering({
      get_history: () => Promise.resolve([...later, RESULT]),
      get_connection_count: () => Promise.resolve(600),
    });
    // The later, faster runs would make it look degraded; they did not exist when it ran.
    expect(await loadDiagnosis(RESULT, fake.invoke, true)).toEqual([]);
    expect(fake.asked).toEqual(["get_history"]);
    const withBaseline = answering({ get_history: () => Promise.resolve([...later, ...BASELINE]), get_connection_count: () => Promise.resolve(0) });
    expect((await loadDiagnosis(RESULT, withBaseline.invoke, true)).map((f) => f.code)).toEqual(["speed_degradation"]);
  });

  it("keeps every run for a live one", async () => {
    const fake = answering({ get_history: () => Promise.resolve(later), get_connection_count: () => Promise.resolve(0) });
    expect((await loadDiagnosis(RESULT, fake.invoke)).map((f) => f.code)).toEqual(["speed_degradation"]);
  });
});
