/** What a figure that was not measured (an older result, a failed probe) shows. */
export const NOT_MEASURED = "—";

/** A grade as the backend sent it, or the dash when there is none. */
export function gradeText(grade: string | null | undefined): string {
  return typeof grade === "string" && grade !== "" ? grade : NOT_MEASURED;
}
