#pragma once
// Decoding of command arguments by key. Every listed argument is required and a number must fit
// its type; a failure is the invalid-arguments text, so the command never starts.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/records/records.hpp"
#include "core/result.hpp"

namespace tavrolin::app {

Result<std::string> text_arg(const Json& args, std::string_view command, std::string_view key);
Result<bool> bool_arg(const Json& args, std::string_view command, std::string_view key);
Result<std::uint16_t> u16_arg(const Json& args, std::string_view command, std::string_view key);
Result<std::uint32_t> u32_arg(const Json& args, std::string_view command, std::string_view key);
Result<std::uint64_t> u64_arg(const Json& args, std::string_view command, std::string_view key);

// How a JSON value reads in a type-mismatch reason: `integer `-1``, `string "x"`, `map`, ….
std::string describe_json_value(const Json& value);

}  // namespace tavrolin::app
