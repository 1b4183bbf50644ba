/*
 * Fetches one URL over HTTP with a libcurl loaded at run time, and turns requests and answers into
 * the line-framed text that passes between two processes. On the fetcher's side run_plan_fetcher
 * reads its input to the end, splits off three lines, downloads, and writes the encoded answer.
 * Because it reads to end of file, the asking side must close its end before an answer can come. A
 * failed download travels as an ordinary answer with status 0 and an error text, so the exit
 * status speaks only of the request and the pipe.
 */
#include "app/monitoring/plan_download.hpp"

#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include <curl/curl.h>
#include <fmt/format.h>

namespace tavrolin::app {
namespace {

// A stalled web server must not hold the plan's watch for long: it tries again at the next read.
constexpr long FETCH_TIMEOUT_SECS = 30;
// Counts within FETCH_TIMEOUT_SECS, which covers the whole transfer: a host that does not accept
// is given up after 10 s, not 30.
constexpr long CONNECT_TIMEOUT_SECS = 10;
constexpr long MAX_REDIRECTS = 5;

// libcurl is opened by name, not linked: linked, its thirty libraries would be mapped into every
// start of the program, `serve` included.
struct Curl {
    // decltype takes each type from curl's header without using the function, so no link-time
    // reference to the library arises.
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

// Casts the symbol to the type of the field that receives it. False when the library lacks it,
// which stops the chain of calls in open_curl.
template <class Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

Result<Curl> open_curl() {
    // RTLD_NOW resolves every symbol here, so a broken library fails at once and not in the middle
    // of a transfer. The handle is not closed: the pointers in the returned Curl lead into the
    // library and would dangle.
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
    // The order matters: global_init is itself one of the bound pointers, so it may be called only
    // when all were found, and it must run before the first easy handle is made.
    if (!bound || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl did not start");
    return curl;
}

// What both callbacks fill during one transfer; download() hands them its address as their `user`
// pointer.
struct Download {
    std::string body;
    PlanValidators validators;
    // Set by take_body, since libcurl itself reports a refused write only as a general write
    // error.
    bool too_large = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    // Checked before appending, so the body never grows past the limit; a body of exactly
    // MAX_PLAN_BYTES still passes.
    if (download.body.size() + size * count > MAX_PLAN_BYTES) {
        download.too_large = true;
        return 0;  // ends the transfer
    }
    download.body.append(data, size * count);
    return size * count;
}

// The trimmed value when the line carries the header `name`, else an empty string. Only the line's
// letters are lowered, so `name` must be given in lower case. With "etag", the line `ETag: "v7"`
// gives `"v7"`, its quotes kept, as the server expects them back.
std::string header_value(std::string_view line, std::string_view name) {
    // The length test comes first and keeps the index of the colon inside the line.
    if (line.size() <= name.size() + 1 || line[name.size()] != ':') return {};
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return {};
    auto value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    return std::string(value);
}

// libcurl calls this once for each complete header line, the status line included. The data has no
// terminating zero, so its length must come from size * count.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<Download*>(user);
    const std::string_view line(data, size * count);
    // A redirect's headers come first; the final answer's replace them.
    if (line.starts_with("HTTP/")) download.validators = {};
    if (auto etag = header_value(line, "etag"); !etag.empty()) download.validators.etag = etag;
    if (auto modified = header_value(line, "last-modified"); !modified.empty())
        download.validators.last_modified = modified;
    // Any other count would make libcurl abort the transfer, so headers of no interest are also
    // reported as taken.
    return size * count;
}

// Leaves the status at 0, which marks an answer without an HTTP response.
PlanAnswer failed(std::string why) {
    PlanAnswer answer;
    answer.error = std::move(why);
    return answer;
}

PlanAnswer download(const std::string& url, const PlanValidators& validators) {
    const auto library = open_curl();
    if (!library) return failed(library.error());
    const Curl& lib = *library;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
    if (!curl) return failed("libcurl did not start");
    Download got;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, lib.slist_free_all);
    // slist_append takes the old head, null for a list still empty, and returns the head to keep;
    // hence the release before the call and the reset after it.
    auto add_header = [&](const std::string& line) { headers.reset(lib.slist_append(headers.release(), line.c_str())); };
    // With a validator from the last answer the server can reply 304 without a body when the plan
    // is unchanged. An empty validator sends no header.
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
    // Keeps libcurl from using signals for its timeouts, which would act on the whole process.
    lib.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    lib.easy_setopt(handle, CURLOPT_USERAGENT, "tavrolin/" TAVROLIN_VERSION);
    // libcurl copies string options such as the URL but not this list, so `headers` must live
    // until the transfer is over.
    lib.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(handle, CURLOPT_WRITEFUNCTION, take_body);
    lib.easy_setopt(handle, CURLOPT_WRITEDATA, &got);
    lib.easy_setopt(handle, CURLOPT_HEADERFUNCTION, take_header);
    lib.easy_setopt(handle, CURLOPT_HEADERDATA, &got);
    lib.easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    const auto code = lib.easy_perform(handle);
    // Comes before the check of `code`, which would otherwise report the same stop as a mere write
    // error.
    if (got.too_large) return failed(fmt::format("larger than {} bytes", MAX_PLAN_BYTES));
    // The buffer starts zeroed, so a first byte of 0 means libcurl left no detail and the general
    // text for the code is used. HTTP errors do not end here: a 404 is a completed transfer and
    // goes back with its status and body.
    if (code != CURLE_OK) return failed(error[0] ? error : lib.easy_strerror(code));
    PlanAnswer answer;
    lib.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.validators = std::move(got.validators);
    answer.body = std::move(got.body);
    return answer;
}

// A header value or error text as one line of the answer: a server cannot break the framing.
std::string one_line(std::string_view text) {
    std::string line(text);
    for (auto& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

// The next line of `text` from `at`, which moves past it; nothing when no line ends there.
std::optional<std::string_view> next_line(std::string_view text, std::size_t& at) {
    const auto end = text.find('\n', at);
    // `at` stays put on failure, so later calls on the same text fail too. Callers can therefore
    // read several lines and test only the last.
    if (end == std::string_view::npos) return std::nullopt;
    const auto line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

// Collects until end of file. An interrupted read is repeated; another error ends the text like
// end of file, and the caller judges what came by its lines.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A pipe may take only part of the text at once, so the loop drops what was written and goes on
// with the rest.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

// Fields are told apart by position alone: an empty validator still gets its line, and the request
// has three line ends in every case.
std::string encode_plan_request(std::string_view url, const PlanValidators& validators) {
    return fmt::format("{}\n{}\n{}\n", one_line(url), one_line(validators.etag), one_line(validators.last_modified));
}

// The body goes last and unchanged. It may hold line breaks of its own, because the decoder takes
// everything after the fourth line as the body.
std::string encode_plan_answer(const PlanAnswer& answer) {
    return fmt::format("{}\n{}\n{}\n{}\n", answer.status, one_line(answer.validators.etag),
                       one_line(answer.validators.last_modified), one_line(answer.error)) +
           answer.body;
}

std::optional<PlanAnswer> decode_plan_answer(std::string_view text) {
    std::size_t at = 0;
    const auto status = next_line(text, at);
    const auto etag = next_line(text, at);
    const auto last_modified = next_line(text, at);
    const auto error = next_line(text, at);
    // The fourth line exists only if the three before it do, so this one test also covers the
    // dereferences below.
    if (!error) return std::nullopt;
    PlanAnswer answer;
    // stol throws on text that does not start with a number and on one out of range; both mean
    // this is not an answer.
    try {
        answer.status = std::stol(std::string(*status));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    answer.validators = PlanValidators{std::string(*etag), std::string(*last_modified)};
    answer.error = std::string(*error);
    answer.body = std::string(text.substr(at));
    return answer;
}

// Returns 2 when the request has fewer than three lines, 1 when the answer could not be written,
// and 0 otherwise, even if the download failed.
int run_plan_fetcher(int input, int output) {
    const auto request = read_all(input);
    std::size_t at = 0;
    const auto url = next_line(request, at);
    const auto etag = next_line(request, at);
    const auto last_modified = next_line(request, at);
    if (!last_modified) return 2;
    const auto answer = download(std::string(*url), PlanValidators{std::string(*etag), std::string(*last_modified)});
    return write_all(output, encode_plan_answer(answer)) ? 0 : 1;
}

}  // namespace tavrolin::app
