import { chromium, expect, test, type Browser } from "@playwright/test";
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { STORED_DEVICE_RUN_KEYS, storedDeviceRuns } from "./support/deviceRuns";

/**
 * A phone on the LAN, as closely as one machine allows: Chromium in one private network
 * namespace opens the test page of `tavrolin serve` running in another, across a veth pair
 * shaped to 100 Mbit/s. The page's figures must agree with `tavrolin test` over the same link,
 * and the run must land in the device's own history.
 */

const BIN = resolve(process.env.TAVROLIN_BIN ?? "../build/tavrolin");
const LINK_SCRIPT = fileURLToPath(new URL("./support/device-link.sh", import.meta.url));
// Both tools measure the same shaped link; on a busy two-core machine a run can lose a few
// per cent to scheduling, which the benchmark (not this test) holds to its tighter goal.
const AGREEMENT = 0.1;

interface Link {
  serverNs: string;
  clientNs: string;
  address: string;
}

let link: Link | undefined;
let unavailable = "";
let scratch = "";

test.beforeAll(() => {
  const made = spawnSync("bash", [LINK_SCRIPT, "up", BIN, "100mbit"], { encoding: "utf8" });
  if (made.status === 3) {
    unavailable = made.stdout.trim();
    return;
  }
  if (made.status !== 0) throw new Error(`the namespaced link failed: ${made.stderr}`);
  const [serverNs, clientNs, address] = made.stdout.trim().split(" ");
  link = { serverNs, clientNs, address };
  scratch = mkdtempSync(join(tmpdir(), "tavrolin-device-"));
});

test.afterAll(() => {
  if (link) spawnSync("bash", [LINK_SCRIPT, "down", link.serverNs, link.clientNs]);
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** Chromium started inside the client's namespace: Playwright speaks to it over a pipe. */
async function launchInside(clientNs: string): Promise<Browser> {
  const wrapper = join(scratch, "chromium-in-namespace");
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${clientNs} /usr/bin/chromium "$@"\n`);
  chmodSync(wrapper, 0o755);
  return chromium.launch({
    executablePath: wrapper,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking"],
  });
}

function terminalTest(current: Link): { download_mbps: number; upload_mbps: number } {
  const ran = spawnSync("ip", ["netns", "exec", current.clientNs, BIN, "test", current.address, "-t", "5", "--json"], {
    encoding: "utf8",
    env: { ...process.env, XDG_DATA_HOME: scratch },
  });
  if (ran.status !== 0) throw new Error(`tavrolin test failed: ${ran.stderr}`);
  return JSON.parse(ran.stdout);
}

test("a browser in another namespace tests the computer and agrees with tavrolin test on the same link", async () => {
  test.skip(!link, unavailable);
  test.setTimeout(120_000);
  const current = link!;
  const browser = await launchInside(current.clientNs);
  try {
    const page = await browser.newPage({ viewport: { width: 390, height: 844 }, locale: "en-US" });
    await page.goto(`http://${current.address}:15201/`);
    await page.locator('input[name=duration][value="5"]').check();
    await page.getByRole("button", { name: "Start test" }).click();
    await expect.poll(async () => (await storedDeviceRuns(page)).length, { timeout: 60_000 }).toBe(1);
    const [run] = await storedDeviceRuns(page);
    expect(Object.keys(run)).toEqual(STORED_DEVICE_RUN_KEYS);
    expect(run.duration_secs).toBe(5);
    expect(typeof run.server_name).toBe("string");
    expect(run.load_grade).toMatch(/^(A\+|A|B|C|D|F)$/);

    const terminal = terminalTest(current);
    for (const direction of ["download_mbps", "upload_mbps"] as const) {
      const ratio = (run[direction] as number) / terminal[direction];
      expect(ratio, `${direction}: page ${run[direction]} against ${terminal[direction]}`).toBeGreaterThan(1 - AGREEMENT);
      expect(ratio, `${direction}: page ${run[direction]} against ${terminal[direction]}`).toBeLessThan(1 + AGREEMENT);
    }
  } finally {
    await browser.close();
  }
});
