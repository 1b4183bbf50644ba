// Placeholder until the real page lands.
export default function HistoryPage() {
  return <div className="page" />;
}
