import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { LoadDirection, TestResult } from "../../bridge/records";
import { direction_added_latency_ms, worst_added_latency_ms } from "../../diagnose/added_latency";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";
import GradeLabel from "../../components/GradeLabel";
import DirectionTable from "./DirectionTable";
import RpmFigure from "./RpmFigure";

type Figure = number | null | undefined;

function known(value: Figure): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function milliseconds(value: Figure): string {
  return known(value) ? `${formatFixed(value, 2)} ms` : NOT_MEASURED;
}

function addedMilliseconds(value: Figure): string {
  return known(value) ? `+${formatFixed(value, 2)} ms` : NOT_MEASURED;
}

function pair(p50: Figure, p90: Figure): string {
  return known(p50) && known(p90) ? `${formatFixed(p50, 2)} / ${formatFixed(p90, 2)} ms` : NOT_MEASURED;
}

const DIRECTION_LABEL: Record<LoadDirection, string> = { upload: "results.upload", download: "results.download" };

function DirectionRow({ result, direction }: { result: TestResult; direction: LoadDirection }) {
  const { t } = useTranslation();
  const added = direction_added_latency_ms(result, direction);
  const loss = result[`${direction}_loaded_loss_pct`];
  return (
    <tr data-direction={direction}>
      <th scope="row" className="load-row-name">
        {t(DIRECTION_LABEL[direction])}
      </th>
      <td>
        <GradeLabel grade={result[`${direction}_grade`]} addedMs={added} className="load-row-grade" />
      </td>
      <td className="load-row-added mono">{addedMilliseconds(added)}</td>
      <td className="load-row-loaded mono">
        {pair(result[`${direction}_loaded_p50_ms`], result[`${direction}_loaded_p90_ms`])}
      </td>
      <td className="load-row-loss mono">{known(loss) ? `${formatFixed(loss, 0)} %` : NOT_MEASURED}</td>
    </tr>
  );
}

/** Escape closes the open explanation and hands focus back to the question mark that opened it. */
function closeOnEscape(ev: KeyboardEvent<HTMLDetailsElement>) {
  const details = ev.currentTarget;
  if (ev.key !== "Escape" || !details.open) return;
  ev.preventDefault();
  details.open = false;
  details.querySelector("summary")?.focus();
}

/**
 * How the latency grows while the link is full, as the backend graded it. The grade never stands
 * alone: the added milliseconds it was given for sit beside it.
 */
export default function ResponsivenessCard({ result }: { result: TestResult }) {
  const { t } = useTranslation();
  const explanation = t("results.responsiveness_explain");
  const worst = worst_added_latency_ms(result);
  return (
    <section className="card responsiveness" data-testid="responsiveness">
      <div className="responsiveness-head">
        <h2 className="responsiveness-heading">{t("results.responsiveness")}</h2>
        {/* A details element opens on a tap as well as on a click; the title serves the pointer. */}
        <details className="responsiveness-help" onKeyDown={closeOnEscape}>
          <summary title={explanation} aria-label={t("results.responsiveness_help")}>
            ?
          </summary>
          <p className="responsiveness-explanation">{explanation}</p>
        </details>
      </div>
      <div className="load-summary">
        <GradeLabel grade={result.load_grade} addedMs={worst} className="load-summary-grade" />
        {known(worst) && (
          <span className="load-summary-ms mono" aria-hidden="true">
            {addedMilliseconds(worst)}
          </span>
        )}
        {known(result.rpm_loaded) && (
          <RpmFigure rpm={result.rpm_loaded} className="load-summary-rpm mono" />
        )}
      </div>
      <DirectionTable
        className="load-table"
        columns={[t("results.load_grade"), t("results.load_added"), t("results.load_p50_p90"), t("results.load_loss")]}
        row={(direction) => <DirectionRow result={result} direction={direction} />}
      />
      <div className="load-idle">
        <span className="load-idle-key">{t("results.load_idle_median")}</span>
        <span className="load-idle-value mono">{milliseconds(result.latency_median_ms)}</span>
      </div>
      {result.rpm_method && (
        <>
          <div className="load-idle" data-testid="rpm-idle">
            <span className="load-idle-key">{t("results.rpm_idle")}</span>
            <RpmFigure rpm={result.rpm_idle} className="load-idle-value mono" />
          </div>
          <p className="rpm-method">{t("results.rpm_method")}</p>
        </>
      )}
      {/* An iperf3 server answers no pings: say what the figures were measured with instead. */}
      {(result.latency_source === "icmp" || result.latency_source === "tcp_info") && (
        <p className="rpm-method" data-testid="latency-source">
          {t(result.latency_source === "icmp" ? "results.latency_source_icmp" : "results.latency_source_tcp_info")}
        </p>
      )}
    </section>
  );
}
