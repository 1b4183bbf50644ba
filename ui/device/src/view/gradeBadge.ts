import "../../../src/components/grade.css";
import { gradeText } from "../../../src/format/notMeasured";
import type { Translate } from "../i18n/messages";
import { el } from "./dom";

/** A grade as its coloured letter, and in words for a screen reader, as the desktop interface shows it. */
export function gradeBadge(t: Translate, grade: string | null): HTMLElement {
  const letter = gradeText(grade);
  return el(
    "span",
    { class: "grade" },
    el("span", { class: "grade-letter", "data-grade": letter, "aria-hidden": "true" }, letter),
    el("span", { class: "visually-hidden" }, grade ? t("grade_words", { grade }) : letter),
  );
}
