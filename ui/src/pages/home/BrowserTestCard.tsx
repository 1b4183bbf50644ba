import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import type { BrowserTestStatus } from "../../bridge/records";
import QrCode from "./QrCode";

/**
 * Where other devices open the test page of this computer: its addresses as links and a QR code
 * of the first. Nothing at all while the backend has not said (or cannot say) whether it offers one.
 */
export default function BrowserTestCard({ status }: { status: BrowserTestStatus | undefined }) {
  const { t } = useTranslation();
  if (!status) return null;
  const [first] = status.urls;
  return (
    <section className="card browser-test" aria-labelledby="browser-test-title" data-testid="browser-test">
      <h2 className="browser-test-title" id="browser-test-title">
        {t("home.browser_test_title")}
      </h2>
      {!status.enabled ? (
        <p className="hint">
          {t("home.browser_test_off")} <Link to="/settings">{t("home.browser_test_settings")}</Link>
        </p>
      ) : !first ? (
        <p className="hint">{t("home.browser_test_no_address")}</p>
      ) : (
        <div className="browser-test-body">
          <div>
            <p>{t("home.browser_test_how")}</p>
            <ul className="browser-test-urls">
              {status.urls.map((url) => (
                <li key={url}>
                  <a className="mono" href={url} target="_blank" rel="noreferrer noopener">
                    {url}
                  </a>
                </li>
              ))}
            </ul>
            <p className="hint">{t("home.browser_test_same_network")}</p>
          </div>
          <QrCode text={first} label={t("home.browser_test_qr", { url: first })} />
        </div>
      )}
    </section>
  );
}
