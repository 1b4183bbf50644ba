import { useTranslation } from "react-i18next";
import { Outlet } from "react-router";
import NavBar from "./NavBar";

export const MAIN_ID = "main";

export default function Layout() {
  const { t } = useTranslation();
  return (
    <div className="app">
      <a className="skip-link" href={`#${MAIN_ID}`}>
        {t("nav.skip_to_content")}
      </a>
      <NavBar />
      {/* The page scrolls here, so the keyboard must be able to reach it even where nothing in it takes focus. */}
      <main id={MAIN_ID} className="content scroll-region" tabIndex={0}>
        <Outlet />
      </main>
    </div>
  );
}
