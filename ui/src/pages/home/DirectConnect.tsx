import { useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { DEFAULT_PORT } from "./directConnect";

/** Address and port typed by hand, for networks that discovery does not reach. */
export default function DirectConnect({ onConnect }: { onConnect: (address: string, portText: string) => void }) {
  const { t } = useTranslation();
  const [address, setAddress] = useState("");
  const [port, setPort] = useState(String(DEFAULT_PORT));
  const blank = address.trim() === "";

  const connect = () => {
    if (!blank) onConnect(address.trim(), port);
  };
  const onKeyDown = (ev: KeyboardEvent<HTMLInputElement>) => {
    if (ev.key === "Enter") connect();
  };

  return (
    <div className="direct-row">
      <input
        className="input direct-address"
        type="text"
        value={address}
        placeholder={t("home.direct_ip_placeholder")}
        aria-label={t("home.direct_ip_placeholder")}
        title={t("home.direct_ip_hint")}
        onChange={(ev) => setAddress(ev.target.value)}
        onKeyDown={onKeyDown}
        spellCheck={false}
        autoCapitalize="off"
        autoCorrect="off"
      />
      <input
        className="input direct-port"
        type="number"
        inputMode="numeric"
        value={port}
        placeholder={t("home.direct_port_placeholder")}
        aria-label={t("home.direct_port_placeholder")}
        onChange={(ev) => setPort(ev.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="button" className="btn btn-primary" disabled={blank} onClick={connect}>
        {t("home.direct_connect")}
      </button>
    </div>
  );
}
