import { useEffect, useRef, useState } from "react";
import { DISCOVERY_STATUS_EVENT, getDiscoveryStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/errors";
import { useBackendEvent } from "../../shell/useBackendEvent";
import { discoveryProblem, type DiscoveryProblem } from "./discoveryStatus";

/**
 * Why discovery cannot run, if it cannot: asked when the page opens and kept current from the
 * `discovery-status` event. A backend that does not know the question counts as discovery working.
 */
export function useDiscoveryProblem(): DiscoveryProblem | undefined {
  const [problem, setProblem] = useState<DiscoveryProblem>();
  // An event that came before the answer is newer than the answer.
  const heard = useRef(false);
  useBackendEvent<unknown>(DISCOVERY_STATUS_EVENT, (status) => {
    heard.current = true;
    setProblem(discoveryProblem(status));
  });
  useEffect(() => {
    let current = true;
    getDiscoveryStatus().then(
      (status) => {
        if (current && !heard.current) setProblem(discoveryProblem(status));
      },
      (reason) => console.warn("get_discovery_status failed:", errorText(reason)),
    );
    return () => {
      current = false;
    };
  }, []);
  return problem;
}
