import { errorText } from "../../bridge/errors";
import type {
  LoadedLatencySample,
  Peer,
  PeerKind,
  RealtimeProfile,
  SpeedSample,
  TestPhase,
  TestResult,
} from "../../bridge/records";
import type { Args, Unlisten } from "../../bridge/types";

export interface TestRunBridge {
  invoke(cmd: string, args: Args): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** Starts keeping the display on; answers the release. */
  holdScreenAwake(): () => void;
}

/** What the page does with the run; only the page that is currently attached hears the outcome. */
export interface TestRunView {
  onPhase(phase: TestPhase): void;
  onSample(sample: SpeedSample): void;
  onLoadedLatency(sample: LoadedLatencySample): void;
  onSuccess(result: TestResult): void;
  onFailure(text: string): void;
}

export interface TestRunRequest {
  peer: Peer;
  duration: number;
  streams: number;
  both?: boolean;
  realtime?: RealtimeProfile;
  peerKind?: PeerKind;
}

export function runTestArgs({ peer, duration, streams, both, realtime, peerKind }: TestRunRequest): Args {
  const args: Args = { targetIp: peer.ip, targetPort: peer.port, remoteName: peer.name, durationSecs: duration, streams };
  // Only sent when asked for, so a run without them calls the backend exactly as before.
  if (both) args.both = true;
  if (realtime === "game") args.realtime = "game";
  if (peerKind === "iperf3") args.peerKind = peerKind;
  return args;
}

/**
 * One opening of the Test page. The page's set-up may attach several times (React runs effects
 * twice in development), yet the backend run starts once, and only after every subscription is
 * in place so that no event of the run is missed.
 */
export function createTestRun(bridge: TestRunBridge, request: TestRunRequest) {
  let started = false;
  let attachedView: TestRunView | undefined;
  let releaseWakeLock: (() => void) | undefined;

  function releaseScreen() {
    releaseWakeLock?.();
    releaseWakeLock = undefined;
  }

  async function start() {
    started = true;
    releaseWakeLock = bridge.holdScreenAwake();
    try {
      const result = (await bridge.invoke("run_test", runTestArgs(request))) as TestResult;
      attachedView?.onSuccess(result);
    } catch (reason) {
      attachedView?.onFailure(errorText(reason));
    } finally {
      releaseScreen();
    }
  }

  /** Subscribes the view and starts the run if this opening has not yet; answers the detach. */
  function attach(view: TestRunView): () => void {
    attachedView = view;
    let detached = false;
    const unlistens: Unlisten[] = [];
    const subscribe = async (event: string, handler: (payload: unknown) => void) => {
      const unlisten = await bridge.listen(event, (payload) => {
        if (!detached) handler(payload);
      });
      if (detached) unlisten();
      else unlistens.push(unlisten);
    };

    void (async () => {
      try {
        await subscribe("test-phase", (payload) => view.onPhase(payload as TestPhase));
        if (detached) return;
        await subscribe("test-progress", (payload) => view.onSample(payload as SpeedSample));
        if (detached) return;
        await subscribe("test-loaded-latency", (payload) => view.onLoadedLatency(payload as LoadedLatencySample));
      } catch (reason) {
        // Without the events the run would look frozen; show why instead of starting it.
        if (!detached && !started) view.onFailure(errorText(reason));
        return;
      }
      if (!detached && !started) await start();
    })();

    return () => {
      detached = true;
      unlistens.forEach((unlisten) => unlisten());
      if (attachedView === view) {
        // Leaving the page: the run goes on in the backend, but nobody watches the screen.
        attachedView = undefined;
        releaseScreen();
      }
    };
  }

  return { attach };
}

export type TestRun = ReturnType<typeof createTestRun>;
