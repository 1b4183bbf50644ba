import { createServer } from "node:net";
import { expect, type Page } from "@playwright/test";
import { interfaceUrl } from "./app";

export type BridgeAnswer<T> = { id: number; ok?: T; error?: string };

/**
 * Asks the backend directly over a bridge socket of its own, with the token of the tab, so a test
 * can compare what a page shows with what the command answers.
 */
export async function askBackend<T = unknown>(page: Page, cmd: string, args: object = {}): Promise<BridgeAnswer<T>> {
  return page.evaluate(
    ([cmd, args]) =>
      new Promise<BridgeAnswer<T>>((resolve, reject) => {
        const token = sessionStorage.getItem("tavrolin-token");
        const socket = new WebSocket(`ws://${location.host}/bridge?token=${token}`);
        socket.onopen = () => socket.send(JSON.stringify({ id: 1, cmd, args }));
        socket.onmessage = (message) => {
          const frame = JSON.parse(message.data);
          if (frame.id !== 1) return;
          socket.close();
          resolve(frame);
        };
        socket.onerror = () => reject(new Error(`bridge socket failed for ${cmd}`));
      }),
    [cmd, args] as const,
  );
}

/**
 * Collects, as they arrive, the answers the page itself receives to its `cmd` calls on its bridge
 * socket. Call before the page opens its socket.
 */
export function recordAnswers<T = unknown>(page: Page, cmd: string): BridgeAnswer<T>[] {
  const answers: BridgeAnswer<T>[] = [];
  const frameOf = (payload: string | Buffer) => {
    try {
      return JSON.parse(payload.toString()) as { id?: unknown; cmd?: unknown };
    } catch {
      return undefined;
    }
  };
  page.on("websocket", (socket) => {
    const asked = new Set<unknown>();
    socket.on("framesent", ({ payload }) => {
      const frame = frameOf(payload);
      if (frame?.cmd === cmd) asked.add(frame.id);
    });
    socket.on("framereceived", ({ payload }) => {
      const frame = frameOf(payload);
      if (frame && "id" in frame && asked.delete(frame.id)) answers.push(frame as BridgeAnswer<T>);
    });
  });
  return answers;
}

/** Stores the test duration the Home page offers next and opens Home afresh so that it reads it. */
export async function openHomeWithDuration(page: Page, seconds: number): Promise<void> {
  await page.evaluate((value) => localStorage.setItem("tavrolin_duration", value), String(seconds));
  await page.goto(new URL("/", interfaceUrl().origin).href);
  await expect(page.getByRole("heading", { name: "Discovered Peers" })).toBeVisible();
}

/** Starts a test from Home by direct connection; the page moves to /test. */
export async function connectDirectly(page: Page, ip: string, port?: number): Promise<void> {
  await page.getByPlaceholder("IP address (e.g. 192.168.1.5)").fill(ip);
  if (port !== undefined) await page.getByPlaceholder("Port").fill(String(port));
  await page.getByRole("button", { name: "Connect", exact: true }).click();
  await expect(page).toHaveURL(/\/test$/);
}

/** This machine's own test server: every copy serves on 15201. */
export const OWN_SERVER = { ip: "127.0.0.1", port: 15201 };

/** A whole short test against this machine, from Home to the Results page. */
export async function runTestToResults(page: Page, seconds: number): Promise<void> {
  await openHomeWithDuration(page, seconds);
  await connectDirectly(page, OWN_SERVER.ip);
  await expect(page).toHaveURL(/\/results$/, { timeout: 30_000 + 2 * seconds * 1000 });
}

/** A loopback port on which nothing listens (bound once, then released). */
export async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  await new Promise<void>((resolve) => server.close(() => resolve()));
  if (address === null || typeof address === "string") throw new Error("no port");
  return address.port;
}
