import { expect, test } from "@playwright/test";
import { appPath, interfaceUrl, navigate, openApp } from "./support/app";

const root = (page: import("@playwright/test").Page) => page.locator("html");

test.describe("fresh start", () => {
  test("is dark, English, 15 s, one stream, Auto language, and shows the server badge", async ({ page }) => {
    await openApp(page);
    await expect(root(page)).toHaveAttribute("data-theme", "dark");
    await expect(page).toHaveTitle("Tavrolin");
    await expect(page.getByRole("heading", { name: "Discovered Peers" })).toBeVisible();
    await expect(page.getByRole("radio", { name: "15s" })).toHaveClass(/active/);
    await expect(page.locator(".choice.active")).toHaveCount(1);
    // the backend answers get_local_ip even without a network (then with the loopback address)
    await expect(page.getByTestId("server-badge")).toHaveText(/^Server \d+\.\d+\.\d+\.\d+$/);
    // the token has left the address
    expect(page.url()).not.toContain("token");

    await navigate(page, "Settings");
    await expect(page.getByRole("radio", { name: "1×" })).toHaveAttribute("aria-checked", "true");
    await expect(page.getByTestId("theme-dark")).toHaveAttribute("aria-checked", "true");
    await expect(page.getByTestId("lang-auto")).toHaveAttribute("aria-checked", "true");
    const stored = await page.evaluate(() => ({ ...localStorage }));
    expect(stored).toEqual({});
  });

  test("keeps working after a reload, the token kept in the tab", async ({ page }) => {
    await openApp(page, "/settings");
    await page.reload();
    await expect(page.getByTestId("server-badge")).toBeVisible();
  });
});

test.describe("navigation", () => {
  test("marks the link of the current page, none on Home's children", async ({ page }) => {
    await openApp(page);
    const active = page.locator(".nav-link.active");
    await expect(active).toHaveText("Home");
    await navigate(page, "History");
    await expect(active).toHaveText("History");
    await navigate(page, "Guide");
    await expect(active).toHaveText("Guide");
    await page.locator(".brand").click();
    expect(appPath(page)).toBe("/");
  });

  test("replaces an unknown path by Home without a back entry", async ({ page }) => {
    await openApp(page);
    await navigate(page, "Guide");
    await page.goto(new URL("/no/such/page", interfaceUrl().origin).href);
    await expect(page.getByRole("heading", { name: "Discovered Peers" })).toBeVisible();
    expect(appPath(page)).toBe("/");
    await page.goBack();
    await expect.poll(() => appPath(page)).toBe("/guide");
  });
});

test.describe("language", () => {
  test("switching in Settings changes every text at once and survives a restart", async ({ page }) => {
    await openApp(page, "/settings");
    await page.getByTestId("lang-de").click();
    await expect(page.getByRole("heading", { name: "Einstellungen" })).toBeVisible();
    await expect(page.locator(".navbar")).toContainText("Verlauf");
    await expect(page.getByTestId("server-badge")).toHaveText(/^Server /);
    // fixed captions stay as they are
    await expect(page.getByTestId("lang-zh-CN")).toHaveText("中文");
    await expect(page.getByRole("radio", { name: "2×" })).toBeVisible();

    await navigate(page, "Anleitung");
    await expect(page.getByRole("heading", { name: "Anleitung", level: 1 })).toBeVisible();
    await expect(page.getByTestId("guide-homelab")).toContainText("Erwartete Ergebnisse");

    await navigate(page, "Einstellungen");
    await page.getByTestId("lang-zh-CN").click();
    await expect(page.locator(".navbar")).toContainText("历史记录");
    await navigate(page, "使用指南");
    await expect(page.getByTestId("guide-wifi")).toContainText("WiFi 连接测试");
    // icons and step numbers stay
    await expect(page.getByTestId("guide-wifi").locator(".guide-step-number")).toHaveText(["1", "2", "3", "4", "5"]);

    await page.reload();
    await expect(page.locator(".navbar")).toContainText("历史记录");
    expect(await page.evaluate(() => localStorage.getItem("tavrolin-lang"))).toBe("zh-CN");
  });
});

