import { expect, type Page } from "@playwright/test";

/** The address the backend printed at start, token included. */
export function interfaceUrl(): URL {
  const printed = process.env.TAVROLIN_URL;
  if (!printed) throw new Error("TAVROLIN_URL is not set: the backend did not print its address");
  return new URL(printed);
}

/**
 * Opens the interface the way a user does, through the printed address, then moves to `path`
 * inside the page (the token is kept in the tab's session storage).
 */
export async function openApp(page: Page, path = "/"): Promise<void> {
  const url = interfaceUrl();
  await page.goto(url.href);
  await expect(page.locator(".navbar")).toBeVisible();
  if (path !== "/") await page.goto(new URL(path, url.origin).href);
}

export function appPath(page: Page): string {
  return new URL(page.url()).pathname;
}

/** Clicks a navigation link by its visible text. */
export async function navigate(page: Page, linkText: string | RegExp): Promise<void> {
  await page.locator(".navbar").getByRole("link", { name: linkText, exact: typeof linkText === "string" }).click();
}
