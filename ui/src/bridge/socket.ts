import { createListenerRegistry } from "./listeners";
import type { Transport } from "./types";

export const CONNECTION_LOST = "Connection to the Tavrolin backend was lost";
const FIRST_RETRY_MS = 250;
const LAST_RETRY_MS = 4000;

/** The part of the WebSocket API this transport uses, so a test can hand in its own socket. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

export interface SocketOptions {
  url: () => string;
  open: (url: string) => SocketLike;
  schedule?: (fn: () => void, ms: number) => void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

type Frame = { id?: unknown; ok?: unknown; error?: unknown; event?: unknown; payload?: unknown };

const OPEN = 1;

export function bridgeUrl(host: string, token: string | null): string {
  return `ws://${host}/bridge?token=${encodeURIComponent(token ?? "")}`;
}

export function createSocketTransport(options: SocketOptions): Transport {
  const schedule = options.schedule ?? ((fn, ms) => void setTimeout(fn, ms));
  const registry = createListenerRegistry();
  const sent = new Map<number, Pending>();
  const queued: { id: number; frame: string; call: Pending }[] = [];
  let nextId = 1;
  let retryMs = FIRST_RETRY_MS;
  let socket: SocketLike;

  function handleFrame(text: string) {
    let frame: Frame;
    try {
      frame = JSON.parse(text) as Frame;
    } catch {
      console.error("Ignoring a bridge frame that is not JSON:", text);
      return;
    }
    if (typeof frame.event === "string") {
      registry.dispatch(frame.event, frame.payload);
      return;
    }
    const call = typeof frame.id === "number" ? sent.get(frame.id) : undefined;
    if (!call) return;
    sent.delete(frame.id as number);
    if ("error" in frame) call.reject(String(frame.error));
    else call.resolve(frame.ok ?? null);
  }

  function send(id: number, frame: string, call: Pending) {
    sent.set(id, call);
    socket.send(frame);
  }

  function connect() {
    socket = options.open(options.url());
    socket.onopen = () => {
      retryMs = FIRST_RETRY_MS;
      for (const { id, frame, call } of queued.splice(0)) send(id, frame, call);
    };
    socket.onmessage = (ev) => {
      if (typeof ev.data === "string") handleFrame(ev.data);
    };
    socket.onerror = () => {
      // The close that follows does the work.
    };
    socket.onclose = () => {
      // Calls already sent cannot be answered any more; queued ones go out on the next socket.
      for (const call of sent.values()) call.reject(CONNECTION_LOST);
      sent.clear();
      schedule(connect, retryMs);
      retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
    };
  }

  connect();

  return {
    nativeDialogs: false,
    invoke(cmd, args) {
      const id = nextId++;
      const frame = JSON.stringify({ id, cmd, args });
      return new Promise((resolve, reject) => {
        const call = { resolve, reject };
        if (socket.readyState === OPEN) send(id, frame, call);
        else queued.push({ id, frame, call });
      });
    },
    async listen(event, handler) {
      return registry.add(event, handler);
    },
  };
}
