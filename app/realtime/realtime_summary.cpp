/*
 * Turns the per-period figures of both directions into the flat fields of a test result and one
 * compact JSON text. set_realtime_fields makes a single pass over the periods that ran, merging
 * each direction's figures while it keeps the lowest call score and the worse verdicts. The
 * summary fields are written only after that pass, so a probe without periods leaves the result as
 * it was.
 */
#include "app/realtime/realtime_summary.hpp"

#include <algorithm>

#include "app/realtime/call_quality.hpp"

namespace tavrolin::app {
namespace {

Json figures_json(const StreamFigures& f) {
    Json out = Json::object();
    out["sent"] = f.sent;
    out["received"] = f.received;
    out["lost"] = f.lost;
    // Null means that nothing was sent, which differs from a loss of 0.
    out["loss_pct"] = f.loss_pct ? finite_or_null(*f.loss_pct) : Json(nullptr);
    out["duplicates"] = f.duplicates;
    out["reordered"] = f.reordered;
    out["max_burst"] = f.max_burst;
    out["late"] = f.late;
    const auto ms = [](const std::optional<double>& value) { return value ? finite_or_null(*value) : Json(nullptr); };
    out["jitter_ms"] = ms(f.jitter_ms);
    out["pdv_p50_ms"] = ms(f.pdv_p50_ms);
    out["pdv_p95_ms"] = ms(f.pdv_p95_ms);
    out["pdv_p99_ms"] = ms(f.pdv_p99_ms);
    return out;
}

// An empty side means no score yet and gives way to the other. std::min on the optionals
// themselves would pick the empty one, as it orders below any value.
std::optional<double> lower(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

void set_realtime_fields(TestResult& result, const RealtimeOutcome& outcome, const PeriodRoundTrips& round_trips) {
    std::optional<StreamFigures> upload, download;
    std::optional<double> worst_mos, idle_mos, loaded_mos;
    std::optional<std::string_view> calls, games;
    Json periods = Json::object();
    for (std::size_t period = 0; period < REALTIME_PERIOD_COUNT; ++period) {
        const auto& streams = outcome.periods[period];
        if (!streams) continue;
        // The first period is taken as it is; later ones are merged into it.
        upload = upload ? combine_streams(*upload, streams->upload) : streams->upload;
        download = download ? combine_streams(*download, streams->download) : streams->download;
        Json entry = Json::object();
        entry["upload"] = figures_json(streams->upload);
        entry["download"] = figures_json(streams->download);
        // These stay null when the period yields no call conditions, so the keys are present
        // either way.
        entry["call_mos"] = nullptr;
        entry["calls_verdict"] = nullptr;
        entry["games_verdict"] = nullptr;
        // Falls back to the idle period's round trip at index 0; if that is missing too, the call
        // below counts 0 ms.
        const auto round_trip = round_trips[period] ? round_trips[period] : round_trips[0];
        if (const auto conditions = call_conditions(streams->upload, streams->download, round_trip.value_or(0))) {
            const double mos = mos_of_r(emodel_r(*conditions));
            const auto call = calls_verdict(*conditions), game = games_verdict(*conditions);
            entry["call_mos"] = mos;
            entry["calls_verdict"] = call;
            entry["games_verdict"] = game;
            // Scores of 4.3 idle, then 4.0 and 3.6 under load, give a worst of 3.6, an idle score
            // of 4.3 and a loaded score of 3.6.
            worst_mos = lower(worst_mos, mos);
            if (period == static_cast<std::size_t>(RealtimePeriod::Idle)) idle_mos = mos;
            else loaded_mos = lower(loaded_mos, mos);
            calls = calls ? worse_verdict(*calls, call) : call;
            games = games ? worse_verdict(*games, game) : game;
        } else {
            // A direction that received nothing carries no call at all.
            worst_mos = 1.0;
            // The idle and loaded scores are not touched here: a dead idle period gives a call_mos
            // of 1.0 beside an empty idle score.
            calls = games = "poor";
        }
        periods[std::string(REALTIME_PERIOD_NAMES[period])] = std::move(entry);
    }
    // Both directions are set together, so this returns exactly when no period ran.
    if (!upload || !download) return;
    result.realtime_profile = outcome.profile;
    result.realtime_upload_loss_pct = upload->loss_pct;
    result.realtime_download_loss_pct = download->loss_pct;
    result.realtime_upload_max_burst = upload->max_burst;
    result.realtime_download_max_burst = download->max_burst;
    result.realtime_upload_jitter_ms = upload->jitter_ms;
    result.realtime_download_jitter_ms = download->jitter_ms;
    result.realtime_upload_pdv_p95_ms = upload->pdv_p95_ms;
    result.realtime_download_pdv_p95_ms = download->pdv_p95_ms;
    result.call_mos = worst_mos;
    if (calls) result.calls_verdict = std::string(*calls);
    if (games) result.games_verdict = std::string(*games);
    result.realtime_idle_call_mos = idle_mos;
    result.realtime_loaded_call_mos = loaded_mos;
    result.realtime_periods = dump_compact(periods);
}

}  // namespace tavrolin::app
