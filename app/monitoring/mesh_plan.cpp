/*
 * Turns the text of a fleet plan into checked hosts, pairs and test settings, or into one message
 * naming the first field found wrong. `parse_mesh_plan` parses the JSON and hands it to
 * `read_plan`, whose helpers fill one shared `MeshPlan`: hosts first, since pairs are stored as
 * indexes into them, then pairs, then the test, whose interval is checked against the pairs. A
 * helper that meets a fault returns a `FieldError` and the reading stops. The functions after the
 * parser answer questions about a finished plan: which host this is, which pairs it owns and what
 * Prometheus can scrape.
 */
#include "app/monitoring/mesh_plan.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <utility>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "app/client/test_run.hpp"
#include "app/monitoring/schedule.hpp"
#include "app/records/records.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

// A field's complaint before the plan's origin is put in front of it.
struct FieldError {
    // Path into the document, such as "hosts[2].port", which the final message quotes.
    std::string field;
    std::string why;
};

// Either the value read or the complaint; callers look for the complaint with `std::get_if` before
// they take the value.
template <class T>
using Checked = std::variant<T, FieldError>;

FieldError bad(std::string field, std::string why) { return FieldError{std::move(field), std::move(why)}; }

// Parses without a name lookup, so "nas.lan" is false; the error code keeps bad text from
// throwing.
bool is_ip_literal(std::string_view text) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(text), ec);
    return !ec;
}

// The cast matters: `std::isalnum` is undefined for a negative `char`, which a byte outside ASCII
// can be.
bool is_plan_name(std::string_view name) {
    return !name.empty() && name.size() <= MAX_MESH_NAME && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// 253 characters is the longest a DNS name can be in text. Underscores, allowed in a plan name,
// are refused here.
bool is_dns_name(std::string_view name) {
    return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

// The whole text must be the number: "9715x", "", "0" and "65536" all give nothing.
std::optional<std::uint64_t> port_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

// "192.0.2.5:9715", "[2001:db8::5]:9715" or "nas.lan:9715": what Prometheus takes as a target.
bool is_scrape_target(std::string_view text) {
    // The last colon, because an IPv6 host has colons of its own: "[2001:db8::5]:9715" splits into
    // "[2001:db8::5]" and "9715".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || !port_number(text.substr(colon + 1))) return false;
    const auto host = text.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) return is_ip_literal(host.substr(1, host.size() - 2));
    // A bare IPv6 host is refused, since its end and the port could not be told apart:
    // "2001:db8::5:9715" leaves the host "2001:db8::5", which contains a colon.
    return host.find(':') == std::string_view::npos && (is_ip_literal(host) || is_dns_name(host));
}

// Reads one entry of "hosts". An unknown key is an error rather than skipped, so a misspelt "prot"
// cannot quietly leave the default port in place.
Checked<MeshHost> read_host(const Json& entry, const std::string& field) {
    if (!entry.is_object()) return bad(field, "must be an object with \"name\" and \"address\"");
    MeshHost host;
    // Set before the loop so that a "port" key overrides it.
    host.port = core::SERVER_PORT;
    for (const auto& item : entry.items()) {
        const auto& key = item.key();
        const auto& value = item.value();
        const auto at = field + "." + key;
        if (key == "name") {
            if (!value.is_string() || !is_plan_name(value.get<std::string>()))
                return bad(at, fmt::format("must be a text of 1 to {} letters, digits, '-', '_' or '.'", MAX_MESH_NAME));
            host.name = value.get<std::string>();
        } else if (key == "address") {
            if (!value.is_string() || !is_ip_literal(value.get<std::string>())) return bad(at, "must be an IP address");
            host.address = value.get<std::string>();
        } else if (key == "port") {
            // The range is tested on the 64-bit value before the cast below; 65537 cast first
            // would become port 1. A negative or fractional number is not unsigned and fails the
            // first test.
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1 || value.get<std::uint64_t>() > 65535)
                return bad(at, "must be a port from 1 to 65535");
            host.port = static_cast<std::uint16_t>(value.get<std::uint64_t>());
        } else if (key == "metrics") {
            if (!value.is_string() || !is_scrape_target(value.get<std::string>()))
                return bad(at, "must be HOST:PORT, e.g. \"192.168.1.5:9715\"");
            host.metrics = value.get<std::string>();
        } else {
            return bad(at, "is not a key of a host (name, address, port, metrics)");
        }
    }
    // Empty can only mean that the key was absent, as the loop refuses an empty name or address.
    if (host.name.empty()) return bad(field + ".name", "is missing");
    if (host.address.empty()) return bad(field + ".address", "is missing");
    return host;
}

