// Placeholder until the real page lands.
export default function ResultsPage() {
  return <div className="page" />;
}
