import { useTranslation } from "react-i18next";
import "./guide/guide.css";

const SECTIONS = [
  { name: "homelab", icon: "🏠" },
  { name: "wifi", icon: "📶" },
  { name: "browser", icon: "📱" },
  { name: "both", icon: "⇅" },
  { name: "realtime", icon: "🎧" },
] as const;
const STEPS = [1, 2, 3, 4, 5];
const TIPS = [1, 2, 3];

export default function GuidePage() {
  const { t } = useTranslation();
  return (
    <div className="page guide-page">
      <div className="page-header">
        <h1 className="page-title">{t("guide.title")}</h1>
      </div>
      {SECTIONS.map(({ name, icon }) => (
        <section key={name} className="guide-section" data-testid={`guide-${name}`}>
          <div className="guide-head">
            <span className="guide-icon" aria-hidden="true">
              {icon}
            </span>
            <div>
              <h2 className="guide-title">{t(`guide.${name}.title`)}</h2>
              <p className="guide-desc">{t(`guide.${name}.desc`)}</p>
            </div>
          </div>
          <ol className="guide-steps">
            {STEPS.map((n) => (
              <li key={n}>
                <span className="guide-step-number">{n}</span>
                <span>{t(`guide.${name}.step${n}`)}</span>
              </li>
            ))}
          </ol>
          <div className="guide-expected">
            <div className="guide-expected-label">{t("guide.expected_results")}</div>
            <p>{t(`guide.${name}.result`)}</p>
          </div>
          <ul className="guide-tips">
            {TIPS.map((n) => (
              <li key={n}>
                <span aria-hidden="true">💡</span>
                <span>{t(`guide.${name}.tip${n}`)}</span>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
