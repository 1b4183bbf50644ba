import { describe, expect, it } from "vitest";
import type { LoadedLatencySample } from "../../bridge/records";
import { addLoadedSample, loadedLatencySummary, type PhaseLoadedLatency } from "./loadedLatency";

function feed(samples: LoadedLatencySample[]): PhaseLoadedLatency | undefined {
  return samples.reduce<PhaseLoadedLatency | undefined>(addLoadedSample, undefined);
}

const upload = (rtt_ms: number, elapsed_ms = 1500): LoadedLatencySample => ({ phase: "upload", elapsed_ms, rtt_ms });
const download = (rtt_ms: number): LoadedLatencySample => ({ phase: "download", elapsed_ms: 4500, rtt_ms });

describe("loaded latency on the Test page", () => {
  it.each([
    { rtts: [30], expected: { latest: 30, median: 30 } },
    // Nearest rank: the lower middle of an even count, not the mean of the two.
    { rtts: [40, 10], expected: { latest: 10, median: 10 } },
    { rtts: [250, 12, 90, 11, 300], expected: { latest: 300, median: 90 } },
  ])("keeps the latest and the median so far of $rtts", ({ rtts, expected }) => {
    expect(loadedLatencySummary(feed(rtts.map((rtt) => upload(rtt))), "upload")).toEqual(expected);
  });

  it("starts afresh with the download, and shows nothing of another phase", () => {
    const live = feed([upload(200), upload(300), download(5)]);
    expect(loadedLatencySummary(live, "download")).toEqual({ latest: 5, median: 5 });
    expect(loadedLatencySummary(live, "upload")).toBeUndefined();
    expect(loadedLatencySummary(feed([upload(200)]), "download")).toBeUndefined();
    expect(loadedLatencySummary(undefined, "upload")).toBeUndefined();
  });

  it("passes over a sample without a usable round trip", () => {
    const broken = [{ phase: "upload", elapsed_ms: 1600, rtt_ms: null }, { phase: "upload" }, null];
    const live = feed([upload(7), ...(broken as unknown as LoadedLatencySample[]), upload(9)]);
    expect(live?.rtts).toEqual([7, 9]);
  });
});
