export default function GuidePage() {
  return <div className="page" />;
}
