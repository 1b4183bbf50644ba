import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate, useSearchParams } from "react-router";
import { confirmDialog, exportCsvToFile, invoke } from "../bridge";
import { errorText } from "../bridge/errors";
import type { TestResult } from "../bridge/records";
import { confirmAndDelete } from "./results/RunActions";
import { localDateTime } from "./results/localDateTime";
import { comparePath, runPath, type RunNavigationState } from "./results/runNavigation";
import { pageScroller } from "../shell/scrolling";
import HistoryTable, { COMPARE_COUNT, type HistoryRowActions } from "./history/HistoryTable";
import { recallPlace, rememberPlace } from "./history/historyMemory";
import { sortFromParams, withSortParams } from "./history/historyParams";
import {
  filterByPeer,
  peerFromKey,
  peerFromParams,
  peerKey,
  peersIn,
  samePeer,
  withPeerParams,
  type PeerRef,
} from "./history/peerFilter";
import { nextSort, sortHistory } from "./history/sortHistory";
import { buildTrend, byTime } from "./history/trend";
import PeerTrend from "./history/PeerTrend";
import "./history/HistoryPage.css";

const FROM_HISTORY: RunNavigationState = { from: "history" };

export default function HistoryPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const location = useLocation();
  const [params, setParams] = useSearchParams();
  const [results, setResults] = useState<TestResult[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [failure, setFailure] = useState<string>();
  // Answers that come after the page was left change nothing.
  const open = useRef(false);
  // One load per opening, even when React runs the effect twice in development.
  const loading = useRef<Promise<TestResult[]>>(undefined);
  const restored = useRef(false);
  // Set once the page itself noted its place on the way out.
  const placeNoted = useRef(false);
  const titleRef = useRef<HTMLHeadingElement>(null);

  const order = sortFromParams(params);
  const peer = peerFromParams(params);

  useEffect(() => {
    open.current = true;
    loading.current ??= invoke<TestResult[]>("get_history");
    loading.current.then(
      (answer) => {
        if (!open.current) return;
        setResults(Array.isArray(answer) ? answer : []);
        setLoaded(true);
      },
      (reason) => {
        console.error("get_history failed:", errorText(reason));
        if (open.current) setLoaded(true);
      },
    );
    return () => {
      open.current = false;
    };
  }, []);

  // Leaving the page by any way keeps how far it was scrolled, for the way back to this entry.
  const key = location.key;
  useEffect(
    () => () => {
      const scroller = pageScroller();
      if (scroller && !placeNoted.current) rememberPlace(key, { scrollTop: scroller.scrollTop });
    },
    [key],
  );

  // Back on an entry that was left: the same scrolling, and the opened run's row has the focus.
  useLayoutEffect(() => {
    if (!loaded || restored.current) return;
    restored.current = true;
    const place = recallPlace(key);
    if (!place) return;
    const link = place.openedId
      ? document.querySelector<HTMLElement>(`[data-open-run="${CSS.escape(place.openedId)}"]`)
      : null;
    link?.focus({ preventScroll: true });
    const scroller = pageScroller();
    if (scroller) scroller.scrollTop = place.scrollTop;
  }, [loaded, key]);

  const leaveTo = useCallback(
    (path: string, openedId?: string) => {
      rememberPlace(key, { scrollTop: pageScroller()?.scrollTop ?? 0, openedId });
      placeNoted.current = true;
      navigate(path, { state: FROM_HISTORY });
    },
    [key, navigate],
  );

  const peers = useMemo(() => peersIn(results), [results]);
  const shown = useMemo(() => filterByPeer(results, peer), [results, peer]);

  const setPeer = (next: PeerRef | undefined) => {
    setParams(withPeerParams(params, next), { replace: true });
  };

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
      if (open.current) {
        setResults([]);
        setSelected(new Set());
      }
    } catch (reason) {
      console.error("clear_history failed:", errorText(reason));
    }
  }

  const rows = sortHistory(shown, order);

  const actions: HistoryRowActions = {
    onOpen: (result) => leaveTo(runPath(result.id), result.id),
    onSelect: (result, on) =>
      setSelected((current) => {
        const next = new Set(current);
        if (on && next.size < COMPARE_COUNT) next.add(result.id);
        else next.delete(result.id);
        return next;
      }),
    onDelete: async (result) => {
      setFailure(undefined);
      const question = t("results.confirm_delete", {
        date: localDateTime(result.timestamp),
        peer: result.remote_name,
      });
      if (!(await confirmAndDelete(result, question, setFailure)) || !open.current) return;
      // The focus moves on to the row that takes the deleted one's place.
      const at = rows.findIndex((row) => row.id === result.id);
      const neighbour = rows[at + 1] ?? rows[at - 1];
      setResults((current) => current.filter((row) => row.id !== result.id));
      setSelected((current) => {
        const next = new Set(current);
        next.delete(result.id);
        return next;
      });
      requestAnimationFrame(() => {
        const link = neighbour
          ? document.querySelector<HTMLElement>(`[data-open-run="${CSS.escape(neighbour.id)}"]`)
          : null;
        (link ?? titleRef.current)?.focus();
      });
    },
  };

  const compareSelected = () => {
    const chosen = byTime(results.filter((result) => selected.has(result.id)));
    if (chosen.length !== COMPARE_COUNT) return;
    leaveTo(comparePath(chosen[0].id, chosen[1].id));
  };

  const empty = results.length === 0;
  const known = peer !== undefined && peers.some((entry) => samePeer(entry.peer, peer));
  return (
    <div className="page page-history">
      <div className="page-header">
        <h1 className="page-title" ref={titleRef} tabIndex={-1}>
          {t("history.title", { count: results.length })}
        </h1>
        <div className="history-actions">
          <button type="button" className="btn btn-secondary" disabled={empty} onClick={exportCsv}>
            {t("history.export_csv")}
          </button>
          <button type="button" className="btn btn-danger" disabled={empty} onClick={clearAll}>
            {t("history.clear_all")}
          </button>
        </div>
      </div>
      {failure !== undefined && (
        <p className="history-error" role="alert">
          {failure}
        </p>
      )}
      {empty ? (
        <div className="empty-state">
          <div className="empty-title">{t("history.empty_title")}</div>
          <p>{t("history.empty_desc")}</p>
        </div>
      ) : (
        <>
          <div className="history-toolbar">
            <label className="history-peer-filter">
              <span className="history-toolbar-label">{t("history.peer_filter")}</span>
              <select
                className="input"
                value={peer && known ? peerKey(peer) : ""}
                onChange={(event) => setPeer(peerFromKey(event.target.value))}
              >
                <option value="">{t("history.all_peers", { count: results.length })}</option>
                {peers.map((entry) => (
                  <option key={peerKey(entry.peer)} value={peerKey(entry.peer)}>
                    {t("history.peer_option", { name: entry.peer.name, ip: entry.peer.ip, count: entry.count })}
                  </option>
                ))}
              </select>
            </label>
            <div className="history-compare">
              <span className="history-toolbar-hint" aria-live="polite">
                {t("history.compare_hint", { count: selected.size })}
              </span>
              <button
                type="button"
                className="btn btn-primary"
                disabled={selected.size !== COMPARE_COUNT}
                onClick={compareSelected}
              >
                {t("history.compare_selected")}
              </button>
            </div>
          </div>
          {peer && known && <PeerTrend peer={peer} runs={shown} onOpen={(id) => leaveTo(runPath(id), id)} />}
          {peer && !known && loaded && (
            <div className="empty-state">
              <p className="empty-title">{t("history.peer_gone", { name: peer.name, ip: peer.ip })}</p>
              <button type="button" className="btn btn-secondary" onClick={() => setPeer(undefined)}>
                {t("history.show_all")}
              </button>
            </div>
          )}
          {rows.length > 0 && (
            <HistoryTable
              rows={rows}
              order={order}
              onSort={(field) => setParams(withSortParams(params, nextSort(order, field)), { replace: true })}
              selected={selected}
              marked={peer && known ? markedIds(shown) : undefined}
              actions={actions}
            />
          )}
        </>
      )}
    </div>
  );
}

function markedIds(runs: readonly TestResult[]): ReadonlySet<string> {
  return new Set(
    buildTrend(runs)
      .points.filter((point) => point.marked)
      .map((point) => point.id),
  );
}
