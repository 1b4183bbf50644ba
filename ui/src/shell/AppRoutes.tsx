import { Navigate, Route, Routes } from "react-router";
import Layout from "./Layout";
import HomePage from "../pages/HomePage";
import TestPage from "../pages/TestPage";
import ResultsPage from "../pages/ResultsPage";
import StoredResultsPage from "../pages/StoredResultsPage";
import ComparePage from "../pages/ComparePage";
import HistoryPage from "../pages/HistoryPage";
import GuidePage from "../pages/GuidePage";
import SettingsPage from "../pages/SettingsPage";

export default function AppRoutes() {
  return (
    <Routes>
      <Route element={<Layout />}>
        <Route path="/" element={<HomePage />} />
        <Route path="/test" element={<TestPage />} />
        <Route path="/results" element={<ResultsPage />} />
        <Route path="/results/:id" element={<StoredResultsPage />} />
        <Route path="/compare/:a/:b" element={<ComparePage />} />
        <Route path="/history" element={<HistoryPage />} />
        <Route path="/guide" element={<GuidePage />} />
        <Route path="/settings" element={<SettingsPage />} />
        {/* An unknown path must not stay on the back stack. */}
        <Route path="*" element={<Navigate to="/" replace />} />
      </Route>
    </Routes>
  );
}
