import { useTranslation } from "react-i18next";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";

function milliseconds(value: number | undefined): string {
  return value === undefined ? NOT_MEASURED : `${formatFixed(value, 2)} ms`;
}

/** How long a round trip takes while this phase fills the link: the latest one and the median so far. */
export default function LoadedLatencyLine({ summary }: { summary: { latest: number; median: number } | undefined }) {
  const { t } = useTranslation();
  return (
    <div className="test-load" data-testid="load-latency">
      <span className="test-load-label">{t("test.load_latency")}</span>{" "}
      <span className="test-load-latest">{milliseconds(summary?.latest)}</span>
      {summary && (
        <>
          {" · "}
          <span className="test-load-median-label">{t("test.load_median")}</span>{" "}
          <span className="test-load-median">{milliseconds(summary.median)}</span>
        </>
      )}
    </div>
  );
}
