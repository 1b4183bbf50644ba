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

function HistoryRow({ result }: { result: TestResult }) {
  return (
    <tr>
      <td>{localDateTime(result.timestamp)}</td>
      <td>{result.remote_name}</td>
      <td className="mono">{result.remote_ip}</td>
      <td>
        <b className="history-upload">{formatFixed(result.upload_mbps, 1)}</b> Mbps
      </td>
      <td>
        <b className="history-download">{formatFixed(result.download_mbps, 1)}</b> Mbps
      </td>
      <td className="mono">{formatFixed(result.latency_avg_ms, 2)} ms</td>
      {/* One phase of that length in each direction. */}
      <td>{result.duration_secs}s × 2</td>
      <td className="history-grade" data-grade={gradeText(result.load_grade)}>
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
    <div className="card table-wrap history-table-box">
      <table className="data-table history-table">
        <thead>
          <tr>
            {COLUMNS.map(({ field, label }) => (
              <th
                key={field}
                onClick={() => props.onSort(field)}
                aria-sort={field !== props.order.field ? "none" : props.order.ascending ? "ascending" : "descending"}
              >
                {t(label)}
                {sortMark(field, props.order)}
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
