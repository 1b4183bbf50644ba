import { useCallback, useEffect, useState } from "react";
import { errorText } from "../bridge/errors";

/**
 * A switch the backend keeps (asked when the page opens): its status, undefined until it is known,
 * and for good when the backend cannot answer (a backend without the feature shows none of it).
 * `switchTo` changes it and resolves to false when the backend refused. `read`, `write` and
 * `parse` must be stable functions; `name` names the commands in the console.
 */
export function useBackendSwitch<Status>(
  read: () => Promise<unknown>,
  write: (enabled: boolean) => Promise<unknown>,
  parse: (answer: unknown) => Status | undefined,
  name: string,
): { status: Status | undefined; switchTo(enabled: boolean): Promise<boolean> } {
  const [status, setStatus] = useState<Status>();
  useEffect(() => {
    let current = true;
    read().then(
      (answer) => {
        if (current) setStatus(parse(answer));
      },
      (reason) => console.warn(`get_${name} failed:`, errorText(reason)),
    );
    return () => {
      current = false;
    };
  }, [read, parse, name]);
  const switchTo = useCallback(
    async (enabled: boolean) => {
      try {
        const answer = parse(await write(enabled));
        if (answer) setStatus(answer);
        return answer !== undefined;
      } catch (reason) {
        console.error(`set_${name} failed:`, errorText(reason));
        return false;
      }
    },
    [write, parse, name],
  );
  return { status, switchTo };
}
