#!/usr/bin/env node
// One run of the device page as a phone's user runs it: headless Chromium, started inside a
// network namespace, opens the page of a serving copy, picks the duration, clicks "Start test"
// and waits until the run lands in the device's history. Prints one JSON object on stdout:
//
//   run          the run as the page stored it (the last entry of localStorage tavrolin.deviceRuns)
//   result       the finished run as the server sent it (carries the per-direction grades)
//   marks        at the click, at each phase message (latency, download, upload), at the result
//                message and once the run is stored: the wall clock (epoch seconds, as `ping -D`
//                prints it), the server's user + system seconds from /proc/PID/stat (with
//                --server-pid) and the machine's busy and total jiffies from /proc/stat
//   wall_s       seconds from the click to the stored run
//   loaded_samples  how many loaded-latency figures the server reported per direction
//
//   node drive-page.mjs --ns CLIENT_NS --url URL [--duration SECS] [--server-pid PID] [--timeout SECS]
//
// Without --duration the page's default stays chosen. Playwright comes from ui/node_modules.
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const HERE = dirname(fileURLToPath(import.meta.url));
const require = createRequire(resolve(HERE, "../../ui/package.json"));
const { chromium } = require("@playwright/test");

const { values: options } = parseArgs({
  options: {
    ns: { type: "string" },
    url: { type: "string" },
    duration: { type: "string" },
    "server-pid": { type: "string" },
    timeout: { type: "string", default: "120" },
    chromium: { type: "string", default: "/usr/bin/chromium" },
  },
});
if (!options.ns || !options.url) {
  process.stderr.write("usage: drive-page.mjs --ns CLIENT_NS --url URL [--duration SECS] [--server-pid PID]\n");
  process.exit(2);
}
const timeoutMs = Number(options.timeout) * 1000;
const CLOCK_TICKS = 100; // USER_HZ: /proc reports CPU time in 1/100 s on Linux

const now = () => Date.now() / 1000;

/** User + system seconds of the server so far, or null without a pid. */
function serverCpu() {
  if (!options["server-pid"]) return null;
  const stat = readFileSync(`/proc/${options["server-pid"]}/stat`, "utf8");
  // The command name may hold spaces: fields count from after its closing parenthesis.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

/** Busy and total jiffies of all cores so far: how much of the machine the run leaves idle. */
function machineCpu() {
  const fields = readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).slice(1).map(Number);
  const total = fields.slice(0, 8).reduce((sum, value) => sum + value, 0); // guest time is inside user
  const idle = fields[3] + fields[4];
  return { busy: total - idle, total };
}

/** Every figure taken at one moment of the run. */
function mark(report, name) {
  report.marks[name] = { wall: now(), server_cpu_s: serverCpu(), machine: machineCpu() };
}

/** Chromium in the client's namespace: Playwright talks to it over a pipe, so no port is needed. */
function namespacedChromium(scratch) {
  const wrapper = join(scratch, "chromium-in-namespace");
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec '${options.ns}' '${options.chromium}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  return chromium.launch({
    executablePath: wrapper,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

async function main() {
  const scratch = mkdtempSync(join(tmpdir(), "tavrolin-drive-page-"));
  const browser = await namespacedChromium(scratch);
  const report = { marks: {}, loaded_samples: { download: 0, upload: 0 }, result: null };
  try {
    const page = await browser.newPage({ viewport: { width: 390, height: 844 }, locale: "en-US" });
    page.on("websocket", (socket) => {
      socket.on("framereceived", ({ payload }) => {
        let message;
        try {
          message = JSON.parse(String(payload));
        } catch {
          return;
        }
        if (message.type === "phase") {
          mark(report, message.phase);
        } else if (message.type === "result") {
          mark(report, "result");
          report.result = message.result;
        } else if (message.type === "loaded") {
          report.loaded_samples[message.direction] += 1;
        } else if (message.type === "error") {
          report.error = message.message;
        }
      });
    });
    await page.goto(options.url);
    if (options.duration) await page.locator(`input[name=duration][value="${options.duration}"]`).check();
    mark(report, "click");
    await page.getByRole("button", { name: "Start test" }).click();
    await page.waitForFunction(
      () => (JSON.parse(localStorage.getItem("tavrolin.deviceRuns") ?? "[]") || []).length > 0,
      undefined,
      { timeout: timeoutMs, polling: 20 },
    );
    mark(report, "stored");
    report.wall_s = report.marks.stored.wall - report.marks.click.wall;
    const runs = await page.evaluate(() => JSON.parse(localStorage.getItem("tavrolin.deviceRuns") ?? "[]"));
    report.run = runs[runs.length - 1];
  } catch (error) {
    report.error = report.error ?? String(error?.message ?? error).split("\n")[0];
  } finally {
    await browser.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  process.stdout.write(JSON.stringify(report) + "\n");
  return report.run ? 0 : 1;
}

process.exit(await main());
