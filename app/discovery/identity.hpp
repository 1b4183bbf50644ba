#pragma once
// This machine's name on the network. It must stay the same from one start to the next, yet
// differ between machines that share a host name (cloned images, "raspberrypi"): a per-install
// random identifier, kept in a file, is hashed together with the host name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::app {

inline constexpr std::string_view FALLBACK_DEVICE_NAME = "Tavrolin-Device";
inline constexpr std::string_view FALLBACK_LABEL = "device";

struct DiscoveryIdentity {
    std::string device_name;    // as the system names the host; advertised unchanged
    std::string suffix;         // six lower-case hex digits
    std::string label;          // the device name reduced to a DNS label
    std::string instance_name;  // "Tavrolin-<device name>-<suffix>"
    std::string host_name;      // "tavrolin-<label>-<suffix>.local."
};

// The device name for a host name the system reported (nullopt: it could not).
std::string device_name_from_host(std::optional<std::string_view> host_name);
std::string local_device_name();

std::string sanitize_label(std::string_view device_name);

// Where `tavrolin/install_id` lives: the user's data directory (XDG_DATA_HOME, else under HOME).
std::optional<std::filesystem::path> install_id_base_dir();

// The identifier stored under `base`, or a new one written there (write failures are ignored:
// the new identifier still serves this run). No base: the empty identifier.
std::string load_or_create_install_id(const std::optional<std::filesystem::path>& base);

std::string suffix_from(std::string_view device_name, std::string_view install_id);
std::string stable_suffix(std::string_view device_name);

std::string instance_name_for(std::string_view device_name, std::string_view suffix);
std::string host_name_for(std::string_view label, std::string_view suffix);

// Everything above, for this machine and user. Reads and may write the identifier file.
DiscoveryIdentity derive_identity();

}  // namespace tavrolin::app
