import { receivedOf, type ReceivedMessage, type WorkerCommand, type WorkerCount, type WorkerReply } from "./workerMessages";

/** The page reports the received total to the computer this often. */
export const REPORT_EVERY_MS = 100;

export interface Transfer {
  stop(): void;
}

/**
 * Starts the download streams in a worker and reports their total every 100 ms and whenever a
 * response ends. `phaseStart` is the page's clock when the download phase was announced.
 */
export function startDownload(run: string, streams: number, phaseStart: number, report: (m: ReceivedMessage) => void): Transfer {
  const worker = new Worker(new URL("./downloadWorker.ts", import.meta.url), { type: "module" });
  let latest: WorkerCount | null = null;
  let reported = -1;
  const reportLatest = () => {
    if (!latest || latest.bytes === reported) return;
    reported = latest.bytes;
    report(receivedOf(latest, performance.timeOrigin, phaseStart));
  };
  const timer = setInterval(reportLatest, REPORT_EVERY_MS);
  worker.onmessage = (event: MessageEvent<WorkerReply>) => {
    const reply = event.data;
    if (reply.type === "stopped") {
      worker.terminate();
      return;
    }
    latest = reply;
    if (reply.final) reportLatest();
  };
  const start: WorkerCommand = { type: "start", run, streams };
  worker.postMessage(start);
  return {
    stop() {
      clearInterval(timer);
      const stop: WorkerCommand = { type: "stop" };
      worker.postMessage(stop);
    },
  };
}
