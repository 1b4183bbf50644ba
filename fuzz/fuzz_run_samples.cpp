// A run's stored chart as the history file gives it back: whatever the bytes, the reader either
// refuses them or returns samples that write and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/history/run_samples.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view blob(reinterpret_cast<const char*>(data), size);
    const auto samples = tavrolin::app::decode_run_samples(blob);
    if (!samples) return 0;
    (void)tavrolin::app::to_json(*samples);
    const auto again = tavrolin::app::decode_run_samples(tavrolin::app::encode_run_samples(*samples));
    if (!again || *again != *samples) __builtin_trap();
    return 0;
}
