import type { Transfer } from "./download";
import { transferPath } from "./testUrls";

/** One POST body: large enough to keep a stream busy, small enough for mobile browsers. */
export const UPLOAD_BODY_BYTES = 4 * 1024 * 1024;
/** crypto.getRandomValues fills at most this much per call. */
const RANDOM_CHUNK = 65536;

/** Random bytes, so that nothing on the way can shrink them. */
function uploadBody(): Blob {
  const bytes = new Uint8Array(UPLOAD_BODY_BYTES);
  for (let offset = 0; offset < bytes.length; offset += RANDOM_CHUNK) {
    crypto.getRandomValues(bytes.subarray(offset, offset + RANDOM_CHUNK));
  }
  return new Blob([bytes], { type: "application/octet-stream" });
}

/**
 * Runs `streams` loops of POSTs until stopped. The page counts nothing here: the computer counts
 * what arrives, which is the only honest upload figure. A refused POST (the phase is over) ends
 * its loop.
 */
export function startUpload(run: string, streams: number): Transfer {
  const controller = new AbortController();
  const body = uploadBody();
  const loop = async (stream: number) => {
    while (!controller.signal.aborted) {
      const response = await fetch(transferPath("upload", run, stream, Math.random), {
        method: "POST",
        body,
        cache: "no-store",
        signal: controller.signal,
      });
      await response.arrayBuffer();
      if (!response.ok) return;
    }
  };
  for (let stream = 0; stream < streams; stream++) loop(stream).catch(() => undefined);
  return { stop: () => controller.abort() };
}
