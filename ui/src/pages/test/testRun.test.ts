import { describe, expect, it } from "vitest";
import type { Peer, TestResult } from "../../bridge/records";
import type { Args } from "../../bridge/types";
import { createTestRun, runTestArgs, type TestRunRequest, type TestRunView } from "./testRun";

const PEER: Peer = { id: "manual:10.0.0.2:15201", name: "10.0.0.2", ip: "10.0.0.2", port: 15201, version: null, proto: 2 };
const RESULT = { id: "r1" } as TestResult;

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * A bridge whose subscriptions and run complete only when the test says so, recording the order
 * of everything the test run asks of it.
 */
function scriptedBridge() {
  const log: string[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const pendingListens: { event: string; done: Deferred<() => void> }[] = [];
  const runs: Deferred<unknown>[] = [];
  const bridge = {
    listen(event: string, handler: (payload: unknown) => void) {
      log.push(`listen ${event}`);
      const done = deferred<() => void>();
      pendingListens.push({ event, done });
      return done.promise.then(() => {
        const set = handlers.get(event) ?? new Set();
        set.add(handler);
        handlers.set(event, set);
        return () => {
          log.push(`unlisten ${event}`);
          set.delete(handler);
        };
      });
    },
    invoke(cmd: string, args: Args) {
      log.push(`invoke ${cmd} ${JSON.stringify(args)}`);
      const run = deferred<unknown>();
      runs.push(run);
      return run.promise;
    },
    holdScreenAwake() {
      log.push("wake lock");
      return () => log.push("wake lock released");
    },
  };
  return {
    bridge,
    log,
    runs,
    emit(event: string, payload: unknown) {
      handlers.get(event)?.forEach((handler) => handler(payload));
    },
    async completeListens() {
      while (pendingListens.length > 0) {
        pendingListens.shift()!.done.resolve(() => undefined);
        await settle();
      }
    },
  };
}

function recordingView() {
  const seen: string[] = [];
  const view: TestRunView = {
    onPhase: (phase) => seen.push(`phase ${phase}`),
    onSample: (sample) => seen.push(`sample ${sample.current_mbps}`),
    onLoadedLatency: (sample) => seen.push(`loaded ${sample.phase} ${sample.rtt_ms}`),
    onSuccess: (result) => seen.push(`success ${result.id}`),
    onFailure: (text) => seen.push(`failure ${text}`),
  };
  return { view, seen };
}

describe("runTestArgs", () => {
  it.each([
    [{}, {}],
    [{ both: true }, { both: true }],
    [{ realtime: "call" }, {}],
    [{ realtime: "game" }, { realtime: "game" }],
  ] as [Partial<TestRunRequest>, Record<string, unknown>][])("sends only what differs from the default: %o", (asked, extra) => {
    expect(runTestArgs({ peer: PEER, duration: 2, streams: 1, ...asked })).toEqual({
      targetIp: "10.0.0.2",
      targetPort: 15201,
      remoteName: "10.0.0.2",
      durationSecs: 2,
      streams: 1,
      ...extra,
    });
  });
});

describe("createTestRun", () => {
  it("subscribes to the phase, the progress and the loaded latency, then starts the run with the peer's arguments", async () => {
    const fake = scriptedBridge();
    const { view, seen } = recordingView();
    createTestRun(fake.bridge, { peer: PEER, duration: 2, streams: 4 }).attach(view);
    await fake.completeListens();
    expect(fake.log).toEqual([
      "listen test-phase",
      "listen test-progress",
      "listen test-loaded-latency",
      "wake lock",
      'invoke run_test {"targetIp":"10.0.0.2","targetPort":15201,"remoteName":"10.0.0.2","durationSecs":2,"streams":4}',
    ]);
    fake.emit("test-phase", "upload");
    fake.emit("test-progress", { phase: "upload", elapsed_ms: 1000, current_mbps: 940 });
    fake.emit("test-loaded-latency", { phase: "upload", elapsed_ms: 1100, rtt_ms: 42.5 });
    fake.runs[0].resolve(RESULT);
    await settle();
    expect(seen).toEqual(["phase upload", "sample 940", "loaded upload 42.5", "success r1"]);
    expect(fake.log.slice(-1)).toEqual(["wake lock released"]);
  });

  it("waits for the phase subscription before asking for the progress one", async () => {
    const fake = scriptedBridge();
    createTestRun(fake.bridge, { peer: PEER, duration: 2, streams: 1 }).attach(recordingView().view);
    await settle();
    expect(fake.log).toEqual(["listen test-phase"]);
  });

  it("starts one run when the set-up runs twice, as React's development mode does", async () => {
    const fake = scriptedBridge();
    const run = createTestRun(fake.bridge, { peer: PEER, duration: 2, streams: 1 });
    const first = recordingView();
    const second = recordingView();
    const detachFirst = run.attach(first.view);
    detachFirst();
    run.attach(second.view);
    await fake.completeListens();
    expect(fake.log.filter((line) => line.startsWith("invoke"))).toHaveLength(1);
    fake.emit("test-phase", "download");
    fake.runs[0].resolve(RESULT);
    await settle();
    expect(first.seen).toEqual([]);
    expect(second.seen).toEqual(["phase download", "success r1"]);
    // The first set-up's subscriptions are removed as soon as they arrive.
    expect(fake.log.filter((line) => line.startsWith("unlisten"))).toEqual(["unlisten test-phase"]);
  });

  it("reports a failure with the backend's text exactly", async () => {
    const fake = scriptedBridge();
    const { view, seen } = recordingView();
    createTestRun(fake.bridge, { peer: PEER, duration: 2, streams: 1 }).attach(view);
    await fake.completeListens();
    fake.runs[0].reject("Latency connect failed: Connection refused [system:111]");
    await settle();
    expect(seen).toEqual(["failure Latency connect failed: Connection refused [system:111]"]);
    expect(fake.log.slice(-1)).toEqual(["wake lock released"]);
  });

  it.each([
    ["success", (run: Deferred<unknown>) => run.resolve(RESULT)],
    ["failure", (run: Deferred<unknown>) => run.reject("Upload connect failed: timed out")],
  ])("ignores the %s after the page was left, and stops listening", async (_name, finish) => {
    const fake = scriptedBridge();
    const { view, seen } = recordingView();
    const detach = createTestRun(fake.bridge, { peer: PEER, duration: 2, streams: 1 }).attach(view);
    await fake.completeListens();
    fake.emit("test-phase", "upload");
    detach();
    expect(fake.log.slice(-4)).toEqual([
      "unlisten test-phase",
      "unlisten test-progress",
      "unlisten test-loaded-latency",
      "wake lock released",
    ]);
    fake.emit("test-phase", "download");
    fake.emit("test-loaded-latency", { phase: "download", elapsed_ms: 4000, rtt_ms: 9 });
    finish(fake.runs[0]);
    await settle();
    expect(seen).toEqual(["phase upload"]);
  });

  it("never starts a run for a page left while subscribing", async () => {
    const fake = scriptedBridge();
    const detach = createTestRun(fake.bridge, { peer: PEER, duration: 2, streams: 1 }).attach(recordingView().view);
    detach();
    await fake.completeListens();
    expect(fake.log).toEqual(["listen test-phase", "unlisten test-phase"]);
  });
});
