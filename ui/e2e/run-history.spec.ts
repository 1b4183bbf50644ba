import { expect, test, type Page } from "@playwright/test";
import type { TestResult } from "../src/bridge/records";
import { formatFixed } from "../src/format/formatFixed";
import { navigate, openApp } from "./support/app";
import { askBackend, OWN_SERVER, runTestToResults } from "./support/testRuns";

const rows = (page: Page) => page.locator(".history-table tbody tr");
const rowOf = (page: Page, id: string) => page.locator(`.history-table tbody tr[data-run-id="${id}"]`);
/** The drawn lines of a chart (a pointer resting on it would add the tooltip's cursor). */
const curves = (page: Page, testId: string) => page.getByTestId(testId).locator("path.recharts-line-curve");

async function storedOldestFirst(page: Page): Promise<TestResult[]> {
  const answer = await askBackend<TestResult[]>(page, "get_history");
  expect(answer.error).toBeUndefined();
  return [...answer.ok!].sort((a, b) => Date.parse(a.timestamp) - Date.parse(b.timestamp));
}

async function expectFigures(page: Page, run: TestResult) {
  await expect(page.getByTestId("figure-upload")).toHaveText(`↑ Upload${formatFixed(run.upload_mbps, 1)}Mbps`);
  await expect(page.getByTestId("figure-download")).toHaveText(`↓ Download${formatFixed(run.download_mbps, 1)}Mbps`);
  await expect(page.getByTestId("figure-latency")).toHaveText(`◎ Latency (avg)${formatFixed(run.latency_avg_ms, 2)}ms`);
}

/** Answers the next confirmation; the message it asked is kept. */
function answerConfirmation(page: Page, accept: boolean, messages: string[]) {
  page.once("dialog", (dialog) => {
    messages.push(dialog.message());
    void (accept ? dialog.accept() : dialog.dismiss());
  });
}

test("opens an older run from History with its chart, compares two, shows the peer's trend and deletes a run after confirming", async ({
  page,
}) => {
  test.setTimeout(150_000);
  await openApp(page);
  expect((await askBackend(page, "clear_history")).error).toBeUndefined();
  // Two runs of different durations: the trend marks the one that is not like the latest.
  await runTestToResults(page, 2);
  await runTestToResults(page, 3);
  const [older, newer] = await storedOldestFirst(page);
  expect([older.duration_secs, newer.duration_secs]).toEqual([2, 3]);

  // The live run's view compares with the peer's previous run: it is in the history with its samples.
  await page.getByRole("button", { name: "Compare with previous" }).click();
  await expect(page).toHaveURL(new RegExp(`/compare/${older.id}/${newer.id}$`));
  await expect(curves(page, "compare-chart")).toHaveCount(4);

  // History: the older run opens with Enter on its row, with its figures and its stored chart.
  await navigate(page, "History");
  await expect(rows(page)).toHaveCount(2);
  // The whole table fits the default window: nothing hides behind a sideways scroll.
  const [scrollWidth, clientWidth] = await page
    .locator(".history-table-box")
    .evaluate((box) => [box.scrollWidth, box.clientWidth]);
  expect(scrollWidth).toBe(clientWidth);
  await page.locator(".history-table th", { hasText: "Upload" }).click();
  const sortedAddress = new URL(page.url()).search;
  await rowOf(page, older.id).getByRole("link").focus();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(new RegExp(`/results/${older.id}$`));
  await expectFigures(page, older);
  await expect(curves(page, "results-chart")).toHaveCount(2);
  await expect(page.getByTestId("responsiveness")).toBeVisible();
  await expect(page.getByTestId("diagnosis").locator(".diagnosis-loading")).toHaveCount(0);
  // Its address survives a reload.
  await page.reload();
  await expectFigures(page, older);
  await expect(curves(page, "results-chart")).toHaveCount(2);

  // Back to History as it was left: the same sorting, the opened row has the focus.
  await page.getByRole("button", { name: "← Back to History" }).click();
  await expect(page).toHaveURL(/\/history\?/);
  expect(new URL(page.url()).search).toBe(sortedAddress);
  await expect(page.locator(".history-table th", { hasText: "Upload" })).toHaveText(/Upload [▲▼]/);
  await expect(rowOf(page, older.id).getByRole("link")).toBeFocused();

  // Compare the two picked rows: side by side, the differences, both charts on one axis.
  await rowOf(page, newer.id).getByRole("checkbox").check();
  await rowOf(page, older.id).getByRole("checkbox").check();
  await page.getByRole("button", { name: "Compare", exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`/compare/${older.id}/${newer.id}$`));
  const upload = page.getByTestId("compare-table").locator("tr", { hasText: "↑ Upload" });
  await expect(upload.locator("td")).toHaveText([
    `${formatFixed(older.upload_mbps, 1)} Mbps`,
    `${formatFixed(newer.upload_mbps, 1)} Mbps`,
    new RegExp(`^[+-]?${formatFixed(Math.abs(newer.upload_mbps - older.upload_mbps), 1)} Mbps`),
    /^[+-]?\d+\.\d %$/,
  ]);
  await expect(page.getByTestId("compare-setup-differs")).toBeVisible();
  await expect(curves(page, "compare-chart")).toHaveCount(4);
  await page.getByRole("button", { name: "← Back to History" }).click();

  // Narrowed to the peer: the trend has a point per run, the run of the other duration marked.
  await page.getByRole("combobox", { name: /^Peer/ }).selectOption({ label: `${OWN_SERVER.ip} — ${OWN_SERVER.ip} (2)` });
  const trend = page.getByTestId("peer-trend");
  await expect(trend.getByRole("heading", { name: `Trend of ${OWN_SERVER.ip} (${OWN_SERVER.ip})` })).toBeVisible();
  const points = trend.locator('.trend-dot[data-series="download"]');
  await expect(points).toHaveCount(2);
  await expect(trend.locator(`.trend-dot[data-series="download"][data-marked="true"][data-run="${older.id}"]`)).toHaveCount(1);
  await expect(trend.getByTestId("trend-marked")).toContainText("1 marked ◇");
  // A point opens its run (a click, or Enter on the focused point).
  await trend.locator(`.trend-dot[data-series="download"][data-run="${newer.id}"]`).focus();
  await page.keyboard.press("Enter");
  await expect(page).toHaveURL(new RegExp(`/results/${newer.id}$`));
  await expectFigures(page, newer);

  // Delete from the run's view: nothing happens when declined; accepted, the run is gone.
  const asked: string[] = [];
  answerConfirmation(page, false, asked);
  await page.getByRole("button", { name: "Delete run" }).click();
  await expect.poll(() => asked.length).toBe(1);
  expect(asked[0]).toMatch(/^Delete the run of .+ with 127\.0\.0\.1\? This cannot be undone\.$/);
  await expect(page).toHaveURL(new RegExp(`/results/${newer.id}$`));
  expect((await askBackend(page, "get_run", { id: newer.id })).error).toBeUndefined();
  answerConfirmation(page, true, asked);
  await page.getByRole("button", { name: "Delete run" }).click();
  await expect(page).toHaveURL(/\/history\?/);
  await expect(rows(page)).toHaveCount(1);
  expect((await askBackend(page, "get_run", { id: newer.id })).error).toBe(`No stored run ${newer.id}`);

  // And from its row: the last run goes too.
  answerConfirmation(page, true, asked);
  await rowOf(page, older.id).getByRole("button", { name: /^Delete the run of / }).click();
  await expect(page.getByRole("heading", { name: "History (0)" })).toBeVisible();
  expect((await askBackend<TestResult[]>(page, "get_history")).ok).toEqual([]);
});
