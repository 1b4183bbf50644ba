// The history file under the faults a user's machine produces: a lock held too long by another
// connection, a full disk, and the process killed in the middle of a save. In each case the
// operation may fail, but every row stored before survives and the file stays a sound database.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/history/storage.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using app::TestResult;

TestResult make_result(const std::string& id, std::size_t name_size = 8) {
    TestResult result;
    result.id = id;
    result.timestamp = "2025-06-01T12:00:00+00:00";
    result.remote_name = std::string(name_size, 'n');
    result.remote_ip = "192.168.1.20";
    result.upload_mbps = 941.5;
    result.download_mbps = 936.25;
    result.duration_secs = 10;
    result.parallel_streams = 4;
    return result;
}

std::set<std::string> stored_ids(const std::string& path) {
    auto results = app::get_all_results(path);
    EXPECT_TRUE(results) << results.error();
    std::set<std::string> ids;
    if (results)
        for (const auto& result : *results) ids.insert(result.id);
    return ids;
}

std::string integrity_of(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA integrity_check").getString();
}

// Everything a child process writes to a pipe until it ends.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

// ---- another connection holds a lock past the busy wait --------------------------------------

struct Outcome {
    std::string operation;
    std::string error;  // empty: it succeeded
};

template <class T>
std::string error_of(const Result<T>& result) {
    return result ? "" : result.error();
}

// Runs the four operations at once (so the four busy waits overlap) against a held lock.
std::vector<Outcome> every_operation_under(const std::string& path) {
    auto init = std::async(std::launch::async, [&] { return error_of(app::init_db(path)); });
    auto save = std::async(std::launch::async, [&] { return error_of(app::save_result(path, make_result("late"))); });
    auto read = std::async(std::launch::async, [&] { return error_of(app::get_all_results(path)); });
    auto clear = std::async(std::launch::async, [&] { return error_of(app::clear_all(path)); });
    return {{"init_db", init.get()}, {"save_result", save.get()},
            {"get_all_results", read.get()}, {"clear_all", clear.get()}};
}

