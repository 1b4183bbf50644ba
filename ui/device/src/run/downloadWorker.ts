/**
 * Reads the download streams off the page's main thread, where rendering and timers would slow
 * the reading down. Chunks are counted and dropped; the running total goes to the page with the
 * time it was reached (on the shared wall clock, since a worker's own clock starts elsewhere).
 */
import { transferPath } from "./testUrls";
import type { WorkerCommand, WorkerCount, WorkerReply } from "./workerMessages";

/** The little of a dedicated worker's global scope used here (the page's types describe a window). */
interface WorkerScope {
  postMessage(message: WorkerReply): void;
  onmessage: ((event: MessageEvent<WorkerCommand>) => void) | null;
}
const scope = self as unknown as WorkerScope;

/** A count is posted at most this often while data flows, and always when a response ends. */
const POST_EVERY_MS = 20;

const controller = new AbortController();
let bytes = 0;
let lastPost = -Infinity;

function post(final: boolean): void {
  const now = performance.now();
  lastPost = now;
  const count: WorkerCount = { type: "count", at: performance.timeOrigin + now, bytes, final };
  scope.postMessage(count);
}

async function readStream(run: string, stream: number): Promise<void> {
  // The computer ends each body when the phase ends or the body reaches its cap; a new request
  // then either goes on reading or is refused once the phase is over.
  while (!controller.signal.aborted) {
    const response = await fetch(transferPath("download", run, stream, Math.random), {
      cache: "no-store",
      signal: controller.signal,
    });
    if (!response.ok || !response.body) return;
    const reader = response.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.byteLength;
      if (performance.now() - lastPost >= POST_EVERY_MS) post(false);
    }
    post(true);
  }
}

scope.onmessage = (event: MessageEvent<WorkerCommand>) => {
  const command = event.data;
  if (command.type === "start") {
    for (let stream = 0; stream < command.streams; stream++) {
      readStream(command.run, stream).catch(() => undefined);
    }
  } else {
    controller.abort();
    post(true);
    scope.postMessage({ type: "stopped" });
  }
};
