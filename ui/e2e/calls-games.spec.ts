import { expect, test } from "@playwright/test";
import type { TestResult } from "../src/bridge/records";
import { formatFixed } from "../src/format/formatFixed";
import { navigate, openApp } from "./support/app";
import { askBackend, runTestToResults } from "./support/testRuns";

test("the game profile chosen in Settings runs, and Results and History show the probe the backend stored", async ({
  page,
}) => {
  await openApp(page);
  await navigate(page, "Settings");
  const choice = page.getByTestId("realtime-setting");
  await expect(choice.getByRole("heading", { name: "Calls and games" })).toBeVisible();
  // Keyboard alone: the chosen option takes the tab stop and the arrow moves the choice.
  const call = choice.getByRole("radio", { name: "Voice call (20 ms, 172 bytes)" });
  await expect(call).toHaveAttribute("aria-checked", "true");
  await call.focus();
  await page.keyboard.press("ArrowRight");
  const game = choice.getByRole("radio", { name: "Game (64 Hz, 100 bytes)" });
  await expect(game).toHaveAttribute("aria-checked", "true");
  await expect(game).toBeFocused();

  await runTestToResults(page, 2);
  const [stored] = (await askBackend<TestResult[]>(page, "get_history")).ok!;
  expect(stored.realtime_profile).toBe("game");
  expect(["good", "fair", "poor"]).toContain(stored.calls_verdict);
  expect(["good", "fair", "poor"]).toContain(stored.games_verdict);
  const periods = JSON.parse(stored.realtime_periods!);
  expect(Object.keys(periods)).toEqual(["idle", "upload", "download"]);

  const card = page.getByTestId("calls-games");
  await expect(card.getByRole("heading", { name: "Calls and games" })).toBeVisible();
  await expect(page.getByTestId("calls-verdict")).toHaveText(`Calls: ${stored.calls_verdict}`);
  await expect(page.getByTestId("games-verdict")).toHaveText(`Games: ${stored.games_verdict}`);
  await expect(page.getByTestId("call-mos")).toContainText(formatFixed(stored.call_mos!, 2));
  await expect(card.locator(".realtime-hint")).toContainText("15.6 ms");
  for (const direction of ["upload", "download"] as const) {
    const row = card.locator(`tr[data-direction=${direction}]`);
    await expect(row.locator(".realtime-loss")).toHaveText(`${formatFixed(stored[`realtime_${direction}_loss_pct`]!, 2)} %`);
    await expect(row.locator(".realtime-burst")).toHaveText(String(stored[`realtime_${direction}_max_burst`]));
  }

  await navigate(page, "History");
  const newest = page.locator(".history-table tbody tr").first();
  await expect(newest.locator("td.history-calls")).toContainText(
    `${formatFixed(stored.call_mos!, 2)} Calls: ${stored.calls_verdict} · Games: ${stored.games_verdict}`,
  );
});
