#pragma once
// What a run's live chart drew, kept with the run so that opening it later draws the same chart:
// the throughput samples of both directions and the pings of the probe beside them, packed into
// one small blob for the history file.

#include <cstdint>
#include <string>
#include <vector>

#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

struct RunSamples {
    // phases "upload" and "download", then "both_upload" and "both_download", in time order
    std::vector<SpeedSample> throughput;
    std::vector<LoadedLatencySample> loaded;    // the probe's answered pings ("upload", "download", "both")
    bool operator==(const RunSamples&) const = default;
};

// The blob's layout; a reader meeting another value refuses the blob instead of guessing.
inline constexpr std::uint32_t RUN_SAMPLES_ENCODING = 1;
// The same with the series of both directions at once after the four.
inline constexpr std::uint32_t RUN_SAMPLES_ENCODING_BOTH = 2;

// Rates are kept to the kbit/s and round trips to the microsecond, which is finer than any chart
// draws; a sample of another phase, or a value that is negative or not finite, is left out.
std::string encode_run_samples(const RunSamples& samples);

// The samples of a blob written by encode_run_samples, or why it cannot be read.
Result<RunSamples> decode_run_samples(std::string_view blob);

Json to_json(const RunSamples& samples);

}  // namespace tavrolin::app