// Appends to `plan.hosts` in the order of the document. That position is the index which the pairs
// and `find_self` use, so the list must not be reordered afterwards.
std::optional<FieldError> read_hosts(const Json& value, MeshPlan& plan) {
    if (!value.is_array() || value.empty()) return bad("hosts", "must be a list of at least one host");
    if (value.size() > MAX_MESH_HOSTS) return bad("hosts", fmt::format("may list at most {} hosts", MAX_MESH_HOSTS));
    std::set<std::string> names;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto field = fmt::format("hosts[{}]", i);
        auto host = read_host(value[i], field);
        if (auto* error = std::get_if<FieldError>(&host)) return *error;
        auto& read = std::get<MeshHost>(host);
        // Names must be unique because `host_index` looks hosts up by name and stops at the first
        // match.
        if (!names.insert(read.name).second) return bad(field + ".name", fmt::format("repeats \"{}\"", read.name));
        plan.hosts.push_back(std::move(read));
    }
    return std::nullopt;
}

// Resolves a name from "mesh" or "pairs" to its position in `plan.hosts`, which must be filled by
// then. The name must match exactly, case included.
Checked<std::size_t> host_index(const MeshPlan& plan, const Json& value, const std::string& field) {
    if (!value.is_string()) return bad(field, "must be a host's name");
    const auto name = value.get<std::string>();
    const auto found = std::find_if(plan.hosts.begin(), plan.hosts.end(), [&](const MeshHost& h) { return h.name == name; });
    if (found == plan.hosts.end()) return bad(field, fmt::format("names \"{}\", which is not in \"hosts\"", name));
    return static_cast<std::size_t>(found - plan.hosts.begin());
}

using PairsSeen = std::set<std::pair<std::size_t, std::size_t>>;

// Adds the pair unless it is there already in either order: the first mention decides its owner.
void add_pair(MeshPlan& plan, PairsSeen& seen, std::size_t owner, std::size_t peer) {
    // The set holds the smaller index first, so (2, 0) and (0, 2) are one entry, while the plan
    // keeps the order given. With "mesh": ["a", "b"] and "pairs": [["b", "a"]], "a" stays the
    // owner and the second mention adds nothing.
    if (seen.insert(std::minmax(owner, peer)).second) plan.pairs.push_back({owner, peer});
}

// Pairs each member with those after it, so the earlier one owns the test: ["c", "a", "b"] gives
// c-a, c-b and a-b. An empty list or a single name is accepted and adds nothing.
std::optional<FieldError> read_mesh(const Json& value, MeshPlan& plan, PairsSeen& seen) {
    if (!value.is_array()) return bad("mesh", "must be a list of host names");
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto field = fmt::format("mesh[{}]", i);
        auto index = host_index(plan, value[i], field);
        if (auto* error = std::get_if<FieldError>(&index)) return *error;
        // A repeated member would be paired with itself in the loops below.
        if (std::find(members.begin(), members.end(), std::get<std::size_t>(index)) != members.end())
            return bad(field, fmt::format("repeats \"{}\"", value[i].get<std::string>()));
        members.push_back(std::get<std::size_t>(index));
    }
    // n members make n(n-1)/2 pairs, so 5 make 10. Counting first refuses an oversized list before
    // a pair is added; for an empty list the product is 0, although `size() - 1` wraps.
    if (members.size() * (members.size() - 1) / 2 > MAX_MESH_PAIRS)
        return bad("mesh", fmt::format("would make more than {} pairs", MAX_MESH_PAIRS));
    for (std::size_t i = 0; i < members.size(); ++i)
        for (std::size_t j = i + 1; j < members.size(); ++j) add_pair(plan, seen, members[i], members[j]);
    return std::nullopt;
}