TEST(StorageUnderAHeldLock, OperationsFailWithTheEngineErrorAndLoseNothing) {
    struct Case {
        const char* lock;  // what the other connection does and keeps open
        std::vector<Outcome> expected;
    };
    const std::string locked = "database is locked";
    const std::vector<Case> cases{
        // A writer in the middle of its transaction: readers go on, writers wait and give up.
        {"BEGIN IMMEDIATE; INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, "
         "download_mbps, duration_secs) VALUES ('uncommitted', 't', 'n', 'i', 1, 2, 3)",
         {{"init_db", ""}, {"save_result", locked}, {"get_all_results", ""}, {"clear_all", locked}}},
        // A writer committing: nobody gets in.
        {"BEGIN EXCLUSIVE",
         {{"init_db", locked}, {"save_result", locked}, {"get_all_results", locked}, {"clear_all", locked}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        TempDir dir;
        const auto path = (dir.path() / "tavrolin.db").string();
        ASSERT_TRUE(app::init_db(path));
        ASSERT_TRUE(app::save_result(path, make_result("kept")));
        {
            SQLite::Database other(path, SQLite::OPEN_READWRITE);
            other.exec(c.lock);
            const auto outcomes = every_operation_under(path);
            for (std::size_t i = 0; i < outcomes.size(); ++i) {
                EXPECT_EQ(outcomes[i].operation, c.expected[i].operation);
                EXPECT_EQ(outcomes[i].error, c.expected[i].error) << outcomes[i].operation;
            }
        }  // the other connection goes away with its transaction unfinished
        EXPECT_EQ(stored_ids(path), std::set<std::string>{"kept"});
        EXPECT_EQ(integrity_of(path), "ok");
    }
}

// ---- a full disk ------------------------------------------------------------------------------

// In a child process with a mount namespace of its own (nothing is seen outside it): a small
// tmpfs at `disk` holds the database; a filler file takes every free byte, then one more result
// is saved. The child reports the save's error on the pipe and copies what the disk holds to
// `after` for the parent to examine.
[[noreturn]] void save_on_a_full_disk(const fs::path& disk, const fs::path& after, int report) {
    auto say = [report](const std::string& text) { (void)!write(report, text.data(), text.size()); };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tavrolin-full-disk", disk.c_str(), "tmpfs", 0, "size=512k") != 0) {
        say(std::string("skip: cannot mount a small tmpfs here: ") + std::strerror(errno));
        _exit(0);
    }
    const auto path = (disk / "tavrolin.db").string();
    if (!app::init_db(path)) _exit(1);
    for (const char* id : {"one", "two", "three"})
        if (!app::save_result(path, make_result(id))) _exit(1);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    // A big result needs new pages, and there are none.
    const auto saved = app::save_result(path, make_result("four", 64 * 1024));
    say(saved ? "saved" : "error: " + saved.error());
    fs::remove(disk / "filler");
    for (const auto& entry : fs::directory_iterator(disk)) fs::copy(entry.path(), after / entry.path().filename());
    _exit(0);
}

TEST(StorageOnAFullDisk, SaveFailsAndTheFileKeepsEveryEarlierRow) {
    TempDir dir;
    const auto disk = dir.path() / "disk", after = dir.path() / "after";
    fs::create_directory(disk);
    fs::create_directory(after);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        save_on_a_full_disk(disk, after, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    const auto report = read_all(pipe_fds[0]);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed before the disk was full";
    if (report.starts_with("skip: ")) GTEST_SKIP() << report;

    EXPECT_EQ(report, "error: database or disk is full");
    const auto path = (after / "tavrolin.db").string();
    EXPECT_EQ(integrity_of(path), "ok");
    EXPECT_EQ(stored_ids(path), (std::set<std::string>{"one", "two", "three"}));
    // With room again the same file takes the result.
    EXPECT_TRUE(app::save_result(path, make_result("four", 64 * 1024)));
}

// ---- the process killed during a save ---------------------------------------------------------

// Saves results "<round>-0", "<round>-1", ... for ever, writing each id to `report` once its
// save has returned.
[[noreturn]] void save_until_killed(const std::string& path, int round, int report) {
    for (int n = 0;; ++n) {
        const auto id = std::to_string(round) + "-" + std::to_string(n);
        if (!app::save_result(path, make_result(id, 2048))) _exit(1);
        const auto line = id + "\n";
        if (write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    }
}

// Waits until the child has acknowledged `wanted` saves, kills it wherever it is, and returns
// every id it acknowledged up to its death.
std::vector<std::string> kill_after(pid_t child, int fd, std::size_t wanted) {
    std::vector<std::string> acknowledged;
    std::string pending;
    char buffer[512];
    bool killed = false;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, n);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            acknowledged.push_back(pending.substr(0, end));
        if (!killed && acknowledged.size() >= wanted) killed = kill(child, SIGKILL) == 0;
    }
    return acknowledged;
}

TEST(StorageKilledDuringASave, TheFileOpensAndHoldsEveryAcknowledgedRow) {
    TempDir dir;
    const auto path = (dir.path() / "tavrolin.db").string();
    ASSERT_TRUE(app::init_db(path));
    std::mt19937 random(std::random_device{}());
    std::set<std::string> acknowledged;
    // Each round kills a writer at another point of its work; the next round starts on whatever
    // the last one left behind (possibly a journal to roll back).
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            save_until_killed(path, round, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        const auto acked = kill_after(child, pipe_fds[0], std::uniform_int_distribution<std::size_t>(1, 40)(random));
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: a save failed";
        acknowledged.insert(acked.begin(), acked.end());

        const auto stored = stored_ids(path);
        for (const auto& id : acknowledged) EXPECT_TRUE(stored.contains(id)) << id << " was lost";
        // At most the one save under way when the kill came may have landed besides.
        EXPECT_LE(stored.size(), acknowledged.size() + 1);
        acknowledged = stored;
        ASSERT_EQ(integrity_of(path), "ok");
    }
}

}  // namespace
}  // namespace tavrolin::testing
