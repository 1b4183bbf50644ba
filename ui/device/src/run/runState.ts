import type { RunResult } from "./result";
import type { Direction, ServerMessage } from "./serverMessages";

/** Idle pings the computer sends before the load; the latency stage's progress counts them. */
export const IDLE_PINGS = 20;

export type Stage = "connecting" | "waiting" | "latency" | Direction | "done" | "ended";

/** Why a run ended without a result. None of these is ever saved. */
export type Ending =
  | { kind: "busy" }
  | { kind: "unreachable" }
  | { kind: "hidden" }
  | { kind: "stopped" }
  | { kind: "lost" }
  | { kind: "failed"; message: string };

export interface RunState {
  stage: Stage;
  run: string | null;
  serverName: string | null;
  sameComputer: boolean;
  /** Parallel test streams per direction, as the hello asked. */
  streams: number;
  /** The live figure: the last idle ping, then the current direction's rate. */
  figure: { unit: "ms" | "mbps"; value: number } | null;
  /** How far the current stage has come, 0 to 1. */
  fraction: number;
  /** The latest latency under load per direction. */
  loaded: Partial<Record<Direction, number>>;
  result: RunResult | null;
  ending: Ending | null;
}

export type RunEvent =
  | { kind: "message"; message: ServerMessage }
  /** The control connection closed after it had opened. */
  | { kind: "closed" }
  /** The control connection never opened; `busy` when the computer answered 429. */
  | { kind: "refused"; busy: boolean }
  | { kind: "abort"; reason: "hidden" | "user" };

export type PageMessage =
  | { type: "start"; duration_secs: number; browser: string }
  | { type: "abort"; reason: "hidden" | "user" };

/** What the page must do after a step; the session carries these out in order. */
export type Effect =
  | { kind: "send"; message: PageMessage }
  | { kind: "download"; run: string; streams: number }
  | { kind: "upload"; run: string; streams: number }
  | { kind: "stop-transfers" }
  | { kind: "save"; result: RunResult }
  | { kind: "close" };

export interface RunRequest {
  durationSecs: number;
  browser: string;
}

export interface Step {
  state: RunState;
  effects: Effect[];
}

export const STARTING: RunState = {
  stage: "connecting",
  run: null,
  serverName: null,
  sameComputer: false,
  streams: 0,
  figure: null,
  fraction: 0,
  loaded: {},
  result: null,
  ending: null,
};

export function isRunning(state: RunState): boolean {
  return state.stage !== "done" && state.stage !== "ended";
}

const clampFraction = (value: number) => Math.min(1, Math.max(0, value));

function ended(state: RunState, ending: Ending, effects: Effect[]): Step {
  return { state: { ...state, stage: "ended", ending }, effects };
}

function onMessage(state: RunState, message: ServerMessage, request: RunRequest): Step {
  const keep = (next: RunState, effects: Effect[] = []): Step => ({ state: next, effects });
  switch (message.type) {
    case "hello": {
      if (state.stage !== "connecting") return keep(state);
      const duration = message.duration_choices.includes(request.durationSecs)
        ? request.durationSecs
        : message.default_duration_secs;
      const next: RunState = {
        ...state,
        stage: "waiting",
        run: message.run,
        serverName: message.server_name,
        sameComputer: message.same_computer,
        streams: message.streams,
      };
      return {
        state: next,
        effects: [{ kind: "send", message: { type: "start", duration_secs: duration, browser: request.browser } }],
      };
    }
    case "phase": {
      const next: RunState = { ...state, stage: message.phase, figure: null, fraction: 0 };
      if (message.phase === "latency" || state.run === null) return keep(next);
      const transfer: Effect = { kind: message.phase, run: state.run, streams: state.streams };
      return keep(next, message.phase === "upload" ? [{ kind: "stop-transfers" }, transfer] : [transfer]);
    }
    case "ping":
      return keep({
        ...state,
        figure: { unit: "ms", value: message.rtt_ms },
        fraction: clampFraction((message.index + 1) / IDLE_PINGS),
      });
    case "progress":
      if (message.direction !== state.stage) return keep(state);
      return keep({ ...state, figure: { unit: "mbps", value: message.mbps }, fraction: clampFraction(message.fraction) });
    case "loaded":
      return keep({ ...state, loaded: { ...state.loaded, [message.direction]: message.rtt_ms } });
    case "result":
      return {
        state: { ...state, stage: "done", result: message.result, fraction: 1, figure: null },
        effects: [{ kind: "stop-transfers" }, { kind: "save", result: message.result }],
      };
    case "error":
      return ended(state, { kind: "failed", message: message.message }, [{ kind: "stop-transfers" }, { kind: "close" }]);
  }
}

/**
 * One step of a run: the state after `event` and what to do about it. A run that has ended
 * ignores everything after, so a late message can neither revive nor save it.
 */
export function stepRun(state: RunState, event: RunEvent, request: RunRequest): Step {
  if (!isRunning(state)) return { state, effects: [] };
  switch (event.kind) {
    case "message":
      return onMessage(state, event.message, request);
    case "closed":
      return ended(state, { kind: "lost" }, [{ kind: "stop-transfers" }]);
    case "refused":
      return ended(state, { kind: event.busy ? "busy" : "unreachable" }, []);
    case "abort":
      return ended(state, { kind: event.reason === "hidden" ? "hidden" : "stopped" }, [
        { kind: "send", message: { type: "abort", reason: event.reason } },
        { kind: "stop-transfers" },
        { kind: "close" },
      ]);
  }
}
