import type { MessageKey, Translate } from "../i18n/messages";
import type { RunState, Stage } from "../run/runState";
import { el, setText, show } from "./dom";
import { latencyText, rateText } from "./figures";

const STAGE_TEXTS: Record<Stage, MessageKey> = {
  connecting: "phase_connecting",
  waiting: "phase_connecting",
  latency: "phase_latency",
  download: "phase_download",
  upload: "phase_upload",
  done: "phase_done",
  ended: "phase_done",
};

export interface LiveView {
  element: HTMLElement;
  update(state: RunState | null): void;
}

/**
 * The running test: what is being measured, the live figure, the stage's progress and the Stop
 * button. The figure changes several times a second and is not read out; the stage is, through
 * the page's status region.
 */
export function liveView(t: Translate, stop: () => void): LiveView {
  const stage = el("p", { id: "stage", class: "stage" });
  const figure = el("p", { class: "figure", "aria-hidden": "true" });
  const progress = el("progress", { max: "1", value: "0", "aria-labelledby": "progress-label stage" });
  const loaded = el("p", { class: "hint loaded-live" });
  const stopButton = el("button", { type: "button", class: "btn btn-secondary" }, t("stop"));
  stopButton.addEventListener("click", stop);
  const element = el(
    "section",
    { class: "live", hidden: true },
    stage,
    figure,
    el("span", { id: "progress-label", class: "visually-hidden" }, t("progress_label")),
    progress,
    loaded,
    stopButton,
  );

  return {
    element,
    update(state) {
      const running = state !== null && state.stage !== "done" && state.stage !== "ended";
      show(element, running);
      if (!state || !running) return;
      setText(stage, t(STAGE_TEXTS[state.stage]));
      const value = state.figure;
      setText(
        figure,
        value === null
          ? "…"
          : value.unit === "ms"
            ? t("figure_ms", { value: latencyText(value.value) })
            : t("figure_mbps", { value: rateText(value.value) }),
      );
      progress.value = state.fraction;
      const direction = state.stage === "download" || state.stage === "upload" ? state.stage : null;
      const underLoad = direction ? state.loaded[direction] : undefined;
      setText(
        loaded,
        direction && underLoad !== undefined
          ? `${t(direction === "download" ? "loaded_download" : "loaded_upload")}: ${t("figure_ms", { value: latencyText(underLoad) })}`
          : "",
      );
    },
  };
}

/** What the polite status region says for a state: the stage while running, nothing after. */
export function stageAnnouncement(t: Translate, state: RunState | null): string {
  if (!state || state.stage === "ended") return "";
  return t(STAGE_TEXTS[state.stage]);
}
