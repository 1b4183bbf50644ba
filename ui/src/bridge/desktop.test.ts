import { describe, expect, it } from "vitest";
import { createDesktopTransport, type DesktopMessageHandler } from "./desktop";

/** Stands in for the shell's message handler: answers from a table, as the real one does. */
function shellAnswering(answers: Record<string, () => Promise<unknown>>) {
  const posted: unknown[] = [];
  const handler: DesktopMessageHandler = {
    postMessage(message) {
      const call = JSON.parse(message) as { cmd: string; args: unknown };
      posted.push(call);
      return answers[call.cmd]();
    },
  };
  const win = new EventTarget() as unknown as Window;
  return { transport: createDesktopTransport(win, handler), posted, win };
}

const emit = (win: Window, event: string, payload: unknown) =>
  win.dispatchEvent(new CustomEvent("tavrolin-event", { detail: { event, payload } }));

describe("desktop transport", () => {
  it("posts the command with its args and parses the JSON answer", async () => {
    const { transport, posted } = shellAnswering({
      get_peers: async () => '[{"id":"a"}]',
      clear_history: async () => "null",
      get_local_ip: async () => '"10.0.0.2"',
    });
    await expect(transport.invoke("get_peers", {})).resolves.toEqual([{ id: "a" }]);
    await expect(transport.invoke("clear_history", {})).resolves.toBeNull();
    await expect(transport.invoke("get_local_ip", {})).resolves.toBe("10.0.0.2");
    expect(posted[0]).toEqual({ cmd: "get_peers", args: {} });
  });

  it("rejects with the backend's text whether the shell rejects with an Error or a string", async () => {
    const { transport } = shellAnswering({
      run_test: async () => {
        throw new Error("Latency connect failed: Connection refused");
      },
      nope: () => Promise.reject("Command nope not found"),
    });
    await expect(transport.invoke("run_test", {})).rejects.toBe("Latency connect failed: Connection refused");
    await expect(transport.invoke("nope", {})).rejects.toBe("Command nope not found");
  });

  it("routes the injected events by name until unlistened", async () => {
    const { transport, win } = shellAnswering({});
    const phases: unknown[] = [];
    const removed: unknown[] = [];
    const stop = await transport.listen("test-phase", (p) => phases.push(p));
    await transport.listen("peer-removed", (p) => removed.push(p));
    emit(win, "test-phase", "latency");
    emit(win, "peer-removed", "x._tavrolin._tcp.local.");
    stop();
    emit(win, "test-phase", "upload");
    expect(phases).toEqual(["latency"]);
    expect(removed).toEqual(["x._tavrolin._tcp.local."]);
  });
});
