import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import type { TestResult } from "../../bridge/records";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED, gradeText } from "../../format/notMeasured";
import { VERDICT_KEYS } from "../../realtime/realtime";
import "../../components/grade.css";
import { runPath } from "../results/runNavigation";
import LinkKinds from "./LinkKinds";
import type { SortField, SortOrder } from "./sortHistory";

const COLUMNS: { field: SortField; label: string; className?: string }[] = [
  { field: "timestamp", label: "history.col_date", className: "history-col-date" },
  { field: "remote_name", label: "history.col_peer", className: "history-col-peer" },
  { field: "upload_mbps", label: "history.col_upload", className: "history-col-figure" },
  { field: "download_mbps", label: "history.col_download", className: "history-col-figure" },
  { field: "latency_avg_ms", label: "history.col_latency", className: "history-col-figure" },
  { field: "duration_secs", label: "history.col_duration" },
  { field: "load_grade", label: "history.col_grade" },
  { field: "call_mos", label: "history.col_calls" },
];

/** How many runs can be compared at once. */
export const COMPARE_COUNT = 2;

function sortMark(field: SortField, order: SortOrder): string {
  if (field !== order.field) return "";
  return order.ascending ? " ▲" : " ▼";
}

/** Date and time apart, so that the cell can wrap between them; a text that is no date as it stands. */
function dateAndTime(timestamp: string): [string, string] {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return [timestamp, ""];
  return [date.toLocaleDateString(), date.toLocaleTimeString()];
}

export interface HistoryRowActions {
  /** Opens the run's view; the link does it by itself, a click elsewhere on the row calls this. */
  onOpen: (result: TestResult) => void;
  onDelete: (result: TestResult) => void;
  onSelect: (result: TestResult, selected: boolean) => void;
}

/** Clicks on the row's own controls, or beside them in their cells, do not open the run. */
function fromControl(event: MouseEvent): boolean {
  return (event.target as Element).closest("a, button, input, label, select, .history-row-actions") !== null;
}

