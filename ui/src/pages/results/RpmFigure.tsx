import { useTranslation } from "react-i18next";
import { formatFixed } from "../../format/formatFixed";
import { NOT_MEASURED } from "../../format/notMeasured";
import { rpmBand } from "./rpm";

/** Round trips per minute with their band in words, so that the number is never read alone. */
export default function RpmFigure({ rpm, className }: { rpm: number | null | undefined; className: string }) {
  const { t } = useTranslation();
  if (typeof rpm !== "number" || !Number.isFinite(rpm)) return <span className={className}>{NOT_MEASURED}</span>;
  const band = rpmBand(rpm);
  return (
    <span className={className} data-band={band}>
      {formatFixed(rpm, 0)} RPM · {t(`results.rpm_band_${band}`)}
    </span>
  );
}