// Adds to the pairs from "mesh" through the same `seen` set; listing a pair again, in either
// order, is not an error.
std::optional<FieldError> read_pairs(const Json& value, MeshPlan& plan, PairsSeen& seen) {
    if (!value.is_array()) return bad("pairs", "must be a list of [\"first\", \"second\"] host names");
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto field = fmt::format("pairs[{}]", i);
        if (!value[i].is_array() || value[i].size() != 2) return bad(field, "must be two host names");
        auto first = host_index(plan, value[i][0], field + "[0]");
        if (auto* error = std::get_if<FieldError>(&first)) return *error;
        auto second = host_index(plan, value[i][1], field + "[1]");
        if (auto* error = std::get_if<FieldError>(&second)) return *error;
        if (std::get<std::size_t>(first) == std::get<std::size_t>(second)) return bad(field, "names one host twice");
        add_pair(plan, seen, std::get<std::size_t>(first), std::get<std::size_t>(second));
    }
    return std::nullopt;
}

// The host in most pairs (the first of them on a tie) and how many: as owner or as peer.
std::pair<std::size_t, std::size_t> busiest_host(const MeshPlan& plan) {
    // One counter per host, by index. Pairs 0-1, 0-2, 0-3 and 1-2 give 3, 2, 2, 1, so the answer
    // is host 0 with 3.
    std::vector<std::size_t> tests(plan.hosts.size());
    for (const auto& pair : plan.pairs) ++tests[pair.owner], ++tests[pair.peer];
    const auto most = std::max_element(tests.begin(), tests.end());
    // Reached only without hosts, which `read_hosts` rules out; it keeps the end iterator from
    // being read.
    if (most == tests.end()) return {0, 0};
    return {static_cast<std::size_t>(most - tests.begin()), *most};
}

Checked<std::chrono::seconds> read_span(const Json& value, const std::string& field) {
    std::string text;
    // A number becomes text so that 90 and "90" pass through the same parser and limits. A
    // negative number, a fraction or another type leaves the text empty.
    if (value.is_number_unsigned()) text = std::to_string(value.get<std::uint64_t>());
    else if (value.is_string()) text = value.get<std::string>();
    auto span = parse_interval(text);
    if (!span) return bad(field, "must be seconds, or a number followed by s, m or h (at most one week)");
    return *span;
}

