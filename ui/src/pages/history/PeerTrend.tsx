import { useTranslation } from "react-i18next";
import type { TestResult } from "../../bridge/records";
import { LazyTrendChart } from "../../components/LazyCharts";
import type { TrendChartTexts } from "../../components/TrendChart";
import { formatFixed } from "../../format/formatFixed";
import { VERDICT_KEYS } from "../../realtime/realtime";
import { localDateTime } from "../results/localDateTime";
import type { PeerRef } from "./peerFilter";
import { buildTrend } from "./trend";

/** The trend of one peer's runs, its points opening the runs; other setups are marked apart. */
export default function PeerTrend(props: { peer: PeerRef; runs: readonly TestResult[]; onOpen: (id: string) => void }) {
  const { t } = useTranslation();
  const trend = buildTrend(props.runs);
  const texts: TrendChartTexts = {
    download: t("history.trend_download"),
    upload: t("history.trend_upload"),
    idle: t("history.trend_idle"),
    loaded: t("history.trend_loaded"),
    mos: t("history.trend_mos"),
    mosTitle: t("history.trend_mos_title"),
    verdicts: (point) =>
      [
        point.calls && t("results.calls_verdict", { verdict: t(VERDICT_KEYS[point.calls]) }),
        point.games && t("results.games_verdict", { verdict: t(VERDICT_KEYS[point.games]) }),
      ]
        .filter(Boolean)
        .join(" · "),
    throughputTitle: t("history.trend_throughput_title"),
    latencyTitle: t("history.trend_latency_title"),
    marked: t("history.marked_short"),
    time: (point) => localDateTime(point.timestamp),
    openRun: (point) =>
      t("history.trend_open", {
        date: localDateTime(point.timestamp),
        download: formatFixed(point.download, 1),
        upload: formatFixed(point.upload, 1),
      }),
  };
  const reference = trend.reference;
  return (
    <section className="card peer-trend" aria-labelledby="peer-trend-title" data-testid="peer-trend">
      <h2 className="peer-trend-title" id="peer-trend-title">
        {t("history.trend_title", { name: props.peer.name, ip: props.peer.ip })}
      </h2>
      <div className="peer-trend-charts" data-testid="trend-chart">
        <LazyTrendChart points={trend.points} onOpen={props.onOpen} texts={texts} />
      </div>
      <p className="peer-trend-note">{t("history.trend_bands")}</p>
      {reference && trend.markedCount > 0 && (
        <p className="peer-trend-note peer-trend-marked" data-testid="trend-marked">
          {t("history.trend_marked", {
            count: trend.markedCount,
            streams: reference.streams,
            duration: reference.duration,
          })}
        </p>
      )}
    </section>
  );
}
