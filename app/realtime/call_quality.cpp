/*
 * Reduces the two directions of a stream to one set of conditions and grades them. The merge is
 * pessimistic: call_conditions takes the larger delay figures and the loss of the worse direction.
 * emodel_r rates those conditions, mos_of_r turns the rating into a score, and the call verdict
 * uses that score beside its plain limits, while the game verdict goes by loss, path delay and
 * delay spread alone. No state is kept between calls.
 */
#include "app/realtime/call_quality.hpp"

#include <algorithm>

namespace tavrolin::app {
namespace {

constexpr std::string_view GOOD = "good", FAIR = "fair", POOR = "poor";

int rank(std::string_view verdict) { return verdict == POOR ? 2 : verdict == FAIR ? 1 : 0; }

// With 1000 sent, 12 lost and 8 late this gives 2.0.
double effective_loss_pct(const StreamFigures& figures) {
    if (figures.sent == 0) return 0;
    return 100.0 * (figures.lost + figures.late) / figures.sent;
}

}  // namespace

// Example: 1000 sent, 20 lost in 5 runs. The mean run is 4, the loss 0.02, so the ratio is 4 *
// 0.98 = 3.92. Late datagrams play no part.
double burst_ratio(const StreamFigures& figures) {
    if (figures.lost == 0 || figures.loss_runs == 0 || figures.sent == 0) return 1;
    const double loss = static_cast<double>(figures.lost) / figures.sent;
    if (loss >= 1) return 1;
    const double mean_run = static_cast<double>(figures.lost) / figures.loss_runs;
    return std::max(1.0, mean_run * (1 - loss));
}

std::optional<CallConditions> call_conditions(const StreamFigures& upload, const StreamFigures& download,
                                              double round_trip_ms) {
    if (upload.received == 0 || download.received == 0) return std::nullopt;
    // Loss and burst ratio must come from the same direction to describe one stream; a tie goes to
    // the upload.
    const auto& worse = effective_loss_pct(upload) >= effective_loss_pct(download) ? upload : download;
    CallConditions conditions;
    conditions.jitter_ms = std::max(upload.jitter_ms.value_or(0), download.jitter_ms.value_or(0));
    conditions.pdv_p95_ms = std::max(upload.pdv_p95_ms.value_or(0), download.pdv_p95_ms.value_or(0));
    conditions.half_round_trip_ms = round_trip_ms / 2;
    // A round trip of 80 ms with a p95 of 12 ms gives 40 + 20 = 60 ms; a p95 of 35 ms gives 75 ms.
    conditions.one_way_delay_ms = conditions.half_round_trip_ms + std::max(JITTER_BUFFER_MIN_MS, conditions.pdv_p95_ms);
    conditions.loss_pct = effective_loss_pct(worse);
    conditions.burst_ratio = burst_ratio(worse);
    conditions.max_burst = std::max(upload.max_burst, download.max_burst);
    return conditions;
}

double emodel_r(const CallConditions& conditions) {
    const double d = conditions.one_way_delay_ms;
    double delay_impairment = EMODEL_DELAY_SLOPE * d;
    if (d > EMODEL_DELAY_KNEE_MS) delay_impairment += EMODEL_DELAY_KNEE_SLOPE * (d - EMODEL_DELAY_KNEE_MS);
    // At 200 ms, 2 % loss and a ratio of 1, delay costs 4.8 + 2.497 and loss 190 / 27.1 = 7.01,
    // leaving R near 78.9. A higher ratio shrinks the divisor and so raises the cost.
    const double ppl = conditions.loss_pct;
    const double loss_impairment =
        EMODEL_IE_G711 + (95 - EMODEL_IE_G711) * ppl / (ppl / conditions.burst_ratio + EMODEL_BPL_G711);
    return EMODEL_R0 - delay_impairment - loss_impairment;
}

double mos_of_r(double r) {
    if (r <= 0) return 1;
    if (r >= 100) return 4.5;
    // The clamp matters inside the range too: at R = 5 the polynomial gives about 0.992.
    return std::clamp(1 + 0.035 * r + 7e-6 * r * (r - 60) * (100 - r), 1.0, 4.5);
}

std::string_view calls_verdict(const CallConditions& c) {
    if (c.loss_pct > CALL_POOR_LOSS_PCT || c.jitter_ms > CALL_POOR_JITTER_MS || c.one_way_delay_ms > CALL_POOR_DELAY_MS ||
        mos_of_r(emodel_r(c)) < CALL_POOR_MOS)
        return POOR;
    // One bad figure was enough for poor, but good needs them all: 0.5 % loss with a burst of 2 is
    // only fair.
    if (c.loss_pct <= CALL_GOOD_LOSS_PCT && c.max_burst <= CALL_GOOD_MAX_BURST && c.jitter_ms <= CALL_GOOD_JITTER_MS &&
        c.one_way_delay_ms <= CALL_GOOD_DELAY_MS)
        return GOOD;
    return FAIR;
}

std::string_view games_verdict(const CallConditions& c) {
    // A game keeps no jitter buffer: what it feels is the path's own delay and its spread.
    const double delay_ms = c.half_round_trip_ms;
    if (c.loss_pct > GAME_POOR_LOSS_PCT || delay_ms > GAME_POOR_DELAY_MS || c.pdv_p95_ms > GAME_POOR_PDV_P95_MS)
        return POOR;
    if (c.loss_pct <= GAME_GOOD_LOSS_PCT && delay_ms <= GAME_GOOD_DELAY_MS && c.pdv_p95_ms <= GAME_GOOD_PDV_P95_MS)
        return GOOD;
    return FAIR;
}

std::string_view worse_verdict(std::string_view a, std::string_view b) { return rank(a) >= rank(b) ? a : b; }

}  // namespace tavrolin::app
