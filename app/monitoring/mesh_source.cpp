#include "app/monitoring/mesh_source.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <dlfcn.h>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tavrolin::app {
namespace {

// A stalled web server must not hold the plan's watch for long: it tries again at the next read.
constexpr long FETCH_TIMEOUT_SECS = 30;
constexpr long CONNECT_TIMEOUT_SECS = 10;
constexpr long MAX_REDIRECTS = 5;

std::string os_error(int number) { return std::system_category().message(number); }

// libcurl is opened only when a plan is fetched from a URL: the thirty libraries it brings would
// otherwise cost every `serve` about 6 MB of memory, most of all those that never fetch a plan.
struct Curl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

template <class Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Opened and initialised once, on the first fetch; kept for the life of the process.
Result<const Curl*> open_curl() {
    static const Result<Curl> opened = []() -> Result<Curl> {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return fail("libcurl (libcurl.so.4) is not installed");
        Curl curl{};
        const bool bound = bind(library, "curl_global_init", curl.global_init) &&
                           bind(library, "curl_easy_init", curl.easy_init) &&
                           bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                           bind(library, "curl_easy_setopt", curl.easy_setopt) &&
                           bind(library, "curl_easy_perform", curl.easy_perform) &&
                           bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                           bind(library, "curl_easy_strerror", curl.easy_strerror) &&
                           bind(library, "curl_slist_append", curl.slist_append) &&
                           bind(library, "curl_slist_free_all", curl.slist_free_all);
        if (!bound || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl did not start");
        return curl;
    }();
    if (!opened) return fail(opened.error());
    return &*opened;
}

Result<std::string> read_file(const std::filesystem::path& path, std::string_view what) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return fail(fmt::format("Cannot read {} {}: {}", what, path.string(), os_error(errno)));
    std::string text;
    char buffer[16384];
    for (;;) {
        const auto got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        if (text.size() > MAX_PLAN_BYTES)
            return fail(fmt::format("Cannot read {} {}: larger than {} bytes", what, path.string(), MAX_PLAN_BYTES));
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) return fail(fmt::format("Cannot read {} {}: {}", what, path.string(), os_error(errno)));
    return text;
}

struct Download {
    std::string body;
    std::string etag;
    std::string last_modified;
    bool too_large = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    if (download.body.size() + size * count > MAX_PLAN_BYTES) {
        download.too_large = true;
        return 0;  // ends the transfer
    }
    download.body.append(data, size * count);
    return size * count;
}

std::string header_value(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() + 1 || line[name.size()] != ':') return {};
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return {};
    auto value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    return std::string(value);
}

std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    const std::string_view line(data, size * count);
    // A redirect's headers come first; the final answer's replace them.
    if (line.starts_with("HTTP/")) download.etag.clear(), download.last_modified.clear();
    if (auto etag = header_value(line, "etag"); !etag.empty()) download.etag = etag;
    if (auto modified = header_value(line, "last-modified"); !modified.empty()) download.last_modified = modified;
    return size * count;
}

Result<FetchedPlan> fetch_url(const std::string& url, PlanValidators& validators) {
    const auto library = open_curl();
    if (!library) return fail(fmt::format("Cannot fetch the mesh plan {}: {}", url, library.error()));
    const Curl& lib = **library;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
    if (!curl) return fail(fmt::format("Cannot fetch the mesh plan {}: libcurl did not start", url));
    Download download;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, lib.slist_free_all);
    auto add_header = [&](const std::string& line) { headers.reset(lib.slist_append(headers.release(), line.c_str())); };
    if (!validators.etag.empty()) add_header("If-None-Match: " + validators.etag);
    if (!validators.last_modified.empty()) add_header("If-Modified-Since: " + validators.last_modified);
    char error[CURL_ERROR_SIZE] = {};
    auto* handle = curl.get();
    lib.easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only the web's own schemes, also after a redirect: a plan URL cannot make this read a file.
    lib.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    lib.easy_setopt(handle, CURLOPT_TIMEOUT, FETCH_TIMEOUT_SECS);
    lib.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECS);
    lib.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    lib.easy_setopt(handle, CURLOPT_USERAGENT, "tavrolin/" TAVROLIN_VERSION);
    lib.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(handle, CURLOPT_WRITEFUNCTION, take_body);
    lib.easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    lib.easy_setopt(handle, CURLOPT_HEADERFUNCTION, take_header);
    lib.easy_setopt(handle, CURLOPT_HEADERDATA, &download);
    lib.easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    const auto code = lib.easy_perform(handle);
    if (download.too_large)
        return fail(fmt::format("Cannot fetch the mesh plan {}: larger than {} bytes", url, MAX_PLAN_BYTES));
    if (code != CURLE_OK)
        return fail(fmt::format("Cannot fetch the mesh plan {}: {}", url, error[0] ? error : lib.easy_strerror(code)));
    long status = 0;
    lib.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 304) return FetchedPlan{true, {}};
    if (status != 200) return fail(fmt::format("Cannot fetch the mesh plan {}: HTTP {}", url, status));
    validators = PlanValidators{download.etag, download.last_modified};
    return FetchedPlan{false, std::move(download.body)};
}

}  // namespace

bool is_plan_url(const std::string& where) { return where.starts_with("http://") || where.starts_with("https://"); }

Result<FetchedPlan> fetch_plan(const std::string& where, PlanValidators& validators) {
    if (is_plan_url(where)) return fetch_url(where, validators);
    auto text = read_file(where, "the mesh plan");
    if (!text) return fail(text.error());
    return FetchedPlan{false, std::move(*text)};
}

Result<void> keep_plan(const std::filesystem::path& path, const std::string& text) {
    auto partial = path;
    partial += ".partial";
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(partial.c_str(), "wb"), std::fclose);
        if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0)
            return fail(fmt::format("Cannot keep the mesh plan in {}: {}", partial.string(), os_error(errno)));
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) return fail(fmt::format("Cannot keep the mesh plan in {}: {}", path.string(), ec.message()));
    return ok();
}

Result<std::string> read_kept_plan(const std::filesystem::path& path) { return read_file(path, "the kept mesh plan"); }

}  // namespace tavrolin::app
