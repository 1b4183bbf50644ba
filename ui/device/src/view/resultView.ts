import type { Translate } from "../i18n/messages";
import type { RunResult } from "../run/result";
import { el, show } from "./dom";
import { dataText, latencyText, rateText } from "./figures";
import { gradeBadge } from "./gradeBadge";

export interface ResultView {
  element: HTMLElement;
  update(result: RunResult | null): void;
}

function row(label: string, ...value: (Node | string)[]): HTMLElement[] {
  return [el("dt", {}, label), el("dd", {}, ...value)];
}

/** The finished run as the computer computed it. */
export function resultView(t: Translate): ResultView {
  const list = el("dl", { class: "figures" });
  const element = el(
    "section",
    { class: "result", hidden: true, "aria-labelledby": "result-title" },
    el("h2", { id: "result-title", tabindex: "-1" }, t("result_title")),
    list,
  );
  const loaded = (ms: number | null, grade: string | null) => [
    el("span", { class: "value" }, t("figure_ms", { value: latencyText(ms) })),
    " ",
    gradeBadge(t, grade),
  ];

  return {
    element,
    update(result) {
      show(element, result !== null);
      if (!result) return;
      list.replaceChildren(
        ...row(t("download"), el("span", { class: "value big download" }, t("figure_mbps", { value: rateText(result.download_mbps) }))),
        ...row(t("upload"), el("span", { class: "value big upload" }, t("figure_mbps", { value: rateText(result.upload_mbps) }))),
        ...row(
          t("idle_latency"),
          t("latency_detail", {
            median: latencyText(result.latency_median_ms),
            jitter: latencyText(result.latency_jitter_ms),
          }),
        ),
        ...row(t("loaded_download"), ...loaded(result.download_loaded_p50_ms, result.download_grade)),
        ...row(t("loaded_upload"), ...loaded(result.upload_loaded_p50_ms, result.upload_grade)),
        ...row(t("data_used"), dataText(result.data_bytes)),
        ...row(t("tested_against"), el("span", { class: "server-name" }, result.server_name)),
      );
    },
  };
}
