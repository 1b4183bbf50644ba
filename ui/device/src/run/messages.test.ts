import { describe, expect, it } from "vitest";
import { RESULT } from "../testing/sampleRunResult";
import { STARTING, stepRun, type Effect, type RunEvent, type RunState } from "./runState";
import { parseServerMessage, type ServerMessage } from "./serverMessages";
import { receivedOf } from "./workerMessages";

const HELLO = {
  type: "hello",
  run: "0123456789abcdef0123456789abcdef",
  server_name: "nas",
  same_computer: false,
  duration_choices: [5, 10, 20, 30],
  default_duration_secs: 10,
  streams: 6,
};

describe("parseServerMessage", () => {
  it.each([
    ["hello", HELLO, HELLO],
    ["hello without same_computer", { ...HELLO, same_computer: undefined }, { ...HELLO, same_computer: false }],
    ["hello without a run", { ...HELLO, run: 5 }, null],
    ["latency phase", { type: "phase", phase: "latency" }, { type: "phase", phase: "latency" }],
    ["download phase", { type: "phase", phase: "download", duration_secs: 10 }, { type: "phase", phase: "download", duration_secs: 10 }],
    ["direction phase without a duration", { type: "phase", phase: "upload" }, null],
    ["unknown phase", { type: "phase", phase: "warmup", duration_secs: 1 }, null],
    ["ping", { type: "ping", index: 3, rtt_ms: 0.4 }, { type: "ping", index: 3, rtt_ms: 0.4 }],
    [
      "progress",
      { type: "progress", direction: "upload", elapsed_ms: 250, mbps: 93.1, fraction: 0.1, extra: 1 },
      { type: "progress", direction: "upload", elapsed_ms: 250, mbps: 93.1, fraction: 0.1 },
    ],
    ["progress in no direction", { type: "progress", direction: "sideways", elapsed_ms: 1, mbps: 1, fraction: 0 }, null],
    ["loaded", { type: "loaded", direction: "download", rtt_ms: 12 }, { type: "loaded", direction: "download", rtt_ms: 12 }],
    ["result", { type: "result", result: RESULT }, { type: "result", result: RESULT }],
    [
      "result with unmeasured figures left out",
      { type: "result", result: { ...RESULT, latency_median_ms: undefined, load_grade: undefined } },
      { type: "result", result: { ...RESULT, latency_median_ms: null, load_grade: null } },
    ],
    ["result with a text rate", { type: "result", result: { ...RESULT, download_mbps: "94" } }, null],
    ["error", { type: "error", message: "nothing received" }, { type: "error", message: "nothing received" }],
    ["error without text", { type: "error" }, { type: "error", message: "" }],
    ["unknown type", { type: "later" }, null],
    ["an array", [HELLO], null],
  ])("%s", (_, message, expected) => {
    expect(parseServerMessage(JSON.stringify(message))).toEqual(expected);
  });

  it.each([["not json"], [new ArrayBuffer(4)], ["null"], ['"hello"']])("ignores %j", (data) => {
    expect(parseServerMessage(data)).toBeNull();
  });
});

const REQUEST = { durationSecs: 20, browser: "Chrome 131 on Android" };
const message = (m: object): RunEvent => ({ kind: "message", message: parseServerMessage(JSON.stringify(m)) as ServerMessage });

/** The state after the events, with every effect asked for on the way. */
function run(events: RunEvent[], request = REQUEST): { state: RunState; effects: Effect[] } {
  let state = STARTING;
  const effects: Effect[] = [];
  for (const event of events) {
    const step = stepRun(state, event, request);
    state = step.state;
    effects.push(...step.effects);
  }
  return { state, effects };
}

const THROUGH_UPLOAD: RunEvent[] = [
  message(HELLO),
  message({ type: "phase", phase: "latency" }),
  message({ type: "ping", index: 9, rtt_ms: 0.5 }),
  message({ type: "phase", phase: "download", duration_secs: 20 }),
  message({ type: "progress", direction: "download", elapsed_ms: 500, mbps: 90, fraction: 0.25 }),
  message({ type: "loaded", direction: "download", rtt_ms: 14 }),
  message({ type: "phase", phase: "upload", duration_secs: 20 }),
];
const RUN_ID = HELLO.run;
const START: Effect = { kind: "send", message: { type: "start", duration_secs: 20, browser: REQUEST.browser } };

