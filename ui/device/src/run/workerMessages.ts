/** Between the page and its download worker. */
export type WorkerCommand = { type: "start"; run: string; streams: number } | { type: "stop" };

/** `at` is on the wall clock (time origin + now), in milliseconds; `bytes` over all streams. */
export type WorkerCount = { type: "count"; at: number; bytes: number; final: boolean };
export type WorkerReply = WorkerCount | { type: "stopped" };

export interface ReceivedMessage {
  type: "received";
  elapsed_ms: number;
  bytes: number;
}

/** A worker's count as the page reports it: time since the page got the download phase. */
export function receivedOf(count: WorkerCount, pageOrigin: number, phaseStart: number): ReceivedMessage {
  return { type: "received", elapsed_ms: Math.max(0, count.at - pageOrigin - phaseStart), bytes: count.bytes };
}
