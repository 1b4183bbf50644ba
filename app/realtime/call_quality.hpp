#pragma once
// What the figures of a real-time stream mean for people: the simplified E-model of ITU-T G.107
// for a G.711 call with packet loss concealment, turned into a mean opinion score, and a plain
// verdict for calls and for games. Every constant is here and in the README, because tools that
// report a MOS differ in them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/realtime/stream_figures.hpp"

namespace tavrolin::app {

// R = R0 - Id - Ie,eff (the simplified model: no simultaneous impairments, no advantage factor).
inline constexpr double EMODEL_R0 = 93.2;
// Id = 0.024 d + 0.11 (d - 177.3) when d > 177.3 ms.
inline constexpr double EMODEL_DELAY_SLOPE = 0.024;
inline constexpr double EMODEL_DELAY_KNEE_MS = 177.3;
inline constexpr double EMODEL_DELAY_KNEE_SLOPE = 0.11;
// G.711 with loss concealment: Ie = 0, Bpl = 25.1; Ie,eff = Ie + (95 - Ie) Ppl / (Ppl / BurstR + Bpl).
inline constexpr double EMODEL_IE_G711 = 0.0;
inline constexpr double EMODEL_BPL_G711 = 25.1;
// The jitter buffer holds the p95 delay variation, and never less than one call packet.
inline constexpr double JITTER_BUFFER_MIN_MS = 20.0;

// Verdict thresholds, over the worse direction and the worst period.
inline constexpr double CALL_GOOD_DELAY_MS = 150, CALL_GOOD_JITTER_MS = 30, CALL_GOOD_LOSS_PCT = 1;
inline constexpr std::uint32_t CALL_GOOD_MAX_BURST = 1;  // a burst of 2 or more is audible
inline constexpr double CALL_POOR_DELAY_MS = 300, CALL_POOR_JITTER_MS = 60, CALL_POOR_LOSS_PCT = 5, CALL_POOR_MOS = 3.1;
inline constexpr double GAME_GOOD_DELAY_MS = 50, GAME_GOOD_PDV_P95_MS = 20, GAME_GOOD_LOSS_PCT = 1;
inline constexpr double GAME_POOR_DELAY_MS = 100, GAME_POOR_PDV_P95_MS = 50, GAME_POOR_LOSS_PCT = 3;

// What the verdicts and the score are drawn from: the worse of the two directions.
struct CallConditions {
    double half_round_trip_ms = 0;
    double one_way_delay_ms = 0;   // half the round trip plus the jitter buffer
    double loss_pct = 0;           // lost and late together, as a jitter buffer sees them
    double burst_ratio = 1;        // 1 for random loss, above 1 when losses come in bursts
    std::uint32_t max_burst = 0;
    double jitter_ms = 0;
    double pdv_p95_ms = 0;
};

// BurstR: the mean length of the loss runs measured over the one expected of random loss at the
// same rate (1 / (1 - p)); 1 without loss.
double burst_ratio(const StreamFigures& figures);

// The conditions of a period from its two directions and the round trip meanwhile; nothing when
// a direction received nothing at all.
std::optional<CallConditions> call_conditions(const StreamFigures& upload, const StreamFigures& download,
                                              double round_trip_ms);

double emodel_r(const CallConditions& conditions);
// 1 + 0.035 R + 7e-6 R (R - 60) (100 - R), clamped to 1..4.5.
double mos_of_r(double r);

// "good", "fair" or "poor".
std::string_view calls_verdict(const CallConditions& conditions);
std::string_view games_verdict(const CallConditions& conditions);

// The worse of two verdicts.
std::string_view worse_verdict(std::string_view a, std::string_view b);

}  // namespace tavrolin::app
