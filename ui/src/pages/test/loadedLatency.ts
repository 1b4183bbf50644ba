import type { LoadedLatencySample, TestPhase } from "../../bridge/records";

/** The round trips measured so far while the current phase fills the link, in arrival order. */
export interface PhaseLoadedLatency {
  phase: TestPhase;
  rtts: readonly number[];
}

/** Adds one sample; a sample of another phase starts that phase's list afresh. */
export function addLoadedSample(
  current: PhaseLoadedLatency | undefined,
  sample: LoadedLatencySample,
): PhaseLoadedLatency | undefined {
  if (typeof sample?.rtt_ms !== "number" || !Number.isFinite(sample.rtt_ms)) return current;
  const rtts = current?.phase === sample.phase ? current.rtts : [];
  return { phase: sample.phase, rtts: [...rtts, sample.rtt_ms] };
}

/** The latest round trip and the median so far (nearest rank), or undefined before the first one. */
export function loadedLatencySummary(
  current: PhaseLoadedLatency | undefined,
  phase: TestPhase,
): { latest: number; median: number } | undefined {
  if (current?.phase !== phase || current.rtts.length === 0) return undefined;
  const sorted = [...current.rtts].sort((a, b) => a - b);
  return { latest: current.rtts[current.rtts.length - 1], median: sorted[Math.ceil(sorted.length / 2) - 1] };
}
