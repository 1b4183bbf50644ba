import { useEffect, useState } from "react";
import { qrPath } from "./qrPath";

/**
 * A QR code of `text`, drawn once the code library has loaded (it is fetched only for this card).
 * Dark on white in either theme, since scanners read that best.
 */
export default function QrCode({ text, label }: { text: string; label: string }) {
  const [drawing, setDrawing] = useState<{ size: number; d: string }>();
  useEffect(() => {
    let current = true;
    import("qrcode-generator").then(
      ({ default: qrcode }) => {
        const code = qrcode(0, "M");
        code.addData(text);
        code.make();
        if (current) setDrawing(qrPath(code));
      },
      (err) => console.error("Could not load the QR code library:", err),
    );
    return () => {
      current = false;
    };
  }, [text]);
  return (
    <svg
      className="browser-test-qr"
      role="img"
      aria-label={label}
      viewBox={drawing ? `0 0 ${drawing.size} ${drawing.size}` : "0 0 1 1"}
      shapeRendering="crispEdges"
    >
      <rect width="100%" height="100%" fill="#fff" />
      {drawing && <path d={drawing.d} fill="#000" />}
    </svg>
  );
}
