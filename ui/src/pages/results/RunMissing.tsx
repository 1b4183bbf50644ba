import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

/** A page whose stored run could not be read: its title, why, and the way back. */
export default function RunMissing(props: { pageClass: string; title: string; failure: string; back: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className={`page ${props.pageClass}`}>
      <h1 className="results-title">{props.title}</h1>
      <div className="empty-state" role="alert">
        <p className="empty-title">{t("results.run_missing")}</p>
        <p className="mono">{props.failure}</p>
      </div>
      {props.back}
    </div>
  );
}
