import { localDateTime } from "../../../src/pages/results/localDateTime";
import type { DeviceRun } from "../history/deviceRuns";
import type { DeviceLanguage, Translate } from "../i18n/messages";
import { el, show } from "./dom";
import { rateText } from "./figures";
import { gradeBadge } from "./gradeBadge";

export interface HistoryHandlers {
  exportCsv(): void;
  clear(): void;
}

export interface HistoryView {
  element: HTMLElement;
  update(runs: readonly DeviceRun[]): void;
}

function runItem(t: Translate, language: DeviceLanguage, run: DeviceRun): HTMLElement {
  const where = [run.place, run.server_name].filter(Boolean).join(" · ");
  return el(
    "li",
    { class: "run" },
    el("time", { datetime: run.timestamp }, localDateTime(run.timestamp, language)),
    el("span", { class: "run-where" }, where),
    el(
      "span",
      { class: "run-figures" },
      el("span", {}, `${t("download")} ${t("figure_mbps", { value: rateText(run.download_mbps) })}`),
      el("span", {}, `${t("upload")} ${t("figure_mbps", { value: rateText(run.upload_mbps) })}`),
      el("span", {}, `${t("history_grade")} `, gradeBadge(t, run.load_grade)),
    ),
  );
}

/** The runs kept on this device, newest first, with export and clearing. */
export function historyView(t: Translate, language: DeviceLanguage, handlers: HistoryHandlers): HistoryView {
  const list = el("ol", { class: "runs", reversed: true });
  const empty = el("p", { class: "hint" }, t("history_empty"));
  const exportButton = el("button", { type: "button", class: "btn btn-secondary" }, t("export_csv"));
  const clearButton = el("button", { type: "button", class: "btn btn-secondary" }, t("clear_history"));
  exportButton.addEventListener("click", handlers.exportCsv);
  clearButton.addEventListener("click", handlers.clear);
  const actions = el("div", { class: "button-row" }, exportButton, clearButton);
  return {
    element: el(
      "section",
      { class: "history", "aria-labelledby": "history-title" },
      el("h2", { id: "history-title" }, t("history_title")),
      empty,
      list,
      actions,
    ),
    update(runs) {
      list.replaceChildren(...[...runs].reverse().map((run) => runItem(t, language, run)));
      show(empty, runs.length === 0);
      show(list, runs.length > 0);
      show(actions, runs.length > 0);
    },
  };
}
