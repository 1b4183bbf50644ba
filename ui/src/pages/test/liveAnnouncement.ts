import type { TestPhase } from "../../bridge/records";

/** A screen reader hears the running figure at most this often, so that it can still be used. */
export const FIGURE_INTERVAL_MS = 5000;

export type LiveMessage = { kind: "phase"; phase: TestPhase } | { kind: "figure"; phase: TestPhase; value: number };

/** What the polite live region says now, when it last changed, and the last phase it told. */
export interface LiveAnnouncement {
  message: LiveMessage | undefined;
  spokenAt: number;
  phase: TestPhase | undefined;
}

export const SILENT: LiveAnnouncement = { message: undefined, spokenAt: -Infinity, phase: undefined };

/** A new phase is told at once; the same phase again is not told twice. */
export function announcePhase(current: LiveAnnouncement, phase: TestPhase, now: number): LiveAnnouncement {
  if (current.phase === phase) return current;
  return { message: { kind: "phase", phase }, spokenAt: now, phase };
}

/** A figure is told only when the region has been quiet for the interval, the phase's news included. */
export function announceFigure(
  current: LiveAnnouncement,
  phase: TestPhase,
  value: number,
  now: number,
): LiveAnnouncement {
  if (now - current.spokenAt < FIGURE_INTERVAL_MS) return current;
  return { ...current, message: { kind: "figure", phase, value }, spokenAt: now };
}
