import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { expect, test, type Page } from "@playwright/test";
import type { TestResult } from "../src/bridge/records";
import { navigate, openApp } from "./support/app";
import { askBackend, closedPort, connectDirectly, openHomeWithDuration, runTestToResults } from "./support/testRuns";

// The browser's save picker cannot be driven from a test; without it the page saves by download.
function withoutSavePicker() {
  Object.defineProperty(window, "showSaveFilePicker", { value: undefined, configurable: true });
}

const rows = (page: Page) => page.locator(".history-table tbody tr");
const header = (page: Page, name: string) => page.locator(".history-table th", { hasText: name });

/** A column's cells read as numbers, top to bottom. */
async function columnNumbers(page: Page, column: number): Promise<number[]> {
  const texts = await rows(page).locator(`td:nth-child(${column})`).allTextContents();
  return texts.map((text) => parseFloat(text));
}

const descending = (values: number[]) => values.every((value, i) => i === 0 || values[i - 1] >= value);
const ascending = (values: number[]) => values.every((value, i) => i === 0 || values[i - 1] <= value);

test("lists the stored runs newest first, sorts by header, exports the CSV and clears only after confirming", async ({
  page,
}) => {
  test.setTimeout(120_000);
  await page.addInitScript(withoutSavePicker);
  await openApp(page);
  // Two runs that differ in duration, so that the order of the table can be told apart.
  await runTestToResults(page, 2);
  await runTestToResults(page, 3);
  const stored = (await askBackend<TestResult[]>(page, "get_history")).ok!;
  expect(stored.length).toBeGreaterThanOrEqual(2);

  await navigate(page, "History");
  await expect(page.getByRole("heading", { name: `History (${stored.length})` })).toBeVisible();
  await expect(rows(page)).toHaveCount(stored.length);
  await expect(header(page, "Date")).toHaveText("Date ▼");
  await expect(rows(page).first().locator("td").nth(6)).toHaveText("3s × 2");
  await expect(rows(page).first().locator(".history-ip")).toHaveText("127.0.0.1");

  // Same header flips; three clicks on Upload: descending, ascending, descending.
  for (const [mark, ordered] of [
    ["▼", descending],
    ["▲", ascending],
    ["▼", descending],
  ] as const) {
    await header(page, "Upload").click();
    await expect(header(page, "Upload")).toHaveText(`Upload ${mark}`);
    await expect(header(page, "Date")).toHaveText("Date");
    expect(ordered(await columnNumbers(page, 4))).toBe(true);
  }
  await header(page, "Upload").click();
  await expect(header(page, "Upload")).toHaveText("Upload ▲");
  // Another header starts descending; equal names keep the backend's order, newest first.
  await header(page, "Peer").click();
  await expect(header(page, "Peer")).toHaveText("Peer ▼");
  await expect(header(page, "Upload")).toHaveText("Upload");
  await expect(rows(page).first().locator("td").nth(6)).toHaveText("3s × 2");
  await header(page, "Duration").click();
  expect(await columnNumbers(page, 7)).toEqual([...stored.map((r) => r.duration_secs)].sort((a, b) => b - a));

  // The exported file holds exactly what the backend's CSV export answers.
  const downloading = page.waitForEvent("download");
  await page.getByRole("button", { name: "Export CSV" }).click();
  const download = await downloading;
  expect(download.suggestedFilename()).toBe("tavrolin-results.csv");
  const csv = await askBackend<string>(page, "export_csv");
  expect(await readFile((await download.path())!, "utf8")).toBe(csv.ok);
  await expect(rows(page)).toHaveCount(stored.length);

  // Declining the confirmation changes nothing, in the page or in the database.
  const messages: string[] = [];
  page.once("dialog", (dialog) => {
    messages.push(dialog.message());
    void dialog.dismiss();
  });
  await page.getByRole("button", { name: "Clear All" }).click();
  await expect.poll(() => messages).toEqual(["Delete all history? This cannot be undone."]);
  await expect(rows(page)).toHaveCount(stored.length);
  expect((await askBackend<TestResult[]>(page, "get_history")).ok).toHaveLength(stored.length);

  page.once("dialog", (dialog) => void dialog.accept());
  await page.getByRole("button", { name: "Clear All" }).click();
  await expect(page.getByRole("heading", { name: "History (0)" })).toBeVisible();
  await expect(page.getByText("No results yet")).toBeVisible();
  await expect(page.getByText("Run a speed test to see results here.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Export CSV" })).toBeDisabled();
  await expect(page.getByRole("button", { name: "Clear All" })).toBeDisabled();
  expect((await askBackend<TestResult[]>(page, "get_history")).ok).toEqual([]);

  // Sorting starts afresh at the next opening.
  await page.reload();
  await expect(page.getByRole("heading", { name: "History (0)" })).toBeVisible();
});

test("a run against an iperf3 server typed in the direct row is marked as one in the history", async ({ page }) => {
  test.skip(!existsSync("/usr/bin/iperf3"), "no iperf3 binary");
  test.setTimeout(90_000);
  const port = await closedPort();
  const server = spawn("/usr/bin/iperf3", ["-s", "-B", "127.0.0.1", "-p", String(port), "--forceflush"]);
  try {
    await new Promise<void>((resolve, reject) => {
      server.stdout.on("data", (chunk: Buffer) => {
        if (chunk.toString().includes("Server listening")) resolve();
      });
      server.on("exit", () => reject(new Error("iperf3 -s ended")));
    });
    await openApp(page);
    await openHomeWithDuration(page, 2);
    await connectDirectly(page, `iperf3://127.0.0.1:${port}`);
    await expect(page).toHaveURL(/\/results$/, { timeout: 60_000 });
    // An iperf3 server answers no pings: the page says where the latency came from.
    await expect(page.getByTestId("latency-source")).toBeVisible();

    await navigate(page, "History");
    const first = rows(page).first();
    await expect(first.locator(".history-peer-kind")).toHaveText("iperf3");
    await expect(first.locator(".history-ip")).toHaveText("127.0.0.1");
    const stored = (await askBackend<TestResult[]>(page, "get_history")).ok!;
    expect(stored[0].peer_kind).toBe("iperf3");
    expect(stored.slice(1).every((result) => result.peer_kind === "tavrolin")).toBe(true);
    await expect(rows(page).locator(".history-peer-kind")).toHaveCount(1);
  } finally {
    server.kill();
  }
});
