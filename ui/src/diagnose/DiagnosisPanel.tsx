import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../bridge";
import type { TestResult } from "../bridge/records";
import { detect_os_family, type OsFamily } from "./detect_os_family";
import type { Finding, FindingLevel } from "./diagnose_result";

/** Each level has its own mark, so that the colour is not the only sign of how serious a finding is. */
const LEVEL_MARK: Record<FindingLevel, string> = { error: "✕", warning: "!", info: "i" };
import { loadDiagnosis } from "./loadDiagnosis";
import "./DiagnosisPanel.css";

/** The findings in order, each with its texts and the fix for this machine's family. */
export function FindingList({ findings, family }: { findings: readonly Finding[]; family: OsFamily }) {
  const { t } = useTranslation();
  return (
    <ul className="diagnosis-findings">
      {findings.map(({ code, level, subject, params }) => (
        <li
          key={subject ? `${code}-${subject}` : code}
          className={`finding finding-${level}`}
          data-code={code}
          data-subject={subject}
        >
          <div className="finding-title">
            <span className="finding-mark" aria-hidden="true">
              {LEVEL_MARK[level]}
            </span>
            <span className="visually-hidden">{t(`diagnose.level_${level}`)}: </span>
            <span>
              {t(`diagnose.${code}_title`)}
              {/* The same rule can speak of either end or either direction: the title says which. */}
              {subject && <span className="finding-subject"> · {t(`diagnose.subject_${subject}`)}</span>}
            </span>
          </div>
          <div className="finding-detail">{t(`diagnose.${code}_detail`, params)}</div>
          <div className="finding-fix">{t(`diagnose.${code}_fix_${family}`, params)}</div>
        </li>
      ))}
    </ul>
  );
}

/** Likely network problems of the shown result, judged against the stored history. */
export default function DiagnosisPanel({ result, stored = false }: { result: TestResult; stored?: boolean }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<{ result: TestResult; findings: Finding[] }>();
  // One question per result, even when React runs the effect twice in development.
  const asked = useRef<{ result: TestResult; answer: Promise<Finding[]> }>(undefined);

  useEffect(() => {
    if (asked.current?.result !== result) asked.current = { result, answer: loadDiagnosis(result, invoke, stored) };
    let current = true;
    asked.current.answer.then((findings) => {
      if (current) setShown({ result, findings });
    });
    return () => {
      current = false;
    };
  }, [result, stored]);

  // Findings of an earlier result are never shown for a new one: that one is still loading.
  const findings = shown?.result === result ? shown.findings : undefined;
  return (
    <section className="card diagnosis" data-testid="diagnosis">
      <h2 className="diagnosis-heading">{t("diagnose.section_title")}</h2>
      {findings === undefined ? (
        <div className="diagnosis-loading">…</div>
      ) : findings.length === 0 ? (
        <div className="diagnosis-ok">{t("diagnose.all_ok")}</div>
      ) : (
        <FindingList findings={findings} family={detect_os_family()} />
      )}
    </section>
  );
}
