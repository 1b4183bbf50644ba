/*
 * Builds the names under which this machine appears on the network. derive_identity runs the
 * chain: the host name becomes the device name, which is hashed with the stored install identifier
 * into a suffix, and both go into the instance and host names. Each step has a fallback instead of
 * an error, so an identity always comes out, though without a readable or writable identifier file
 * the suffix may differ at the next start.
 */
#include "app/discovery/identity.hpp"

#include <unistd.h>
#include <uuid/uuid.h>

#include <array>
#include <climits>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "app/discovery/siphash.hpp"
#include "app/lib/paths.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> system_host_name() {
    // The buffer starts zeroed and its last byte is withheld from gethostname, so the text is
    // terminated even if a long name is cut off.
    std::array<char, HOST_NAME_MAX + 1> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
    return std::string(buffer.data());
}

std::string new_uuid() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters of UUID text and the terminating null.
    std::array<char, 37> text{};
    uuid_unparse_lower(uuid, text.data());
    return std::string(text.data());
}

// A missing, unreadable, non-UTF-8 or blank file all count as "no identifier", and the caller then
// overwrites it. Trimming means that a newline added by an editor does not change the suffix.
std::optional<std::string> read_install_id(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const std::string text = content.str();
    if (!core::is_valid_utf8(text)) return std::nullopt;
    const auto id = core::trim_white_space(text);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

void write_install_id(const fs::path& file, std::string_view id) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << id;
}

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Continuation bytes have the form 10xxxxxx. In "ü" (C3 BC), C3 & C0 is C0, a lead byte, while BC
// & C0 is 80, a continuation.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Only the exact name "localhost" is replaced; "localhost.localdomain" is kept as it is.
std::string device_name_from_host(std::optional<std::string_view> host_name) {
    if (!host_name || !core::is_valid_utf8(*host_name)) return std::string(FALLBACK_DEVICE_NAME);
    const auto trimmed = core::trim_white_space(*host_name);
    if (trimmed.empty() || trimmed == "localhost") return std::string(FALLBACK_DEVICE_NAME);
    return std::string(trimmed);
}

std::string local_device_name() {
    const auto host = system_host_name();
    return device_name_from_host(host ? std::optional<std::string_view>(*host) : std::nullopt);
}

// "Büro PC_1" becomes "b-ro-pc-1": letters are lowered, and "ü", the space and "_" each give one
// hyphen. Hyphens at the ends are cut, inner runs are kept, and a name with nothing but hyphens
// left gives the fallback.
std::string sanitize_label(std::string_view device_name) {
    std::string label;
    for (char c : device_name) {
        if (is_utf8_continuation(c)) continue;  // one character, one output character
        if (is_ascii_letter_or_digit(c))
            label += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else
            label += '-';
    }
    const auto first = label.find_first_not_of('-');
    if (first == std::string::npos) return std::string(FALLBACK_LABEL);
    return label.substr(first, label.find_last_not_of('-') - first + 1);
}

std::optional<fs::path> install_id_base_dir() {
    // XDG_DATA_HOME, else HOME/.local/share; with neither there is no place to keep it.
    if (auto data_dir = user_data_dir()) return *data_dir;
    return std::nullopt;
}

std::string load_or_create_install_id(const std::optional<fs::path>& base) {
    if (!base) return {};
    // The path is used as the system gave it: turning it into text first would lose bytes that
    // are not UTF-8, and the identifier would then change at every start.
    const fs::path file = *base / "tavrolin" / "install_id";
    if (auto id = read_install_id(file)) return *id;
    std::string id = new_uuid();
    write_install_id(file, id);
    return id;
}

std::string suffix_from(std::string_view device_name, std::string_view install_id) {
    // The byte FF never occurs in UTF-8, so it marks where each part ends: "ab" with "c" and "a"
    // with "bc" give different messages. Changing this layout would change the suffix of existing
    // installations.
    std::string message;
    message.reserve(device_name.size() + install_id.size() + 2);
    message.append(device_name).push_back('\xFF');
    message.append(install_id).push_back('\xFF');
    // The mask keeps the low 24 bits, which fit six hex digits; smaller values are padded, so
    // 0x1a2b gives "001a2b".
    return fmt::format("{:06x}", siphash13_zero_key(message) & 0xFFFFFF);
}

std::string stable_suffix(std::string_view device_name) {
    return suffix_from(device_name, load_or_create_install_id(install_id_base_dir()));
}

std::string instance_name_for(std::string_view device_name, std::string_view suffix) {
    return fmt::format("Tavrolin-{}-{}", device_name, suffix);
}

std::string host_name_for(std::string_view label, std::string_view suffix) {
    return fmt::format("tavrolin-{}-{}.local.", label, suffix);
}

// The order matters: the suffix is hashed from the unreduced device name, not from the label, and
// both names need the suffix.
DiscoveryIdentity derive_identity() {
    DiscoveryIdentity identity;
    identity.device_name = local_device_name();
    identity.suffix = stable_suffix(identity.device_name);
    identity.label = sanitize_label(identity.device_name);
    identity.instance_name = instance_name_for(identity.device_name, identity.suffix);
    identity.host_name = host_name_for(identity.label, identity.suffix);
    return identity;
}

}  // namespace tavrolin::app
