import type { Translate } from "../i18n/messages";
import type { Ending } from "../run/runState";
import { el, setText, show } from "./dom";

/** The words for a run that ended without a result. */
export function endingText(t: Translate, ending: Ending): string {
  switch (ending.kind) {
    case "failed":
      return t("failed", { message: ending.message });
    default:
      return t(ending.kind);
  }
}

export interface Notices {
  element: HTMLElement;
  update(sameComputer: boolean, ending: Ending | null): void;
}

/**
 * The warning that the page measures the computer against itself, and why a run ended. The
 * ending is an alert: it comes unasked, after the reader's attention moved on.
 */
export function notices(t: Translate): Notices {
  const same = el("p", { class: "notice warning", hidden: true }, t("same_computer"));
  const ended = el("p", { class: "notice problem" });
  const alert = el("div", { role: "alert" }, ended);
  return {
    element: el("div", { class: "notices" }, same, alert),
    update(sameComputer, ending) {
      show(same, sameComputer);
      setText(ended, ending ? endingText(t, ending) : "");
      show(ended, ending !== null);
    },
  };
}
