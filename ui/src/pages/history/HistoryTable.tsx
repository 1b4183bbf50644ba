import { useTranslation } from "react-i18next";
import type { TestResult } from "../../bridge/records";
import { formatFixed } from "../../format/formatFixed";
import { gradeText } from "../../format/notMeasured";
import "../../components/grade.css";
import { localDateTime } from "../results/localDateTime";
import type { SortField, SortOrder } from "./sortHistory";

const COLUMNS: { field: SortField; label: string }[] = [
  { field: "timestamp", label: "history.col_date" },
  { field: "remote_name", label: "history.col_peer" },
  { field: "remote_ip", label: "history.col_ip" },
  { field: "upload_mbps", label: "history.col_upload" },
  { field: "download_mbps", label: "history.col_download" },
  { field: "latency_avg_ms", label: "history.col_latency" },
  { field: "duration_secs", label: "history.col_duration" },
  { field: "load_grade", label: "history.col_grade" },
];

function sortMark(field: SortField, order: SortOrder): string {
  if (field !== order.field) return "";
  return order.ascending ? " ▲" : " ▼";
}

// Each cell carries its column's name, which a narrow window shows beside the value.
function HistoryRow({ result }: { result: TestResult }) {
  const { t } = useTranslation();
  const [date, peer, ip, upload, download, latency, duration, grade] = COLUMNS.map((column) => t(column.label));
  return (
    <tr>
      <td data-label={date}>{localDateTime(result.timestamp)}</td>
      <td data-label={peer}>{result.remote_name}</td>
      <td data-label={ip} className="mono">
        {result.remote_ip}
      </td>
      <td data-label={upload}>
        <b className="history-upload">{formatFixed(result.upload_mbps, 1)}</b> Mbps
      </td>
      <td data-label={download}>
        <b className="history-download">{formatFixed(result.download_mbps, 1)}</b> Mbps
      </td>
      <td data-label={latency} className="mono">
        {formatFixed(result.latency_avg_ms, 2)} ms
      </td>
      {/* One phase of that length in each direction. */}
      <td data-label={duration}>{result.duration_secs}s × 2</td>
      <td data-label={grade} className="history-grade" data-grade={gradeText(result.load_grade)}>
        {gradeText(result.load_grade)}
      </td>
    </tr>
  );
}

export default function HistoryTable(props: {
  rows: readonly TestResult[];
  order: SortOrder;
  onSort: (field: SortField) => void;
}) {
  const { t } = useTranslation();
  return (
    // The box scrolls sideways when the table is wider than the window, so the keyboard must reach it.
    <div className="card table-wrap history-table-box scroll-region" tabIndex={0} role="region" aria-label={t("nav.history")}>
      <table className="data-table history-table">
        <thead>
          <tr>
            {COLUMNS.map(({ field, label }) => (
              <th
                key={field}
                aria-sort={field !== props.order.field ? "none" : props.order.ascending ? "ascending" : "descending"}
              >
                <button type="button" className="sort-button" onClick={() => props.onSort(field)}>
                  {t(label)}
                  <span aria-hidden="true">{sortMark(field, props.order)}</span>
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {props.rows.map((result) => (
            <HistoryRow key={result.id} result={result} />
          ))}
        </tbody>
      </table>
    </div>
  );
}
