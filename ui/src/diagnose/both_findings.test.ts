import { describe, expect, it } from "vitest";
import { both_findings } from "./both_findings";

describe("both_findings", () => {
  const cases = [
    { name: "phase not run", result: { upload_mbps: 90, download_mbps: 90 }, expected: [] },
    {
      name: "full duplex keeps both",
      result: { upload_mbps: 94, download_mbps: 94, both_upload_mbps: 93, both_download_mbps: 92 },
      expected: [],
    },
    {
      name: "exactly half is not a collapse",
      result: { upload_mbps: 100, download_mbps: 100, both_upload_mbps: 50, both_download_mbps: 50 },
      expected: [],
    },
    {
      name: "upload starved by the download",
      result: { upload_mbps: 880, download_mbps: 900, both_upload_mbps: 122, both_download_mbps: 760 },
      expected: [{ code: "both_upload_collapse", level: "error", subject: "upload", params: { pct: 14, during: "122", alone: "880" } }],
    },
    {
      name: "download below half is a warning",
      result: { upload_mbps: 100, download_mbps: 100, both_upload_mbps: 60, both_download_mbps: 40 },
      expected: [{ code: "both_download_collapse", level: "warning", subject: "download", params: { pct: 40, during: "40", alone: "100" } }],
    },
    {
      name: "a one-way rate of 0 judges nothing",
      result: { upload_mbps: 0, download_mbps: 100, both_upload_mbps: 0, both_download_mbps: 90 },
      expected: [],
    },
  ];
  it.each(cases)("$name", ({ result, expected }) => {
    expect(both_findings(result)).toEqual(expected);
  });
});
