import type { Translate } from "../i18n/messages";
import { el } from "./dom";

export const DURATION_CHOICES = [5, 10, 20, 30];
export const DEFAULT_DURATION_SECS = 10;

export interface SetupHandlers {
  durationSecs: number;
  place: string;
  pickDuration(seconds: number): void;
  typePlace(text: string): void;
  start(): void;
}

export interface SetupView {
  element: HTMLElement;
  update(running: boolean): void;
  focusStart(): void;
}

/** The duration choice, the place field, the Start button and the hint to keep the screen on. */
export function setupView(t: Translate, handlers: SetupHandlers): SetupView {
  const radios = DURATION_CHOICES.map((seconds) => {
    const input = el("input", {
      type: "radio",
      name: "duration",
      value: String(seconds),
      checked: seconds === handlers.durationSecs,
    });
    input.addEventListener("change", () => handlers.pickDuration(seconds));
    return el("label", { class: "choice" }, input, el("span", {}, t("duration_choice", { seconds })));
  });
  const durations = el("fieldset", { class: "durations" }, el("legend", {}, t("duration_label")), ...radios);

  const place = el("input", {
    id: "place",
    class: "input",
    type: "text",
    maxlength: "80",
    autocomplete: "off",
    "aria-describedby": "place-hint",
  });
  place.value = handlers.place;
  place.addEventListener("input", () => handlers.typePlace(place.value));

  const start = el("button", { type: "button", class: "btn btn-primary start" }, t("start"));
  start.addEventListener("click", handlers.start);

  const element = el(
    "section",
    { class: "setup" },
    durations,
    el(
      "div",
      { class: "field" },
      el("label", { for: "place" }, t("place_label")),
      place,
      el("p", { id: "place-hint", class: "hint" }, t("place_hint")),
    ),
    start,
    el("p", { class: "hint keep-on" }, t("keep_screen_on")),
  );

  return {
    element,
    update(running) {
      start.disabled = running;
      durations.disabled = running;
      place.disabled = running;
    },
    focusStart: () => start.focus(),
  };
}