// Expects the defaults and the pairs in `plan` already: it overwrites the settings it finds, then
// checks the result as a whole.
std::optional<FieldError> read_test(const Json& value, MeshPlan& plan) {
    if (!value.is_object()) return bad("test", "must be an object");
    // Kept apart from the plan because the default slip depends on the interval, which the loop
    // may read later.
    std::optional<std::chrono::seconds> slip;
    for (const auto& item : value.items()) {
        const auto& key = item.key();
        const auto& entry = item.value();
        const auto at = "test." + key;
        if (key == "duration_secs") {
            if (!entry.is_number_unsigned() || !check_test_duration(entry.get<std::uint64_t>()))
                return bad(at, fmt::format("must be a whole number of seconds from 1 to {}", MAX_TEST_DURATION_SECS));
            plan.duration_secs = entry.get<std::uint64_t>();
        } else if (key == "streams") {
            if (!entry.is_number_unsigned() || entry.get<std::uint64_t>() < 1 ||
                entry.get<std::uint64_t>() > MAX_SCHEDULE_STREAMS)
                return bad(at, fmt::format("must be a whole number from 1 to {}", MAX_SCHEDULE_STREAMS));
            plan.streams = static_cast<std::uint32_t>(entry.get<std::uint64_t>());
        } else if (key == "interval" || key == "slip") {
            auto span = read_span(entry, at);
            if (auto* error = std::get_if<FieldError>(&span)) return *error;
            (key == "interval" ? plan.interval : slip.emplace()) = std::get<std::chrono::seconds>(span);
        } else {
            return bad(at, "is not a key of the test (duration_secs, streams, interval, slip)");
        }
    }
    // Without a "slip" it is the interval divided by DEFAULT_SLIP_SHARE, but at least 1 s, as the
    // division rounds down and a short interval could give 0.
    plan.slip = slip.value_or(std::max(std::chrono::seconds(1), plan.interval / DEFAULT_SLIP_SHARE));
    if (plan.slip > plan.interval) return bad("test.slip", "must not be longer than the interval");
    // A machine is in one test at a time, so every test of the busiest one must fit one after
    // another; a shorter interval would leave pairs unmeasured round after round.
    const auto [busiest, tests] = busiest_host(plan);
    // With no pairs the interval must still fit one test. Otherwise the need grows with the count:
    // as the last message spells out, 3 tests of 10 s take 3 x (10 s x 2 + overhead).
    const auto round = round_length(std::max<std::size_t>(tests, 1), plan.duration_secs);
    if (plan.interval >= round) return std::nullopt;
    // With no pairs `busiest` is merely host 0, so this message names no host.
    if (tests <= 1)
        return bad("test.interval", fmt::format("must leave room for one test: at least {} s ({} s x 2 + {} s)",
                                                round.count(), plan.duration_secs, ROUND_OVERHEAD_PER_PEER.count()));
    return bad("test.interval",
               fmt::format("must leave room for the {} tests \"{}\" is in, one after another: at least {} s "
                           "({} tests, each {} s x 2 + {} s)",
                           tests, plan.hosts[busiest].name, round.count(), tests, plan.duration_secs,
                           ROUND_OVERHEAD_PER_PEER.count()));
}

// There is no lower bound to test: 0 stands for no cap, and a negative number is not unsigned.
std::optional<FieldError> read_max_parallel(const Json& value, MeshPlan& plan) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > MAX_MESH_HOSTS)
        return bad("max_parallel", fmt::format("must be a whole number from 0 (no cap) to {}", MAX_MESH_HOSTS));
    plan.max_parallel = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return std::nullopt;
}

// Works in a fixed order, whatever the order of keys in the document, so "mesh" is read before
// "pairs" and decides the owner of a pair named in both.
std::optional<FieldError> read_plan(const Json& document, MeshPlan& plan) {
    if (!document.is_object()) return bad("(top)", "must be a JSON object");
    // Unknown keys are refused before a value is read, so a misspelt "pair" is reported instead of
    // being dropped.
    for (const auto& item : document.items())
        if (item.key() != "hosts" && item.key() != "mesh" && item.key() != "pairs" && item.key() != "test" &&
            item.key() != "max_parallel")
            return bad(item.key(), "is not a key of a plan (hosts, mesh, pairs, test, max_parallel)");
    // `document` is const, and `[]` on a const JSON object needs the key to exist; hence a
    // `contains` test before each lookup.
    if (!document.contains("hosts")) return bad("hosts", "is missing");
    if (auto error = read_hosts(document["hosts"], plan)) return error;
    PairsSeen seen;
    if (document.contains("mesh"))
        if (auto error = read_mesh(document["mesh"], plan, seen)) return error;
    if (document.contains("pairs"))
        if (auto error = read_pairs(document["pairs"], plan, seen)) return error;
    plan.duration_secs = DEFAULT_MESH_DURATION_SECS;
    plan.streams = DEFAULT_MESH_STREAMS;
    // Dereferenced without a test, so DEFAULT_MESH_INTERVAL must stay a text that `parse_interval`
    // accepts.
    plan.interval = *parse_interval(DEFAULT_MESH_INTERVAL);
    // Called with an empty object when there is no "test", since it also sets the slip and checks
    // that the default interval has room for the pairs.
    if (auto error = read_test(document.contains("test") ? document["test"] : Json::object(), plan)) return error;
    if (document.contains("max_parallel"))
        if (auto error = read_max_parallel(document["max_parallel"], plan)) return error;
    return std::nullopt;
}

