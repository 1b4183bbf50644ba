/*
 * Gets the text of a mesh plan from a local file or a URL, and keeps a copy of it on disk.
 * fetch_plan picks the route: a path is read directly, while a URL goes through fetch_url to
 * ask_fetcher, which runs a separate process, sends the request on its standard input and reads
 * the answer from its standard output. Failures travel back as Result errors, and each layer adds
 * its own context to the message. The caller owns the validators; they change only when a 200
 * brings a new plan.
 */
#include "app/monitoring/mesh_source.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/monitoring/plan_download.hpp"

namespace tavrolin::app {
namespace {

std::string os_error(int number) { return std::system_category().message(number); }

// Reads chunk by chunk and checks the size after each one, so an oversized or endless file is
// given up at most one buffer past MAX_PLAN_BYTES. An empty file gives an empty string, not an
// error.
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
        // A short read means either the end or an error; ferror below tells them apart.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) return fail(fmt::format("Cannot read {} {}: {}", what, path.string(), os_error(errno)));
    return text;
}

// The fetcher has its own 30 s limit; it is cut off only should it hang beyond that.
constexpr int FETCHER_DEADLINE_MS = 45'000;
// A whole plan and the answer's few lines: anything longer is not an answer.
constexpr std::size_t MAX_ANSWER_BYTES = MAX_PLAN_BYTES + 64 * 1024;

// Sole owner of a descriptor, where -1 stands for none. With copying deleted and no move declared,
// it stays where it was built, and a second reset does nothing.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

// The pipe lives on the heap because its ends can be neither copied nor moved. write_flags
// replaces the status flags of the write end alone; 0 leaves it blocking.
Result<std::unique_ptr<Pipe>> open_pipe(int write_flags) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error(errno));
    auto pipe = std::unique_ptr<Pipe>(new Pipe{OwnedFd(ends[0]), OwnedFd(ends[1])});
    if (write_flags && ::fcntl(ends[1], F_SETFL, write_flags) != 0) return fail(os_error(errno));
    return pipe;
}

// The fetcher's answer, read until it ends, it grows too long or its time is up (then it is ended).
Result<std::string> read_answer(int fd, pid_t child) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FETCHER_DEADLINE_MS);
    char buffer[16384];
    for (;;) {
        // The time left is worked out again on each turn, so signals and small pieces of answer
        // cannot stretch the deadline. Once it is used up, poll is skipped and its result taken as
        // 0, the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            ::kill(child, SIGKILL);
            return fail(fmt::format("no answer within {} s", FETCHER_DEADLINE_MS / 1000));
        }
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read error counts as the end too: the caller's decoding decides whether the text so
        // far is an answer.
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > MAX_ANSWER_BYTES) {
            ::kill(child, SIGKILL);
            return fail(fmt::format("larger than {} bytes", MAX_PLAN_BYTES));
        }
    }
}

// Waits again when a signal interrupts it. Without this wait the ended child would stay a zombie.
int reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One fetch in a process of its own (see plan_download.hpp): the request is in its pipe before the
// fetcher starts, so writing it never waits for the fetcher nor meets a closed pipe.
Result<PlanAnswer> ask_fetcher(const std::filesystem::path& fetcher, const std::string& url,
                               const PlanValidators& validators) {
    auto request = open_pipe(O_NONBLOCK);
    if (!request) return fail(request.error());
    auto answer = open_pipe(0);
    if (!answer) return fail(answer.error());
    const auto text = encode_plan_request(url, validators);
    // The pipe is non-blocking and nobody reads it yet, so a request beyond its capacity gives a
    // short count or an error here instead of blocking forever.
    if (::write((*request)->write.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return fail("the URL is too long");
    (*request)->write.reset();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the fetcher keeps these two ends while the
    // originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, (*request)->read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, (*answer)->write.get(), STDOUT_FILENO);
    // Nothing else of serve's (its listening sockets, the history) goes along.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::string program = fetcher.string();
    std::string command = PLAN_FETCH_COMMAND;
    char* const arguments[] = {program.data(), command.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number and need not set errno.
    if (spawned != 0) return fail(fmt::format("cannot start {}: {}", program, os_error(spawned)));
    (*request)->read.reset();
    (*answer)->write.reset();

    // This process must have closed its own write end of the answer by now, or the read would not
    // see the end when the fetcher exits.
    auto got = read_answer((*answer)->read.get(), child);
    // Reaped before the result is looked at, so a fetcher killed for lateness or length is
    // collected as well.
    const int status = reap(child);
    if (!got) return fail(got.error());
    auto decoded = decode_plan_answer(*got);
    if (!decoded) return fail(fmt::format("the fetching process failed (exit status {})", WEXITSTATUS(status)));
    return std::move(*decoded);
}

Result<FetchedPlan> fetch_url(const std::string& url, PlanValidators& validators, const std::filesystem::path& fetcher) {
    const auto cannot = [&](std::string_view why) {
        return fail(fmt::format("Cannot fetch the mesh plan {}: {}", url, why));
    };
    if (url.find_first_of("\r\n") != std::string::npos) return cannot("the URL holds a line break");
    auto answer = ask_fetcher(fetcher, url, validators);
    if (!answer) return cannot(answer.error());
    if (!answer->error.empty()) return cannot(answer->error);
    // A 304 has no plan text and leaves the validators as they were, still matching the plan
    // fetched earlier.
    if (answer->status == 304) return FetchedPlan{true, {}};
    if (answer->status != 200) return cannot(fmt::format("HTTP {}", answer->status));
    validators = std::move(answer->validators);
    return FetchedPlan{false, std::move(answer->body)};
}

}  // namespace

bool is_plan_url(const std::string& where) { return where.starts_with("http://") || where.starts_with("https://"); }

Result<FetchedPlan> fetch_plan(const std::string& where, PlanValidators& validators,
                               const std::filesystem::path& fetcher) {
    if (is_plan_url(where)) return fetch_url(where, validators, fetcher);
    auto text = read_file(where, "the mesh plan");
    if (!text) return fail(text.error());
    return FetchedPlan{false, std::move(*text)};
}

// Writes to a sibling file and renames it over the old copy, so a failed write leaves the previous
// plan in place. The inner block closes the file before the rename.
Result<void> keep_plan(const std::filesystem::path& path, const std::string& text) {
    auto partial = path;
    partial += ".partial";
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(partial.c_str(), "wb"), std::fclose);
        // fwrite may only fill the buffer; the flush makes a full disk show up here, before the
        // old copy is replaced.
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