function HistoryRow(props: {
  result: TestResult;
  selected: boolean;
  selectable: boolean;
  marked: boolean;
  actions: HistoryRowActions;
}) {
  const { t } = useTranslation();
  const { result, actions } = props;
  // Each cell carries its column's name, which a narrow window shows beside the value.
  const [date, peer, upload, download, latency, duration, grade, calls] = COLUMNS.map((column) => t(column.label));
  const [day, time] = dateAndTime(result.timestamp);
  const when = time ? `${day} ${time}` : day;
  const streams = result.parallel_streams ?? 1;
  return (
    <tr
      className="history-row"
      data-run-id={result.id}
      data-marked={props.marked ? "true" : undefined}
      data-selected={props.selected ? "true" : undefined}
      onClick={(event) => {
        if (!fromControl(event)) actions.onOpen(result);
      }}
    >
      <td className="history-select" data-label={t("history.col_select")}>
        {/* The whole cell takes the click, so that a near miss picks the run instead of opening it. */}
        <label className="history-select-hit">
          <input
            type="checkbox"
            checked={props.selected}
            disabled={!props.selected && !props.selectable}
            aria-label={t("history.select_run", { date: when, peer: result.remote_name })}
            onChange={(event) => actions.onSelect(result, event.target.checked)}
          />
        </label>
      </td>
      <td className="history-date" data-label={date}>
        <Link
          className="history-open"
          to={runPath(result.id)}
          state={{ from: "history" }}
          data-open-run={result.id}
          aria-label={t("history.open_run", { date: when, peer: result.remote_name })}
          onClick={(event) => {
            // A new tab or window opens as the browser does it.
            if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
            // The page remembers where it was before it is left.
            event.preventDefault();
            actions.onOpen(result);
          }}
        >
          <span className="history-day">{day}</span> <span className="history-time">{time}</span>
        </Link>
      </td>
      <td className="history-peer" data-label={peer}>
        <span className="history-peer-name">
          <LinkKinds result={result} />
          {result.remote_name}
        </span>{" "}
        {result.peer_kind === "iperf3" && (
          <>
            <span className="history-peer-kind" title={t("history.iperf3_peer_hint")}>
              {t("history.iperf3_peer")}
            </span>{" "}
          </>
        )}
        <span className="history-ip mono">{result.remote_ip}</span>
      </td>
      <td className="history-figure" data-label={upload}>
        <b className="history-upload">{formatFixed(result.upload_mbps, 1)}</b> <span className="history-unit">Mbps</span>
      </td>
      <td className="history-figure" data-label={download}>
        <b className="history-download">{formatFixed(result.download_mbps, 1)}</b>{" "}
        <span className="history-unit">Mbps</span>
      </td>
      <td className="history-figure mono" data-label={latency}>{formatFixed(result.latency_avg_ms, 2)} ms</td>
      {/* One phase of that length in each direction; more than one stream said beside it. */}
      <td className="history-duration" data-label={duration}>
        {result.duration_secs}s × 2
        {streams !== 1 && <span className="history-streams"> · {streams}×</span>}
        {props.marked && (
          <span className="history-marked" title={t("history.marked_title")}>
            {" "}
            ◇<span className="visually-hidden"> {t("history.marked_title")}</span>
          </span>
        )}
      </td>
      <td className="history-grade" data-label={grade} data-grade={gradeText(result.load_grade)}>
        {gradeText(result.load_grade)}
      </td>
      <td className="history-calls" data-label={calls}>
        {typeof result.call_mos === "number" ? (
          <>
            <span className="mono">{formatFixed(result.call_mos, 2)}</span>{" "}
            <span className="history-verdicts">
              {result.calls_verdict && t("results.calls_verdict", { verdict: t(VERDICT_KEYS[result.calls_verdict]) })}
              {result.games_verdict && ` · ${t("results.games_verdict", { verdict: t(VERDICT_KEYS[result.games_verdict]) })}`}
            </span>
          </>
        ) : (
          NOT_MEASURED
        )}
      </td>
      <td className="history-row-actions">
        <button
          type="button"
          className="history-delete"
          aria-label={t("history.delete_run", { date: when, peer: result.remote_name })}
          title={t("results.delete_run")}
          onClick={() => actions.onDelete(result)}
        >
          ✕
        </button>
      </td>
    </tr>
  );
}

export default function HistoryTable(props: {
  rows: readonly TestResult[];
  order: SortOrder;
  onSort: (field: SortField) => void;
  selected?: ReadonlySet<string>;
  marked?: ReadonlySet<string>;
  actions?: HistoryRowActions;
}) {
  const { t } = useTranslation();
  const selected = props.selected ?? new Set<string>();
  const actions = props.actions ?? { onOpen: () => undefined, onDelete: () => undefined, onSelect: () => undefined };
  const selectable = selected.size < COMPARE_COUNT;
  return (
    // The box scrolls sideways when the table is wider than the window, so the keyboard must reach it.
    <div
      className="card table-wrap history-table-box scroll-region"
      tabIndex={0}
      role="region"
      aria-label={t("nav.history")}
    >
      <table className="data-table history-table">
        <thead>
          <tr>
            <th className="history-select" scope="col">
              <span className="visually-hidden">{t("history.col_select")}</span>
            </th>
            {COLUMNS.map(({ field, label, className }) => (
              <th
                key={field}
                scope="col"
                className={className}
                aria-sort={field !== props.order.field ? "none" : props.order.ascending ? "ascending" : "descending"}
              >
                <button type="button" className="sort-button" onClick={() => props.onSort(field)}>
                  {t(label)}
                  <span aria-hidden="true">{sortMark(field, props.order)}</span>
                </button>
              </th>
            ))}
            <th className="history-row-actions" scope="col">
              <span className="visually-hidden">{t("history.col_actions")}</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {props.rows.map((result) => (
            <HistoryRow
              key={result.id}
              result={result}
              selected={selected.has(result.id)}
              selectable={selectable}
              marked={props.marked?.has(result.id) ?? false}
              actions={actions}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}
