import { startDownload, type Transfer } from "./download";
import { STARTING, isRunning, stepRun, type Effect, type RunRequest, type RunState } from "./runState";
import { parseServerMessage } from "./serverMessages";
import { controlUrl } from "./testUrls";
import { startUpload } from "./upload";
import type { RunResult } from "./result";

export interface SessionHooks {
  /** Every new state of the run, for the view. */
  changed(state: RunState): void;
  /** A finished run, once. */
  finished(result: RunResult): void;
}

export interface Session {
  abort(reason: "hidden" | "user"): void;
  running(): boolean;
}

/**
 * A handshake the browser refused tells the page nothing about why; asking the same address
 * plainly shows whether the computer is busy with another test (429).
 */
async function refusedAsBusy(): Promise<boolean> {
  try {
    const response = await fetch("/api/control", { cache: "no-store" });
    return response.status === 429;
  } catch {
    return false;
  }
}

/** One run against the computer that served this page, from the handshake to the result. */
export function startSession(request: RunRequest, hooks: SessionHooks): Session {
  const socket = new WebSocket(controlUrl(window.location));
  let state = STARTING;
  let opened = false;
  let transfers: Transfer[] = [];

  const carryOut = (effect: Effect) => {
    switch (effect.kind) {
      case "send":
        if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(effect.message));
        break;
      case "download": {
        const phaseStart = performance.now();
        transfers.push(
          startDownload(effect.run, effect.streams, phaseStart, (received) => {
            if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(received));
          }),
        );
        break;
      }
      case "upload":
        transfers.push(startUpload(effect.run, effect.streams));
        break;
      case "stop-transfers":
        for (const transfer of transfers) transfer.stop();
        transfers = [];
        break;
      case "save":
        hooks.finished(effect.result);
        break;
      case "close":
        socket.close(1000);
        break;
    }
  };

  const dispatch = (event: Parameters<typeof stepRun>[1]) => {
    const step = stepRun(state, event, request);
    state = step.state;
    step.effects.forEach(carryOut);
    hooks.changed(state);
  };

  socket.onopen = () => {
    opened = true;
  };
  socket.onmessage = (event) => {
    const message = parseServerMessage(event.data);
    if (message) dispatch({ kind: "message", message });
  };
  socket.onclose = () => {
    if (opened) dispatch({ kind: "closed" });
    else if (isRunning(state)) void refusedAsBusy().then((busy) => dispatch({ kind: "refused", busy }));
  };

  hooks.changed(state);
  return {
    abort: (reason) => dispatch({ kind: "abort", reason }),
    running: () => isRunning(state),
  };
}
