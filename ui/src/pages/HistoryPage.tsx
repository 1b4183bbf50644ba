import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmDialog, exportCsvToFile, invoke } from "../bridge";
import { errorText } from "../bridge/errors";
import type { TestResult } from "../bridge/records";
import HistoryTable from "./history/HistoryTable";
import { INITIAL_SORT, nextSort, sortHistory } from "./history/sortHistory";
import "./history/HistoryPage.css";

export default function HistoryPage() {
  const { t } = useTranslation();
  const [results, setResults] = useState<TestResult[]>([]);
  const [order, setOrder] = useState(INITIAL_SORT);
  // Answers that come after the page was left change nothing.
  const open = useRef(false);
  // One load per opening, even when React runs the effect twice in development.
  const loading = useRef<Promise<TestResult[]>>(undefined);

  useEffect(() => {
    open.current = true;
    loading.current ??= invoke<TestResult[]>("get_history");
    loading.current.then(
      (answer) => open.current && setResults(Array.isArray(answer) ? answer : []),
      (reason) => console.error("get_history failed:", errorText(reason)),
    );
    return () => {
      open.current = false;
    };
  }, []);

  async function exportCsv() {
    try {
      await exportCsvToFile();
    } catch (reason) {
      console.error("Export failed:", errorText(reason));
    }
  }

  async function clearAll() {
    if (!(await confirmDialog(t("history.confirm_clear")))) return;
    try {
      await invoke("clear_history");
      if (open.current) setResults([]);
    } catch (reason) {
      console.error("clear_history failed:", errorText(reason));
    }
  }

  const empty = results.length === 0;
  return (
    <div className="page">
      <div className="page-header">
        <h1 className="page-title">{t("history.title", { count: results.length })}</h1>
        <div className="history-actions">
          <button type="button" className="btn btn-secondary" disabled={empty} onClick={exportCsv}>
            {t("history.export_csv")}
          </button>
          <button type="button" className="btn btn-danger" disabled={empty} onClick={clearAll}>
            {t("history.clear_all")}
          </button>
        </div>
      </div>
      {empty ? (
        <div className="empty-state">
          <div className="empty-title">{t("history.empty_title")}</div>
          <p>{t("history.empty_desc")}</p>
        </div>
      ) : (
        <HistoryTable
          rows={sortHistory(results, order)}
          order={order}
          onSort={(field) => setOrder((current) => nextSort(current, field))}
        />
      )}
    </div>
  );
}
