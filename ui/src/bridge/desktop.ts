import { errorText } from "./errors";
import { createListenerRegistry } from "./listeners";
import type { Transport } from "./types";

export interface DesktopMessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface WebkitWindow {
  webkit?: { messageHandlers?: { bridge?: DesktopMessageHandler } };
}

export function desktopHandler(win: Window): DesktopMessageHandler | undefined {
  return (win as unknown as WebkitWindow).webkit?.messageHandlers?.bridge;
}

/** The desktop shell answers with a JSON text; an empty answer stands for null. */
function parseAnswer(answer: unknown): unknown {
  if (typeof answer !== "string") return answer ?? null;
  return answer === "" ? null : JSON.parse(answer);
}

export function createDesktopTransport(win: Window, handler: DesktopMessageHandler): Transport {
  const registry = createListenerRegistry();
  // The shell's injected script turns every backend event into one DOM event on window.
  win.addEventListener("tavrolin-event", (ev) => {
    const detail = (ev as CustomEvent<{ event: string; payload: unknown }>).detail;
    if (detail && typeof detail.event === "string") registry.dispatch(detail.event, detail.payload);
  });
  return {
    nativeDialogs: true,
    async invoke(cmd, args) {
      let answer: unknown;
      try {
        answer = await handler.postMessage(JSON.stringify({ cmd, args }));
      } catch (err) {
        throw errorText(err);
      }
      return parseAnswer(answer);
    },
    async listen(event, handle) {
      return registry.add(event, handle);
    },
  };
}