// Takes `unsigned char` because `std::tolower`, like `std::isalnum`, is undefined for negative
// characters.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Compares parsed addresses, so "2001:db8::5" equals "2001:DB8:0:0::5". Text that does not parse
// equals nothing; without the error tests, two bad texts would both become the default address and
// match.
bool same_address(std::string_view a, std::string_view b) {
    boost::system::error_code ec_a;
    boost::system::error_code ec_b;
    const auto left = boost::asio::ip::make_address(std::string(a), ec_a);
    const auto right = boost::asio::ip::make_address(std::string(b), ec_b);
    return !ec_a && !ec_b && left == right;
}

}  // namespace

// Syntax errors arrive as exceptions and wrong content as a `FieldError`; both leave as one
// failure text, e.g. Mesh plan fleet.json: "hosts[1].port" must be a port from 1 to 65535. A
// partly filled plan is dropped.
Result<MeshPlan> parse_mesh_plan(std::string_view text, std::string_view origin) {
    Json document;
    try {
        document = Json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::exception& error) {  // a syntax error, or a number too large for any type
        return fail(fmt::format("Mesh plan {}: not valid JSON: {}", origin, error.what()));
    }
    MeshPlan plan;
    if (auto error = read_plan(document, plan))
        return fail(fmt::format("Mesh plan {}: \"{}\" {}", origin, error->field, error->why));
    return plan;
}

// The room one pair needs, by the same `round_length` that `read_test` checks the interval with.
std::chrono::seconds mesh_test_length(const MeshPlan& plan) { return round_length(1, plan.duration_secs); }

// Tries the addresses of the whole plan before any name, so an address match on a later host beats
// a name match on an earlier one. Nothing is returned when neither matches.
std::optional<std::size_t> find_self(const MeshPlan& plan, const std::vector<std::string>& local_addresses,
                                     std::string_view host_name) {
    for (std::size_t i = 0; i < plan.hosts.size(); ++i)
        for (const auto& address : local_addresses)
            if (same_address(plan.hosts[i].address, address)) return i;
    const auto full = lowered(host_name);
    // For "NAS.lan" this is "nas", so the plan may call the host "nas" or "nas.lan". Without a dot
    // `find` gives npos and the whole name is kept.
    const auto short_name = full.substr(0, full.find('.'));
    for (std::size_t i = 0; i < plan.hosts.size(); ++i) {
        const auto name = lowered(plan.hosts[i].name);
        if (!full.empty() && (name == full || name == short_name)) return i;
    }
    return std::nullopt;
}

// Keeps the plan's order. Pairs in which `self` is merely the peer are left out, so a pair falls
// to one host alone.
std::vector<MeshPair> owned_pairs(const MeshPlan& plan, std::size_t self) {
    std::vector<MeshPair> owned;
    std::copy_if(plan.pairs.begin(), plan.pairs.end(), std::back_inserter(owned),
                 [self](const MeshPair& pair) { return pair.owner == self; });
    return owned;
}

std::string mesh_targets_json(const MeshPlan& plan) {
    // Starts as an array, not null, so a plan without "metrics" gives "[]". Each host gets a group
    // of its own because labels apply to a whole group and the host name differs.
    auto groups = Json::array();
    for (const auto& host : plan.hosts)
        if (host.metrics)
            groups.push_back(Json{{"targets", Json::array({*host.metrics})}, {"labels", {{"tavrolin_host", host.name}}}});
    return groups.dump() + "\n";
}

}  // namespace tavrolin::app
