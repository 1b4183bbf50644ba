import { expect, test } from "@playwright/test";
import { navigate, openApp } from "./support/app";

test.describe("Guide", () => {
  for (const [width, label] of [
    [960, "wide"],
    [600, "compact"],
  ] as const) {
    test(`shows its sections in order, the two set-ups with five steps and three tips (${label})`, async ({ page }) => {
      await page.setViewportSize({ width, height: 700 });
      await openApp(page);
      await navigate(page, "Guide");
      await expect(page.getByRole("heading", { name: "How to Use", level: 1 })).toBeVisible();
      const sections = page.locator(".guide-section");
      await expect(sections.locator(".guide-title")).toHaveText([
        "Homelab / Wired LAN",
        "WiFi Connection Testing",
        "Test from Any Device with a Browser",
        "Both Directions at Once and Responsiveness (RPM)",
        "Calls and Games",
      ]);
      await expect(sections.locator(".guide-icon")).toHaveText(["🏠", "📶", "📱", "⇅", "🎧"]);
      for (const name of ["homelab", "wifi"]) {
        const section = page.getByTestId(`guide-${name}`);
        await expect(section.locator(".guide-steps li")).toHaveCount(5);
        await expect(section.locator(".guide-tips li")).toHaveCount(3);
        await expect(section.locator(".guide-expected-label")).toHaveText("Expected Results");
      }
      await expect(page.getByTestId("guide-homelab")).toContainText(
        "Launch the app on both devices. Each device automatically starts a server on port 15201.",
      );
      // The verdicts' thresholds are stated where the verdicts are explained.
      await expect(page.getByTestId("guide-realtime")).toContainText('"Calls: good" needs loss ≤ 1 %');
      await expect(page.getByTestId("guide-realtime")).toContainText('"Games: good" needs loss ≤ 1 %');
      const padding = await sections.first().evaluate((el) => getComputedStyle(el).paddingLeft);
      expect(padding).toBe(label === "compact" ? "16px" : "24px");
    });
  }
});
