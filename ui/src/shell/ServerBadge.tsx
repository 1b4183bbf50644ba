import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../bridge";

/** This machine's LAN address, asked once when the shell starts; hidden until a non-empty answer. */
export default function ServerBadge() {
  const { t } = useTranslation();
  const [ip, setIp] = useState("");
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    invoke<string>("get_local_ip").then(
      (answer) => setIp(typeof answer === "string" ? answer : ""),
      (err) => console.error("get_local_ip failed:", err),
    );
  }, []);
  if (!ip) return null;
  return (
    <div className="server-badge" data-testid="server-badge">
      <span className="server-dot" aria-hidden="true" />
      {t("nav.server", { ip })}
    </div>
  );
}
