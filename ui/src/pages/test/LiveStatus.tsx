import { useTranslation } from "react-i18next";
import type { TestPhase } from "../../bridge/records";
import { formatFixed } from "../../format/formatFixed";
import type { LiveMessage } from "./liveAnnouncement";

const PHASE_NEWS: Record<TestPhase, string> = {
  latency: "test.live_phase_latency",
  upload: "test.live_phase_upload",
  download: "test.live_phase_download",
  both: "test.live_phase_both",
};

/** The run as a screen reader hears it: a polite region, never drawn, that changes only when news come. */
export default function LiveStatus({ message }: { message: LiveMessage | undefined }) {
  const { t } = useTranslation();
  let text = "";
  if (message?.kind === "phase") text = t(PHASE_NEWS[message.phase]);
  else if (message?.phase === "latency") text = t("test.live_latency", { value: formatFixed(message.value, 2) });
  else if (message) text = t("test.live_rate", { value: formatFixed(message.value, 1) });
  return (
    <div className="visually-hidden" role="status" aria-live="polite" data-testid="live-status">
      {text}
    </div>
  );
}
