import { useTranslation } from "react-i18next";
import type { Grade } from "../bridge/records";
import { formatFixed } from "../format/formatFixed";
import { gradeText } from "../format/notMeasured";
import "./grade.css";

/**
 * A grade as its coloured letter, and in words for a screen reader ("grade B, 41 milliseconds
 * added"), so that neither its colour nor a lone letter has to carry the meaning.
 */
export default function GradeLabel(props: {
  grade: Grade | null | undefined;
  addedMs: number | undefined;
  className: string;
}) {
  const { t } = useTranslation();
  const letter = gradeText(props.grade);
  const measured = letter === gradeText(undefined) ? undefined : letter;
  const words =
    measured === undefined
      ? t("results.grade_none")
      : props.addedMs === undefined
        ? t("results.grade_only", { grade: measured })
        : t("results.grade_words", { grade: measured, ms: formatFixed(props.addedMs, 0) });
  return (
    <>
      <span className={props.className} data-grade={letter} aria-hidden="true">
        {letter}
      </span>
      <span className="visually-hidden">{words}</span>
    </>
  );
}