describe("stepRun", () => {
  it("answers the hello with start, then starts and stops the transfers with the phases and saves the result", () => {
    const { state, effects } = run([...THROUGH_UPLOAD, message({ type: "result", result: RESULT })]);
    expect(effects).toEqual([
      START,
      { kind: "download", run: RUN_ID, streams: 6 },
      { kind: "stop-transfers" },
      { kind: "upload", run: RUN_ID, streams: 6 },
      { kind: "stop-transfers" },
      { kind: "save", result: RESULT },
    ]);
    expect(state).toMatchObject({ stage: "done", result: RESULT, serverName: "nas", loaded: { download: 14 }, ending: null });
  });

  it.each([
    ["a duration the computer offers", 20, 20],
    ["one it does not", 45, 10],
  ])("asks for %s", (_, asked, sent) => {
    const { effects } = run([message(HELLO)], { ...REQUEST, durationSecs: asked });
    expect(effects).toEqual([{ kind: "send", message: { type: "start", duration_secs: sent, browser: REQUEST.browser } }]);
  });

  it.each([
    ["latency", THROUGH_UPLOAD.slice(0, 3), { stage: "latency", figure: { unit: "ms", value: 0.5 }, fraction: 0.5 }],
    ["download", THROUGH_UPLOAD.slice(0, 5), { stage: "download", figure: { unit: "mbps", value: 90 }, fraction: 0.25 }],
    [
      "a progress of the other direction is ignored",
      [...THROUGH_UPLOAD, message({ type: "progress", direction: "download", elapsed_ms: 1, mbps: 5, fraction: 0.9 })],
      { stage: "upload", figure: null, fraction: 0 },
    ],
    ["the same-computer warning", [message({ ...HELLO, same_computer: true })], { stage: "waiting", sameComputer: true }],
  ])("shows %s", (_, events, expected) => {
    expect(run(events).state).toMatchObject(expected);
  });

  it.each([
    [
      "hidden mid-test",
      { kind: "abort", reason: "hidden" } as RunEvent,
      { kind: "hidden" },
      [{ kind: "send", message: { type: "abort", reason: "hidden" } }, { kind: "stop-transfers" }, { kind: "close" }],
    ],
    [
      "stopped by the user",
      { kind: "abort", reason: "user" } as RunEvent,
      { kind: "stopped" },
      [{ kind: "send", message: { type: "abort", reason: "user" } }, { kind: "stop-transfers" }, { kind: "close" }],
    ],
    ["connection lost", { kind: "closed" } as RunEvent, { kind: "lost" }, [{ kind: "stop-transfers" }]],
    [
      "an error from the computer",
      message({ type: "error", message: "no data" }),
      { kind: "failed", message: "no data" },
      [{ kind: "stop-transfers" }, { kind: "close" }],
    ],
  ])("ends without saving when %s, and ignores a late result", (_, event, ending, endEffects) => {
    const { state, effects } = run([...THROUGH_UPLOAD, event, message({ type: "result", result: RESULT }), { kind: "closed" }]);
    expect(state.stage).toBe("ended");
    expect(state.ending).toEqual(ending);
    expect(state.result).toBeNull();
    expect(effects.slice(4)).toEqual(endEffects);
    expect(effects.some((effect) => effect.kind === "save")).toBe(false);
  });

  it.each([
    [true, { kind: "busy" }],
    [false, { kind: "unreachable" }],
  ])("a refused connection (busy %s) ends as %j", (busy, ending) => {
    expect(run([{ kind: "refused", busy }]).state).toMatchObject({ stage: "ended", ending });
  });

  it("ignores a second hello and a ping after the result", () => {
    const { state, effects } = run([
      message(HELLO),
      message({ ...HELLO, run: "other" }),
      ...THROUGH_UPLOAD.slice(1),
      message({ type: "result", result: RESULT }),
      message({ type: "ping", index: 1, rtt_ms: 9 }),
    ]);
    expect(effects.filter((effect) => effect.kind === "send")).toEqual([START]);
    expect(state).toMatchObject({ run: RUN_ID, stage: "done", figure: null });
  });
});

describe("receivedOf", () => {
  it.each([
    [{ at: 1_000_500.25, bytes: 10 }, 1_000_000, 100, { elapsed_ms: 400.25, bytes: 10 }],
    [{ at: 1_000_050, bytes: 0 }, 1_000_000, 100, { elapsed_ms: 0, bytes: 0 }],
  ])("a count %j on a page started at %d, phase at %d, reports %j", (count, origin, phaseStart, expected) => {
    expect(receivedOf({ type: "count", final: false, ...count }, origin, phaseStart)).toEqual({ type: "received", ...expected });
  });
});
