import { useTranslation } from "react-i18next";
import type { TestResult } from "../../bridge/records";
import { added_latency_ms } from "../../diagnose/added_latency";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";
import GradeLabel from "../../components/GradeLabel";
import RpmFigure from "./RpmFigure";

type Figure = number | null | undefined;

function known(value: Figure): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function rate(mbps: Figure, share: Figure): string {
  if (!known(mbps)) return NOT_MEASURED;
  return known(share) ? `${formatFixed(mbps, 1)} Mbps (${formatFixed(share, 0)} %)` : `${formatFixed(mbps, 1)} Mbps`;
}

function percentiles(p50: Figure, p90: Figure, p99: Figure): string {
  return known(p50) && known(p90) && known(p99)
    ? `${formatFixed(p50, 2)} / ${formatFixed(p90, 2)} / ${formatFixed(p99, 2)} ms`
    : NOT_MEASURED;
}

/**
 * Both directions at once beside each one alone: each direction's rate and the share of its solo
 * rate it kept, their sum, and the phase's own grade and responsiveness. Shows the note instead when
 * the phase was asked for and could not run; absent when it was not asked for.
 */
export default function BothDirectionsCard({ result }: { result: TestResult }) {
  const { t } = useTranslation();
  if (result.both_note) {
    return (
      <section className="card both-directions" data-testid="both-directions">
        <h2 className="both-heading">{t("results.both_title")}</h2>
        <p className="both-note">{result.both_note}</p>
      </section>
    );
  }
  if (!known(result.both_upload_mbps) || !known(result.both_download_mbps)) return null;
  const added = added_latency_ms(result.both_loaded_p50_ms, result.latency_median_ms);
  const rows: [string, string, string?][] = [
    [t("results.upload"), rate(result.both_upload_mbps, result.both_upload_share_pct), "both-upload"],
    [t("results.download"), rate(result.both_download_mbps, result.both_download_share_pct), "both-download"],
    [t("results.both_sum"), known(result.both_sum_mbps) ? `${formatFixed(result.both_sum_mbps, 1)} Mbps` : NOT_MEASURED],
    [
      t("results.both_loaded"),
      percentiles(result.both_loaded_p50_ms, result.both_loaded_p90_ms, result.both_loaded_p99_ms),
    ],
  ];
  return (
    <section className="card both-directions" data-testid="both-directions">
      <h2 className="both-heading">{t("results.both_title")}</h2>
      <div className="load-summary">
        <GradeLabel grade={result.both_grade} addedMs={added} className="load-summary-grade" />
        <RpmFigure rpm={result.both_rpm} className="load-summary-rpm mono" />
      </div>
      <p className="both-hint">{t("results.both_share_hint")}</p>
      {rows.map(([key, value, testId]) => (
        <div className="load-idle" key={key} data-testid={testId}>
          <span className="load-idle-key">{key}</span>
          <span className="load-idle-value mono">{value}</span>
        </div>
      ))}
    </section>
  );
}
