/*
 * Looks up one key in a command's JSON arguments and turns its value into a C++ value, or into an
 * error text naming the command and key. The readers share one path: find_arg locates the value, a
 * type check decides, and invalid_args words the refusal with describe_json_value telling what was
 * found. The integer readers differ only in the type and type name they give unsigned_arg. Nothing
 * is kept between calls, so keys may be read in any order.
 */
#include "app/commands/command_args.hpp"

#include <limits>

#include <fmt/format.h>

namespace tavrolin::app {
namespace {

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// Command and key appear twice in the text: "invalid args `port` for command `probe_peer`: command
// probe_peer missing required key port".
Error missing_key(std::string_view command, std::string_view key) {
    return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

// The pointer refers into `args` and holds only while that object lives unchanged. An explicit
// null counts as found, so the readers refuse it as a wrong type, not as a missing key.
const Json* find_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &*found;
}

template <class Unsigned>
Result<Unsigned> unsigned_arg(const Json& args, std::string_view command, std::string_view key,
                              std::string_view type_name) {
    const Json* value = find_arg(args, key);
    if (!value) return missing_key(command, key);
    // Parsed text holds non-negative integers as unsigned, values built in code as signed.
    const bool non_negative = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
    if (non_negative) {
        // For u16, 80 is returned here, while 70000 exceeds 65535 and falls through to the range
        // error below. Comparing in 64 bits before the cast keeps 70000 from wrapping to 4464.
        const auto number = value->get<std::uint64_t>();
        if (number <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(number);
    }
    // True for signed and unsigned integers alike, so -1 and 70000 read as "invalid value", while
    // 80.5 or "80" is an "invalid type".
    if (value->is_number_integer())
        return invalid_args(command, key,
                            fmt::format("invalid value: {}, expected {}", describe_json_value(*value), type_name));
    return invalid_args(command, key,
                        fmt::format("invalid type: {}, expected {}", describe_json_value(*value), type_name));
}

}  // namespace

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
        case Json::value_t::string: return "string " + dump_compact(value);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Result<std::string> text_arg(const Json& args, std::string_view command, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return missing_key(command, key);
    if (!value->is_string())
        return invalid_args(command, key,
                            fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
    return value->get<std::string>();
}

Result<bool> bool_arg(const Json& args, std::string_view command, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return missing_key(command, key);
    if (!value->is_boolean())
        return invalid_args(command, key,
                            fmt::format("invalid type: {}, expected a boolean", describe_json_value(*value)));
    return value->get<bool>();
}

Result<std::uint16_t> u16_arg(const Json& args, std::string_view command, std::string_view key) {
    return unsigned_arg<std::uint16_t>(args, command, key, "u16");
}

Result<std::uint32_t> u32_arg(const Json& args, std::string_view command, std::string_view key) {
    return unsigned_arg<std::uint32_t>(args, command, key, "u32");
}

Result<std::uint64_t> u64_arg(const Json& args, std::string_view command, std::string_view key) {
    return unsigned_arg<std::uint64_t>(args, command, key, "u64");
}

}  // namespace tavrolin::app
