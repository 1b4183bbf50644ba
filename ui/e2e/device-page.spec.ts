import AxeBuilder from "@axe-core/playwright";
import { expect, test, type Page, type WebSocketRoute } from "@playwright/test";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { STORED_DEVICE_RUN_KEYS, storedDeviceRuns } from "./support/deviceRuns";

/**
 * The device page alone, as a phone on the network sees it: its built files and the computer's
 * answers are played from here (the run against a real serving copy lives with the namespaced
 * tests). Checks the flow a page must follow, what it keeps, and how it reads at 320 px.
 */

const ORIGIN = "http://192.168.1.20:15201";
const DIST = fileURLToPath(new URL("../dist-device/", import.meta.url));
const RUN = "0123456789abcdef0123456789abcdef";
const RESULT = {
  server_name: "nas",
  download_mbps: 94.12,
  upload_mbps: 93.5,
  latency_median_ms: 0.42,
  latency_jitter_ms: 0.05,
  download_loaded_p50_ms: 12.5,
  upload_loaded_p50_ms: 48,
  download_grade: "B",
  upload_grade: "C",
  load_grade: "C",
  duration_secs: 10,
  streams: 6,
  data_bytes: 240_000_000,
};
const WCAG_AA = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"];

interface Computer {
  /** Every message the page sent on the control connection. */
  heard: Record<string, unknown>[];
  uploads: number;
}

/** Serves the built page and the transfer routes; `busy` refuses the control connection with 429. */
async function servePage(page: Page, busy = false): Promise<Computer> {
  const computer: Computer = { heard: [], uploads: 0 };
  await page.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === "/api/download") return route.fulfill({ body: Buffer.alloc(1 << 20), contentType: "application/octet-stream" });
    if (url.pathname === "/api/upload") {
      computer.uploads++;
      return route.fulfill({ json: { received: 4 << 20 } });
    }
    if (url.pathname === "/api/control") return route.fulfill({ status: busy ? 429 : 426, headers: { "Retry-After": "5" } });
    const file = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
    const type = file.endsWith(".js") ? "text/javascript" : file.endsWith(".css") ? "text/css" : "text/html";
    return route.fulfill({ body: readFileSync(join(DIST, file)), contentType: type });
  });
  return computer;
}

/** Plays the computer's side of a run; `stopAt` leaves the run waiting in that phase. */
async function playRun(page: Page, computer: Computer, options: { sameComputer?: boolean; stopAt?: "download" } = {}) {
  const send = (ws: WebSocketRoute, message: object) => ws.send(JSON.stringify(message));
  await page.routeWebSocket(`ws://192.168.1.20:15201/api/control`, (ws) => {
    send(ws, {
      type: "hello",
      run: RUN,
      server_name: "nas",
      same_computer: options.sameComputer ?? false,
      duration_choices: [5, 10, 20, 30],
      default_duration_secs: 10,
      streams: 6,
    });
    let downloadDone = false;
    let duration = 0;
    ws.onMessage((text) => {
      const message = JSON.parse(String(text));
      computer.heard.push(message);
      if (message.type === "start") {
        duration = message.duration_secs;
        send(ws, { type: "phase", phase: "latency" });
        for (let index = 0; index < 20; index++) send(ws, { type: "ping", index, rtt_ms: 0.4 });
        send(ws, { type: "phase", phase: "download", duration_secs: message.duration_secs });
      }
      if (message.type === "received" && message.bytes > 0 && !downloadDone && options.stopAt !== "download") {
        downloadDone = true;
        send(ws, { type: "progress", direction: "download", elapsed_ms: 300, mbps: 93.7, fraction: 0.5 });
        send(ws, { type: "loaded", direction: "download", rtt_ms: 12 });
        send(ws, { type: "phase", phase: "upload", duration_secs: duration });
        const finish = setInterval(() => {
          if (computer.uploads === 0) return;
          clearInterval(finish);
          send(ws, { type: "result", result: RESULT });
          ws.close({ code: 1000 });
        }, 20);
      }
    });
  });
}

