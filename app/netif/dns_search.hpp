#pragma once
// This machine's own DNS search list, as the resolver configuration gives it (home routers hand
// it out by DHCP: "fritz.box", "lan", "home"). The browser test accepts its host name under these
// suffixes and under no others.

#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::app {

// The domains of the last "search" or "domain" line of a resolv.conf text (the two replace each
// other, the last one winning), lower case and without a trailing dot, in their order. Comments
// (";" or "#" first on a line), the root (".") and words that are not DNS names are left out.
std::vector<std::string> search_domains(std::string_view resolv_conf);

// The search list of /etc/resolv.conf right now; empty when the file cannot be read.
std::vector<std::string> read_search_domains();

}  // namespace tavrolin::app
