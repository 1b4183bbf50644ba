import { describe, expect, it } from "vitest";
import type { TestResult } from "../../bridge/records";
import { NO_LOAD_FIGURES, sampleResult } from "../../testing/sampleResult";
import ResponsivenessCard from "./ResponsivenessCard";
import { renderStatic, textsOf } from "./renderStatic";

const MEASURED = sampleResult({
  latency_median_ms: 0.42,
  upload_loaded_samples: 130,
  upload_loaded_p50_ms: 12.125,
  upload_loaded_p90_ms: 20,
  upload_loaded_p99_ms: 31,
  upload_loaded_loss_pct: 0,
  upload_grade: "A",
  download_loaded_samples: 128,
  download_loaded_p50_ms: 250.42,
  download_loaded_p90_ms: 301.5,
  download_loaded_p99_ms: 390,
  download_loaded_loss_pct: 2.5,
  download_grade: "D",
  load_grade: "D",
});

function shown(result: TestResult, language = "en") {
  const html = renderStatic(<ResponsivenessCard result={result} />, language);
  const column = (name: string) => textsOf(html, `load-row-${name}`);
  return {
    html,
    heading: textsOf(html, "responsiveness-heading"),
    grade: textsOf(html, "load-summary-grade"),
    gradeMs: textsOf(html, "load-summary-ms"),
    rows: { name: column("name"), grade: column("grade"), added: column("added"), loaded: column("loaded"), loss: column("loss") },
    idle: textsOf(html, "load-idle-value"),
    spoken: textsOf(html, "visually-hidden"),
  };
}

describe("ResponsivenessCard", () => {
  it("shows the backend's grades with the milliseconds beside them, per direction against the idle median", () => {
    const card = shown(MEASURED);
    expect(card.heading).toEqual(["Responsiveness"]);
    expect(card.grade).toEqual(["D"]);
    // The grade of the test goes with the direction that suffers more.
    expect(card.gradeMs).toEqual(["+250.00 ms"]);
    expect(card.rows).toEqual({
      name: ["↑ Upload", "↓ Download"],
      grade: ["A", "D"],
      added: ["+11.71 ms", "+250.00 ms"],
      loaded: ["12.13 / 20.00 ms", "250.42 / 301.50 ms"],
      loss: ["0 %", "3 %"],
    });
    expect(card.idle).toEqual(["0.42 ms"]);
  });

  it.each([
    ["en", ["grade D, 250 milliseconds added", "Direction", "grade A, 12 milliseconds added", "grade D, 250 milliseconds added"]],
    ["de", ["Note D, 250 Millisekunden zusätzlich", "Richtung", "Note A, 12 Millisekunden zusätzlich", "Note D, 250 Millisekunden zusätzlich"]],
  ])("reads every grade in %s words, with the milliseconds it was given for", (language, spoken) => {
    expect(shown(MEASURED, language).spoken).toEqual(spoken);
  });

  it("explains itself on hover and on tap, in the user's language", () => {
    const { html } = shown(MEASURED, "de");
    const explanation = textsOf(html, "responsiveness-explanation");
    expect(explanation).toHaveLength(1);
    expect(explanation[0]).toMatch(/^Während jede Richtung/);
    expect(html).toContain(`title="${explanation[0]}"`);
    expect(html).toContain("<details");
  });

  it.each([
    ["a result stored before the measurement existed", sampleResult(NO_LOAD_FIGURES)],
    ["a record from a backend that does not send the fields", withoutLoadKeys(sampleResult())],
  ])("shows dashes for %s, and no milliseconds beside the missing grade", (_name, result) => {
    const card = shown(result);
    expect(card.grade).toEqual(["—"]);
    expect(card.gradeMs).toEqual([]);
    expect(card.rows).toEqual({
      name: ["↑ Upload", "↓ Download"],
      grade: ["—", "—"],
      added: ["—", "—"],
      loaded: ["—", "—"],
      loss: ["—", "—"],
    });
    expect(card.idle).toEqual(["—"]);
    expect(card.spoken).toEqual(["no grade", "Direction", "no grade", "no grade"]);
  });

  it("keeps a measured direction when the other one's probe failed", () => {
    const card = shown({
      ...MEASURED,
      download_loaded_samples: null,
      download_loaded_p50_ms: null,
      download_loaded_p90_ms: null,
      download_loaded_p99_ms: null,
      download_loaded_loss_pct: null,
      download_grade: null,
      load_grade: "A",
    });
    expect(card.grade).toEqual(["A"]);
    expect(card.gradeMs).toEqual(["+11.71 ms"]);
    expect(card.rows.added).toEqual(["+11.71 ms", "—"]);
    expect(card.rows.grade).toEqual(["A", "—"]);
  });
});

function withoutLoadKeys(result: TestResult): TestResult {
  const older = { ...result } as Record<string, unknown>;
  for (const key of Object.keys(NO_LOAD_FIGURES)) delete older[key];
  return older as unknown as TestResult;
}
