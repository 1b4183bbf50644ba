import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { I18nextProvider } from "react-i18next";
import AppRoutes from "./shell/AppRoutes";
import { captureToken } from "./bridge";
import { createI18n } from "./i18n/setup";
import { languageAtStart } from "./shell/languagePreference";
import { applyTheme, followSystemTheme, storedTheme } from "./shell/theme";
import "./style/tokens.css";
import "./style/access.css";
import "./style/base.css";

// The access token must leave the address before the router reads it.
captureToken(window);

const i18n = createI18n(languageAtStart());
const setDocumentLanguage = (lang: string) => document.documentElement.setAttribute("lang", lang);
setDocumentLanguage(i18n.language);
i18n.on("languageChanged", setDocumentLanguage);

// The palette is chosen before the first paint.
applyTheme(storedTheme());
followSystemTheme();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <BrowserRouter>
        <AppRoutes />
      </BrowserRouter>
    </I18nextProvider>
  </StrictMode>,
);