test.describe("language by system", () => {
  for (const [locale, history] of [
    ["de-AT", "Verlauf"],
    ["de-CH", "Verlauf"],
    ["fr-FR", "History"],
    ["pt-BR", "History"],
    ["zh-CN", "历史记录"],
    ["zh-TW", "History"],
  ] as const) {
    test.describe(`on a ${locale} system`, () => {
      test.use({ locale });
      test(`starts with "${history}"`, async ({ page }) => {
        await openApp(page);
        await expect(page.locator(".navbar")).toContainText(history);
      });
    });
  }

  test.describe("on a zh-TW system", () => {
    test.use({ locale: "zh-TW" });
    test("Auto picks Chinese while running, English again after a restart, and stores nothing", async ({
      page,
    }) => {
      await openApp(page, "/settings");
      await expect(page.getByRole("heading", { name: "Settings" })).toBeVisible();
      await page.getByTestId("lang-de").click();
      await page.getByTestId("lang-auto").click();
      await expect(page.getByRole("heading", { name: "设置" })).toBeVisible();
      expect(await page.evaluate(() => localStorage.getItem("tavrolin-lang"))).toBeNull();
      await page.reload();
      await expect(page.getByRole("heading", { name: "Settings" })).toBeVisible();
    });
  });
});

test.describe("theme", () => {
  test("Auto follows the system at once; Dark and Light ignore it", async ({ page }) => {
    await page.emulateMedia({ colorScheme: "light" });
    await openApp(page, "/settings");
    await expect(root(page)).toHaveAttribute("data-theme", "dark");

    await page.getByTestId("theme-auto").click();
    await expect(page.getByTestId("theme-auto")).toHaveAttribute("aria-checked", "true");
    await expect(root(page)).toHaveAttribute("data-theme", "light");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect(root(page)).toHaveAttribute("data-theme", "dark");
    await page.emulateMedia({ colorScheme: "light" });
    await expect(root(page)).toHaveAttribute("data-theme", "light");

    await page.getByTestId("theme-dark").click();
    await expect(root(page)).toHaveAttribute("data-theme", "dark");
    await page.emulateMedia({ colorScheme: "light" });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.emulateMedia({ colorScheme: "light" });
    await expect(root(page)).toHaveAttribute("data-theme", "dark");

    await page.getByTestId("theme-light").click();
    await page.emulateMedia({ colorScheme: "dark" });
    await expect(root(page)).toHaveAttribute("data-theme", "light");
    await expect(page.locator("body")).toHaveCSS("background-color", "rgb(255, 255, 255)");
    expect(await page.evaluate(() => localStorage.getItem("tavrolin-theme"))).toBe("light");
  });

  test("an unknown stored value is set as it stands and shows the light palette", async ({ page }) => {
    await openApp(page);
    await page.evaluate(() => localStorage.setItem("tavrolin-theme", "sepia"));
    await page.reload();
    await expect(root(page)).toHaveAttribute("data-theme", "sepia");
    await expect(page.locator("body")).toHaveCSS("background-color", "rgb(255, 255, 255)");
  });
});

test.describe("compact layout", () => {
  test("at 600 px the badge is hidden and the bar is lower; at 601 px it is back", async ({ page }) => {
    await page.setViewportSize({ width: 600, height: 700 });
    await openApp(page);
    await expect(page.getByTestId("server-badge")).toBeHidden();
    expect((await page.locator(".navbar").boundingBox())?.height).toBe(46);

    await page.setViewportSize({ width: 601, height: 700 });
    await expect(page.getByTestId("server-badge")).toBeVisible();
    expect((await page.locator(".navbar").boundingBox())?.height).toBe(52);
  });
});

test.describe("settings", () => {
  test("stores the stream count and Home hands it to the test", async ({ page }) => {
    await openApp(page, "/settings");
    await page.getByRole("radio", { name: "4×" }).click();
    await expect(page.getByRole("radio", { name: "4×" })).toHaveAttribute("aria-checked", "true");
    await expect(page.getByRole("radio", { name: "1×" })).toHaveAttribute("aria-checked", "false");
    expect(await page.evaluate(() => localStorage.getItem("tavrolin_streams"))).toBe("4");
    await page.reload();
    await expect(page.getByRole("radio", { name: "4×" })).toHaveAttribute("aria-checked", "true");
  });

  test("the iperf3 switch turns answering off and back on, kept across a reload", async ({ page }) => {
    await openApp(page, "/settings");
    const iperf3 = () => page.getByRole("switch", { name: "Answer iperf3 clients" });
    await expect(iperf3()).toBeChecked();
    await iperf3().click();
    await expect(iperf3()).not.toBeChecked();
    await page.reload();
    await expect(iperf3()).not.toBeChecked();
    await iperf3().click();
    await expect(iperf3()).toBeChecked();
  });
});