async function seriousViolations(page: Page): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page }).withTags(WCAG_AA).analyze();
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(" ")}`));
}

test.use({ viewport: { width: 320, height: 640 }, locale: "en-US" });

test("a run reports its bytes, shows the computer's result and keeps it on the device", async ({ page }) => {
  const computer = await servePage(page);
  await playRun(page, computer);
  await page.goto(`${ORIGIN}/`);
  await page.getByLabel("Place (optional)").fill("Kitchen");
  await page.getByRole("radio", { name: "20 s" }).check();
  await page.getByRole("button", { name: "Start test" }).click();

  const result = page.getByRole("region", { name: "Result" });
  await expect(result).toContainText("94.1 Mbps");
  await expect(result).toContainText("93.5 Mbps");
  await expect(result).toContainText("median 0.42 ms, jitter 0.05 ms");
  await expect(result).toContainText("grade B");
  await expect(result).toContainText("240 MB");
  await expect(result).toContainText("nas");

  const start = computer.heard.find((m) => m.type === "start")!;
  expect(start).toMatchObject({ duration_secs: 20, browser: expect.stringMatching(/^Chrome \d+ on Linux$/) });
  const received = computer.heard.filter((m) => m.type === "received");
  expect(received.length).toBeGreaterThan(0);
  expect(Object.keys(received[0]).sort()).toEqual(["bytes", "elapsed_ms", "type"]);

  const runs = await storedDeviceRuns(page);
  expect(runs).toHaveLength(1);
  expect(Object.keys(runs[0])).toEqual(STORED_DEVICE_RUN_KEYS);
  expect(runs[0]).toMatchObject({ place: "Kitchen", server_name: "nas", load_grade: "C", streams: 6 });
  await expect(page.getByRole("region", { name: "Tests on this device" })).toContainText("Kitchen · nas");
  expect(await seriousViolations(page)).toEqual([]);
  expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(320);
});

test("a page hidden mid-test aborts the run and saves nothing", async ({ page }) => {
  const computer = await servePage(page);
  await playRun(page, computer, { sameComputer: true, stopAt: "download" });
  await page.goto(`${ORIGIN}/`);
  await page.getByRole("button", { name: "Start test" }).click();
  await expect(page.getByText("would measure the computer against itself")).toBeVisible();
  await expect.poll(() => computer.heard.some((m) => m.type === "received")).toBe(true);
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await expect(page.getByRole("alert")).toContainText("went to the background");
  await expect.poll(() => computer.heard.find((m) => m.type === "abort")).toEqual({ type: "abort", reason: "hidden" });
  expect(await storedDeviceRuns(page)).toEqual([]);
  await expect(page.getByRole("button", { name: "Start test" })).toBeEnabled();
});

test("a busy computer is told in the reader's language", async ({ page }) => {
  await servePage(page, true);
  await page.addInitScript(() => Object.defineProperty(navigator, "languages", { get: () => ["fr-FR", "de-DE"] }));
  await page.goto(`${ORIGIN}/`);
  await expect(page.locator("html")).toHaveAttribute("lang", "de");
  await page.getByRole("button", { name: "Test starten" }).click();
  await expect(page.getByRole("alert")).toHaveText(
    "Dieser Computer ist mit einem anderen Test beschäftigt. Versuchen Sie es gleich noch einmal.",
  );
  await page.getByLabel("Sprache").selectOption("en");
  await expect(page.getByRole("alert")).toHaveText("This computer is busy with another test. Try again in a moment.");
});

for (const scheme of ["light", "dark"] as const) {
  test(`the page reads well at 320 px in ${scheme}`, async ({ page }) => {
    await page.emulateMedia({ colorScheme: scheme });
    await servePage(page);
    await page.goto(`${ORIGIN}/`);
    await expect(page.locator("html")).toHaveAttribute("data-theme", scheme);
    expect(await seriousViolations(page)).toEqual([]);
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(320);
  });
}
