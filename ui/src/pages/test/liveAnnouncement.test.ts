import { describe, expect, it } from "vitest";
import { announceFigure, announcePhase, FIGURE_INTERVAL_MS, SILENT, type LiveAnnouncement } from "./liveAnnouncement";

type Step = ["phase", "latency" | "upload" | "download", number] | ["figure", number, number];

/** The messages a sequence of events leaves in the live region, in the order they were spoken. */
function spoken(steps: Step[]): string[] {
  const said: string[] = [];
  let state: LiveAnnouncement = SILENT;
  let phase: "latency" | "upload" | "download" = "latency";
  for (const step of steps) {
    const next =
      step[0] === "phase"
        ? announcePhase(state, (phase = step[1]), step[2])
        : announceFigure(state, phase, step[1], step[2]);
    if (next !== state && next.message)
      said.push(next.message.kind === "phase" ? next.message.phase : `${next.message.phase} ${next.message.value}`);
    state = next;
  }
  return said;
}

describe("the live region of a running test", () => {
  it.each<[string, Step[], string[]]>([
    [
      "tells each phase at once and a figure only after a quiet interval",
      [
        ["phase", "upload", 0],
        ["figure", 300, 1000],
        ["figure", 400, FIGURE_INTERVAL_MS - 1],
        ["figure", 410, FIGURE_INTERVAL_MS],
        ["figure", 420, FIGURE_INTERVAL_MS + 1000],
        ["figure", 430, 2 * FIGURE_INTERVAL_MS],
      ],
      ["upload", "upload 410", "upload 430"],
    ],
    [
      "tells a new phase even right after a figure, and not the same phase twice",
      [
        ["phase", "latency", 0],
        ["figure", 0.4, 6000],
        ["phase", "latency", 6100],
        ["phase", "download", 6200],
        ["figure", 900, 7000],
      ],
      ["latency", "latency 0.4", "download"],
    ],
    ["tells the first figure when nothing was said before", [["figure", 12, 0]], ["latency 12"]],
  ])("%s", (_name, steps, expected) => {
    expect(spoken(steps)).toEqual(expected);
  });
});
