import { downloadCsv } from "../../src/bridge/csvSave";
import { effectiveTheme } from "../../src/shell/theme";
import { DEVICE_CSV_FILE_NAME, deviceRunsCsv } from "./history/deviceCsv";
import { clearDeviceRuns, deviceRunOf, loadDeviceRuns, saveDeviceRun, type DeviceRun, type RunStorage } from "./history/deviceRuns";
import { LANGUAGE_KEY, chooseLanguage } from "./i18n/language";
import { translator, type DeviceLanguage } from "./i18n/messages";
import { browserName } from "./run/browserName";
import { isRunning, type RunState } from "./run/runState";
import { startSession, type Session } from "./run/session";
import { el, setText } from "./view/dom";
import { isLoopbackHost } from "./view/figures";
import { header } from "./view/header";
import { historyView } from "./view/historyView";
import { liveView, stageAnnouncement } from "./view/liveView";
import { notices } from "./view/notices";
import { resultView } from "./view/resultView";
import { DEFAULT_DURATION_SECS, setupView } from "./view/setupView";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** What the page shows, kept across a change of language. */
interface PageModel {
  language: DeviceLanguage;
  durationSecs: number;
  place: string;
  run: RunState | null;
  runs: DeviceRun[];
}

function deviceStorage(): RunStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null; // storage switched off: the page works, the device keeps no history
  }
}

/** Light or dark as the device is set, now and whenever it switches. */
function followDeviceTheme(): void {
  const query = window.matchMedia?.(DARK_QUERY);
  const apply = () =>
    document.documentElement.setAttribute("data-theme", effectiveTheme("auto", query?.matches ?? false));
  apply();
  query?.addEventListener("change", apply);
}

export function startPage(root: HTMLElement): void {
  const storage = deviceStorage();
  const browser = browserName(navigator.userAgent);
  const openedOnTestedComputer = isLoopbackHost(window.location.hostname);
  const model: PageModel = {
    language: chooseLanguage(storage?.getItem(LANGUAGE_KEY) ?? null, navigator.languages ?? [navigator.language]),
    durationSecs: DEFAULT_DURATION_SECS,
    place: "",
    run: null,
    runs: loadDeviceRuns(storage),
  };
  let session: Session | null = null;
  followDeviceTheme();

  const status = el("div", { role: "status", class: "visually-hidden" });
  let view = build();

  function build() {
    const t = translator(model.language);
    document.documentElement.lang = model.language;
    document.title = t("page_title");
    const setup = setupView(t, {
      durationSecs: model.durationSecs,
      place: model.place,
      pickDuration: (seconds) => (model.durationSecs = seconds),
      typePlace: (text) => (model.place = text),
      start,
    });
    const live = liveView(t, () => session?.abort("user"));
    const notes = notices(t);
    const result = resultView(t);
    const history = historyView(t, model.language, { exportCsv, clear });
    const main = el(
      "main",
      {},
      el("p", { class: "intro" }, t("intro")),
      notes.element,
      setup.element,
      live.element,
      result.element,
      history.element,
    );
    root.replaceChildren(header(t, model.language, pickLanguage), main, status);
    const parts = { t, setup, live, notes, result, history };
    showRun(parts);
    history.update(model.runs);
    return parts;
  }

  function showRun(parts: ReturnType<typeof build>) {
    const run = model.run;
    parts.setup.update(run !== null && isRunning(run));
    parts.live.update(run);
    parts.notes.update(openedOnTestedComputer || run?.sameComputer === true, run?.ending ?? null);
    parts.result.update(run?.result ?? null);
    setText(status, stageAnnouncement(parts.t, run));
  }

  function pickLanguage(language: DeviceLanguage) {
    model.language = language;
    try {
      storage?.setItem(LANGUAGE_KEY, language);
    } catch {
      // the choice then lasts as long as the page
    }
    view = build();
    document.getElementById("language")?.focus();
  }

  function start() {
    if (session?.running()) return;
    model.run = null;
    const durationSecs = model.durationSecs;
    session = startSession(
      { durationSecs, browser },
      {
        changed(state) {
          model.run = state;
          showRun(view);
        },
        finished(result) {
          model.runs = saveDeviceRun(storage, deviceRunOf(result, new Date(), model.place, browser));
          view.history.update(model.runs);
          document.getElementById("result-title")?.focus();
        },
      },
    );
  }

  function exportCsv() {
    downloadCsv(window, deviceRunsCsv(model.runs), DEVICE_CSV_FILE_NAME);
  }

  function clear() {
    if (!window.confirm(view.t("confirm_clear"))) return;
    clearDeviceRuns(storage);
    model.runs = [];
    view.history.update(model.runs);
  }

  // No wake lock on a plain http:// page: a run whose page went to the background is discarded.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden" && session?.running()) session.abort("hidden");
  });
}
