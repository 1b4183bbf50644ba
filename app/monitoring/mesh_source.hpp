#pragma once
// Where a fleet's plan comes from: a file, or a URL on any plain web server (http or https). A URL
// is asked again with the validators of its last answer (ETag, Last-Modified), so an unchanged
// plan costs the server a 304 and no body. The last plan that was good is kept in serve's data
// directory, so a copy restarted while the server is down still follows it.

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr const char* KEPT_PLAN_FILE_NAME = "mesh-plan.json";
// A plan of a thousand hosts is about 100 kB; anything far beyond that is not a plan.
inline constexpr std::size_t MAX_PLAN_BYTES = 8 * 1024 * 1024;

struct PlanValidators {
    std::string etag;
    std::string last_modified;
};

struct FetchedPlan {
    bool unchanged = false;  // the server answered 304: the plan is the one fetched before
    std::string text;
};

// Whether `where` names a URL rather than a file.
bool is_plan_url(const std::string& where);

// The program that fetches a URL for this one (plan_download.hpp): this very executable.
inline constexpr const char* SELF_PROGRAM = "/proc/self/exe";

// Blocking: reads the file, or has `fetcher` ask the URL (sending `validators`, which a fresh
// answer updates). Errors name the file or URL and why, e.g. "Cannot fetch the mesh plan
// http://...: HTTP 404".
Result<FetchedPlan> fetch_plan(const std::string& where, PlanValidators& validators,
                               const std::filesystem::path& fetcher = SELF_PROGRAM);

// Blocking: the kept copy of the last good plan, written whole or not at all.
Result<void> keep_plan(const std::filesystem::path& path, const std::string& text);
Result<std::string> read_kept_plan(const std::filesystem::path& path);

}  // namespace tavrolin::app
