import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TestResult } from "../../bridge/records";
import SpeedChart from "../../components/LazySpeedChart";
import type { ChartPoint } from "../../components/SpeedChartPoints";
import DiagnosisPanel from "../../diagnose/DiagnosisPanel";
import { formatFixed } from "../../format/formatFixed";
import LinkCard from "./LinkCard";
import { localDateTime } from "./localDateTime";
import ResponsivenessCard from "./ResponsivenessCard";
import BothDirectionsCard from "./BothDirectionsCard";
import CallsGamesCard from "./CallsGamesCard";
import RunActions from "./RunActions";

function FigureCard(props: { kind: "upload" | "download" | "latency"; label: string; value: string; unit: string }) {
  return (
    <div className={`figure-card figure-${props.kind}`} data-testid={`figure-${props.kind}`}>
      <div className="figure-label">{props.label}</div>
      <div className="figure-value">{props.value}</div>
      <div className="figure-unit">{props.unit}</div>
    </div>
  );
}

function DetailRow({ label, children, mono = false }: { label: string; children: ReactNode; mono?: boolean }) {
  return (
    <div className="detail-row">
      <span className="detail-key">{label}</span>
      <span className="detail-value">{mono ? <span className="mono">{children}</span> : children}</span>
    </div>
  );
}

/**
 * One run's results, live or stored. `chartData` undefined: the run was stored before its samples
 * were kept, which the chart's place says.
 */
export default function ResultsView({
  result,
  chartData,
  kind = "live",
}: {
  result: TestResult;
  chartData: readonly ChartPoint[] | undefined;
  kind?: "live" | "stored";
}) {
  const { t } = useTranslation();
  const latencies = [result.latency_min_ms, result.latency_avg_ms, result.latency_max_ms];
  // The end of a test is news: focus lands on the heading, where a screen reader starts to read.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <div className="page page-results">
      <h1 className="results-title" ref={heading} tabIndex={-1}>
        {t("results.title")}
      </h1>
      <div className="figure-grid">
        <FigureCard kind="upload" label={t("results.upload")} value={formatFixed(result.upload_mbps, 1)} unit="Mbps" />
        <FigureCard kind="download" label={t("results.download")} value={formatFixed(result.download_mbps, 1)} unit="Mbps" />
        <FigureCard kind="latency" label={t("results.latency_avg")} value={formatFixed(result.latency_avg_ms, 2)} unit="ms" />
      </div>
      {chartData === undefined ? (
        <p className="card results-no-chart" data-testid="results-no-chart">
          {t("results.no_chart")}
        </p>
      ) : (
        chartData.length > 0 && (
          <div className="card chart-box results-chart" data-testid="results-chart">
            <SpeedChart points={chartData} />
          </div>
        )
      )}
      <div className="card detail-card">
        <DetailRow label={t("results.latency_detail")} mono>
          {latencies.map((ms) => formatFixed(ms, 2)).join(" / ")} ms
        </DetailRow>
        <DetailRow label={t("results.jitter")} mono>
          {formatFixed(result.latency_jitter_ms, 2)} ms
        </DetailRow>
        <DetailRow label={t("results.packet_loss")} mono>
          {formatFixed(result.latency_loss_pct ?? 0, 0)} %
        </DetailRow>
        <DetailRow label={t("results.parallel_streams")} mono>
          {result.parallel_streams ?? 1}×
        </DetailRow>
        <DetailRow label={t("results.peer")}>{result.remote_name}</DetailRow>
        <DetailRow label={t("results.ip")} mono>
          {result.remote_ip}
        </DetailRow>
        <DetailRow label={t("results.duration")}>{result.duration_secs}s</DetailRow>
        <DetailRow label={t("results.tested_at")}>{localDateTime(result.timestamp)}</DetailRow>
      </div>
      <ResponsivenessCard result={result} />
      <BothDirectionsCard result={result} />
      <CallsGamesCard result={result} />
      <LinkCard result={result} />
      <DiagnosisPanel result={result} stored={kind === "stored"} />
      <RunActions result={result} kind={kind} />
    </div>
  );
}
