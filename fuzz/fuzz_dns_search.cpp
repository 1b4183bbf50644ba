// The resolver configuration whose search list decides which host names the browser test takes
// for this computer. Whatever the file holds, every domain read is a lower-case DNS name without
// a trailing dot.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/netif/dns_search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& domain : tavrolin::app::search_domains(text)) {
        if (domain.empty() || domain.back() == '.' || domain.front() == '.') __builtin_trap();
        if (std::any_of(domain.begin(), domain.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }))
            __builtin_trap();
    }
    return 0;
}
