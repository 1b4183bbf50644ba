// What a client reads from a peer: the HELLO reply and the RESULT line of an upload.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/client/probe.hpp"
#include "app/client/streams.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)tavrolin::app::parse_hello(line);
    (void)tavrolin::app::parse_upload_result(line);
    return 0;
}
