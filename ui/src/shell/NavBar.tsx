import { Link, NavLink } from "react-router";
import { useTranslation } from "react-i18next";
import ServerBadge from "./ServerBadge";

const LINKS = [
  { to: "/", key: "nav.home", end: true },
  { to: "/history", key: "nav.history", end: false },
  { to: "/guide", key: "nav.guide", end: false },
  { to: "/settings", key: "nav.settings", end: false },
] as const;

export default function NavBar() {
  const { t } = useTranslation();
  return (
    <header className="navbar">
      <Link to="/" className="brand">
        <span aria-hidden="true">⚡</span> Tavrolin
      </Link>
      <nav className="nav-links" aria-label={t("nav.label")}>
        {LINKS.map((link) => (
          <NavLink key={link.to} to={link.to} end={link.end} className="nav-link">
            {t(link.key)}
          </NavLink>
        ))}
      </nav>
      <div className="nav-spacer" />
      <ServerBadge />
    </header>
  );
}
