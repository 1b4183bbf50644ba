/**
 * Fixed notation with `decimals` digits after the point. Rounding works on the number's shortest
 * decimal form, the one a person would read, and takes a half away from zero: 0.125 → "0.13",
 * 1.25 → "1.3", and 0.35 → "0.4" even though its binary value lies a hair below 0.35 (where
 * toFixed would say "0.3"). A result that rounds to zero carries no minus sign.
 */
export function formatFixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return String(value);
  const places = Math.max(0, Math.trunc(decimals));
  // "d.ddde±x": the shortest digit string that reads back to the same number.
  const [mantissa, exponent] = Math.abs(value).toExponential().split("e");
  const digits = mantissa.replace(".", "");
  const kept = Number(exponent) + 1 + places; // digits that survive the rounding
  let scaled = 0n;
  if (kept > 0) {
    const head = digits.slice(0, kept).padEnd(kept, "0");
    const roundUp = (digits[kept] ?? "0") >= "5";
    scaled = BigInt(head) + (roundUp ? 1n : 0n);
  } else if (kept === 0 && digits[0] >= "5") {
    scaled = 1n;
  }
  const text = scaled.toString().padStart(places + 1, "0");
  const body = places === 0 ? text : `${text.slice(0, -places)}.${text.slice(-places)}`;
  return value < 0 && scaled !== 0n ? `-${body}` : body;
}
