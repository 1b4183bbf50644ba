#include "app/history/run_samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

namespace tavrolin::app {
namespace {

// A blob is the encoding's number in one byte, then four series in this order, each a count and
// its samples. A sample is the time since the series' previous sample and its value in
// thousandths (kbit/s or µs), both as LEB128 varints: about five bytes per sample, so a minute of
// both directions with the probe beside them stays near 12 kB.
constexpr std::array<std::string_view, 2> DIRECTIONS{"upload", "download"};
// A run with both directions at once has three series more, after the four: each direction's rate
// during the phase, then the probe's pings beside it. Such a blob carries RUN_SAMPLES_ENCODING_BOTH,
// so that a copy which knows only the four refuses it instead of misreading it.
constexpr std::array<std::string_view, 2> BOTH_SERIES{"both_upload", "both_download"};
constexpr std::string_view BOTH_PROBE = "both";
constexpr double THOUSANDTHS = 1000.0;
// Beyond every real rate or round trip (a billion Mbit/s or ms), and small enough that a value
// read back as a double is written again as the same number.
constexpr std::uint64_t LARGEST_THOUSANDTHS = std::uint64_t{1} << 40;
constexpr double LARGEST_VALUE = static_cast<double>(LARGEST_THOUSANDTHS) / THOUSANDTHS;

struct Point {
    std::uint64_t elapsed_ms;
    std::uint64_t thousandths;
};

void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

bool keeps(double value) { return std::isfinite(value) && value >= 0 && value <= LARGEST_VALUE; }

void put_series(std::string& out, std::vector<Point> points) {
    // Deltas are unsigned, so the series is put in time order first (it nearly always is).
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.elapsed_ms < b.elapsed_ms; });
    put_varint(out, points.size());
    std::uint64_t previous_ms = 0;
    for (const auto& point : points) {
        put_varint(out, point.elapsed_ms - previous_ms);
        put_varint(out, point.thousandths);
        previous_ms = point.elapsed_ms;
    }
}

template <class Sample, class Value>
std::vector<Point> points_of(const std::vector<Sample>& samples, std::string_view phase, Value value_of) {
    std::vector<Point> points;
    for (const auto& sample : samples) {
        const double value = value_of(sample);
        if (sample.phase != phase || !keeps(value)) continue;
        points.push_back({sample.elapsed_ms, static_cast<std::uint64_t>(std::llround(value * THOUSANDTHS))});
    }
    return points;
}

class BlobReader {
public:
    explicit BlobReader(std::string_view blob) : rest_(blob) {}

    Result<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (rest_.empty()) return fail("it ends early");
            const auto byte = static_cast<std::uint8_t>(rest_.front());
            rest_.remove_prefix(1);
            const std::uint64_t bits = byte & 0x7f;
            if (shift == 63 && bits > 1) return fail("a number is too large");
            value |= bits << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return fail("a number is too large");
    }

    std::size_t remaining() const { return rest_.size(); }

private:
    std::string_view rest_;
};

// A series of `count` points; every point takes at least two bytes, which bounds what a damaged
// count can make the reader allocate.
Result<std::vector<Point>> read_series(BlobReader& reader) {
    auto count = reader.varint();
    if (!count) return fail(count.error());
    if (*count > reader.remaining() / 2) return fail("a count exceeds its data");
    std::vector<Point> points;
    points.reserve(*count);
    std::uint64_t elapsed_ms = 0;
    for (std::uint64_t index = 0; index < *count; ++index) {
        auto delta = reader.varint();
        if (!delta) return fail(delta.error());
        auto thousandths = reader.varint();
        if (!thousandths) return fail(thousandths.error());
        if (*delta > std::numeric_limits<std::uint64_t>::max() - elapsed_ms) return fail("a time is too large");
        if (*thousandths > LARGEST_THOUSANDTHS) return fail("a value is too large");
        elapsed_ms += *delta;
        points.push_back({elapsed_ms, *thousandths});
    }
    return points;
}

double value_of(const Point& point) { return static_cast<double>(point.thousandths) / THOUSANDTHS; }

Result<RunSamples> read_samples(std::string_view blob) {
    if (blob.empty()) return fail("it is empty");
    const auto encoding = static_cast<std::uint8_t>(blob.front());
    if (encoding != RUN_SAMPLES_ENCODING && encoding != RUN_SAMPLES_ENCODING_BOTH)
        return fail(fmt::format("its encoding {} is unknown", encoding));
    BlobReader reader(blob.substr(1));
    RunSamples samples;
    for (const auto phase : DIRECTIONS) {
        auto series = read_series(reader);
        if (!series) return fail(series.error());
        for (const auto& point : *series)
            samples.throughput.push_back({std::string(phase), point.elapsed_ms, value_of(point)});
    }
    for (const auto phase : DIRECTIONS) {
        auto series = read_series(reader);
        if (!series) return fail(series.error());
        for (const auto& point : *series)
            samples.loaded.push_back({std::string(phase), point.elapsed_ms, value_of(point)});
    }
    if (encoding == RUN_SAMPLES_ENCODING_BOTH) {
        for (const auto phase : BOTH_SERIES) {
            auto series = read_series(reader);
            if (!series) return fail(series.error());
            for (const auto& point : *series)
                samples.throughput.push_back({std::string(phase), point.elapsed_ms, value_of(point)});
        }
        auto series = read_series(reader);
        if (!series) return fail(series.error());
        for (const auto& point : *series)
            samples.loaded.push_back({std::string(BOTH_PROBE), point.elapsed_ms, value_of(point)});
    }
    if (reader.remaining() != 0) return fail("bytes follow its end");
    return samples;
}

}  // namespace

std::string encode_run_samples(const RunSamples& samples) {
    const auto rate = [](const SpeedSample& sample) { return sample.current_mbps; };
    const auto round_trip = [](const LoadedLatencySample& sample) { return sample.rtt_ms; };
    std::array<std::vector<Point>, 2> both_rates{points_of(samples.throughput, BOTH_SERIES[0], rate),
                                                 points_of(samples.throughput, BOTH_SERIES[1], rate)};
    auto both_round_trips = points_of(samples.loaded, BOTH_PROBE, round_trip);
    const bool with_both = !both_rates[0].empty() || !both_rates[1].empty() || !both_round_trips.empty();
    std::string out(1, static_cast<char>(with_both ? RUN_SAMPLES_ENCODING_BOTH : RUN_SAMPLES_ENCODING));
    for (const auto phase : DIRECTIONS) put_series(out, points_of(samples.throughput, phase, rate));
    for (const auto phase : DIRECTIONS) put_series(out, points_of(samples.loaded, phase, round_trip));
    if (!with_both) return out;
    for (auto& series : both_rates) put_series(out, std::move(series));
    put_series(out, std::move(both_round_trips));
    return out;
}

Result<RunSamples> decode_run_samples(std::string_view blob) {
    auto samples = read_samples(blob);
    if (!samples) return fail(fmt::format("The stored chart of this run is damaged: {}", samples.error()));
    return samples;
}

Json to_json(const RunSamples& samples) {
    Json throughput = Json::array();
    for (const auto& sample : samples.throughput) throughput.push_back(to_json(sample));
    Json loaded = Json::array();
    for (const auto& sample : samples.loaded) loaded.push_back(to_json(sample));
    return Json{{"throughput", std::move(throughput)}, {"loaded", std::move(loaded)}};
}

}  // namespace tavrolin::app
