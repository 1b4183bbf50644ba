#pragma once
// The one place libcurl runs: a short-lived process of its own, the program started again with a
// hidden command, asks the plan's URL once and hands back what it got. libcurl and the TLS
// library it brings stay mapped until a process ends, which would add about 12 MiB to every
// `serve` that follows a plan from a web server; the fetching process takes them with it.
//
// The asking process writes the request to the fetcher's standard input: the URL, then the
// validators of the last answer (ETag, Last-Modified), one per line. The fetcher answers on its
// standard output: the HTTP status (0 when there was none), the new ETag, the new Last-Modified
// and an error text, one per line, then the body as it came.

#include <optional>
#include <string>
#include <string_view>

#include "app/monitoring/mesh_source.hpp"

namespace tavrolin::app {

inline constexpr const char* PLAN_FETCH_COMMAND = "internal-fetch-plan";

struct PlanAnswer {
    long status = 0;              // 0: no HTTP answer; `error` says why
    PlanValidators validators;    // of this answer
    std::string error;
    std::string body;
};

std::string encode_plan_request(std::string_view url, const PlanValidators& validators);
std::string encode_plan_answer(const PlanAnswer& answer);
// Nothing when the text is not a whole answer (the fetcher died on the way).
std::optional<PlanAnswer> decode_plan_answer(std::string_view text);

// The fetcher's side: reads one request from `input`, asks its URL and writes the answer to
// `output`. Returns the process's exit status.
int run_plan_fetcher(int input, int output);

}  // namespace tavrolin::app
