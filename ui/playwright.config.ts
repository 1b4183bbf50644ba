import { defineConfig } from "@playwright/test";

/** The real backend in its browser face, started fresh for the run (an empty history). */
const BACKEND = process.env.TAVROLIN_BIN ?? "../build/tavrolin";
// Any free port: the backend prints the one it got, and no other suite can hold it.
const LISTEN = "127.0.0.1:0";

export default defineConfig({
  testDir: "./e2e",
  // One backend and one history: the specs run one after another.
  workers: 1,
  fullyParallel: false,
  forbidOnly: !!process.env.CI,
  retries: 0,
  timeout: 90_000,
  expect: { timeout: 10_000 },
  reporter: [["list"]],
  webServer: {
    command: `d=$(mktemp -d /tmp/tavrolin-e2e.XXXXXX) && XDG_DATA_HOME="$d" exec "${BACKEND}" web --listen ${LISTEN}`,
    // The printed line carries the access token; the named group lands in process.env.
    wait: { stdout: /Tavrolin interface: (?<tavrolin_url>http:\/\/127\.0\.0\.1:\d+\/#token=[0-9A-Fa-f]+)/ },
    stdout: "pipe",
    stderr: "pipe",
    reuseExistingServer: false,
    timeout: 30_000,
  },
  use: {
    browserName: "chromium",
    locale: "en-US",
    viewport: { width: 960, height: 680 },
    launchOptions: {
      executablePath: "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
    trace: "off",
    screenshot: "only-on-failure",
  },
});
