// Placeholder until the real page lands.
export default function TestPage() {
  return <div className="page" />;
}
