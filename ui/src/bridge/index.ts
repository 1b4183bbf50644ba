import { createDesktopTransport, desktopHandler } from "./desktop";
import { errorText } from "./errors";
import { downloadCsv, hasSavePicker, pickCsvFile, writeCsvFile } from "./csvSave";
import { bridgeUrl, createSocketTransport, type SocketLike } from "./socket";
import { readToken } from "./token";
import type { Args, EventHandler, Transport, Unlisten } from "./types";

export { captureToken } from "./token";
export type { EventHandler, Unlisten } from "./types";

let transport: Transport | undefined;

/** One transport per page, made on first use: the desktop handler when the shell provides it. */
function currentTransport(): Transport {
  if (!transport) {
    const handler = desktopHandler(window);
    transport = handler
      ? createDesktopTransport(window, handler)
      : createSocketTransport({
          url: () => bridgeUrl(window.location.host, readToken(window)),
          open: (url) => new WebSocket(url) as unknown as SocketLike,
        });
  }
  return transport;
}

/** Calls a backend command; rejects with the backend's error text as a plain string. */
export function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  return currentTransport().invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a backend event; the promise yields the function that ends the subscription. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return currentTransport().listen(event, handler as EventHandler);
}

/** The desktop shell replaces window.confirm by a native dialog that answers with a promise. */
export async function confirmDialog(message: string): Promise<boolean> {
  return Boolean(await Promise.resolve(window.confirm(message)));
}

/** Writes the whole history as a CSV file the user picks; false when the user cancelled. */
export async function exportCsvToFile(): Promise<boolean> {
  const t = currentTransport();
  if (t.nativeDialogs) return Boolean(await t.invoke("export_csv_to_file", {}));
  try {
    if (!hasSavePicker(window)) {
      downloadCsv(window, csvText(await t.invoke("export_csv", {})));
      return true;
    }
    const file = await pickCsvFile(window);
    if (!file) return false;
    await writeCsvFile(file, csvText(await t.invoke("export_csv", {})));
    return true;
  } catch (err) {
    throw errorText(err);
  }
}

function csvText(answer: unknown): string {
  return typeof answer === "string" ? answer : "";
}
