// One test at a time per user, seen inside one process (two pages of the browser face, say): a
// second test on the same history is refused at once, and the lock goes with the test however it
// ends. The lock file itself: where it lies, what it answers, and that children do not inherit it.

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "app/lib/runtime.hpp"
#include "app/history/storage.hpp"
#include "app/client/test_lock.hpp"
#include "app/client/test_run.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/support/recording_sink.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One face of the program: its own state and event listener, the history shared through the path.
struct Face {
    // Two faces given the same path share neither state nor event list, so when one refuses
    // because of the other, it learned of it through that path.
    explicit Face(const std::string& db_path) { state.db_path.set(db_path); }
    app::AppState state;
    RecordingSink events;
};

using TestAnswer = std::future<std::optional<Result<app::TestResult>>>;

// Returns at once with a future, so a test can start a second run or watch events before it
// collects the first. The run emits into the face's own sink, so the face must outlive it.
TestAnswer start_test(app::Runtime& runtime, Face& face, app::TestRequest request) {
    app::AppHandle handle{face.state, face.events, runtime};
    // Carried in an optional: a spawned coroutine's value must be default-constructible.
    auto wrapped = [](app::AppHandle app, app::TestRequest request)
        -> boost::asio::awaitable<std::optional<Result<app::TestResult>>> {
        // The lambda object is gone once start_test returns, while its coroutine may still be
        // running. It therefore captures nothing and takes all it needs as parameters, which live
        // in the coroutine's frame.
        co_return co_await app::run_test(app, std::move(request));
    };
    return boost::asio::co_spawn(runtime.executor(), wrapped(handle, std::move(request)), boost::asio::use_future);
}

class OneTestAtATime : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the directory is removed only after the server and the
    // runtime whose work writes into it are gone.
    TempDir dir;
    std::string db_path = (dir.path() / "tavrolin.db").string();
    app::Runtime runtime{2};
    LoopbackServer server;

    void SetUp() override { ASSERT_TRUE(app::init_db(db_path)); }

    TestAnswer start(Face& face, std::uint64_t duration_secs) {
        return start_test(runtime, face, {"127.0.0.1", server.port(), "Loopback peer", duration_secs, 1});
    }

    // A failed read marks the test as failed and gives an empty list, so the caller's comparison
    // still runs instead of dereferencing an error.
    std::vector<app::TestResult> stored() const {
        auto results = app::get_all_results(db_path);
        EXPECT_TRUE(results) << results.error();
        return results ? *results : std::vector<app::TestResult>{};
    }
};

TEST_F(OneTestAtATime, TwoTestsStartedTogetherOneRunsTheOtherIsRefusedBeforeAnyPhase) {
    Face first(db_path), second(db_path);
    auto one = start(first, 1);
    auto two = start(second, 1);
    // The star takes off the optional that start_test added; a is then the plain Result.
    auto a = *one.get();
    auto b = *two.get();

    // Either run may get the lock first, so the test only requires that the two outcomes differ
    // and sorts out afterwards which was which.
    ASSERT_NE(bool(a), bool(b)) << "exactly one of the two runs";
    // Both branches tie references in the order ran, refused, ran's face, refused's face. If b
    // won, the tuple is (b, a, second, first), and the checks below need no second version.
    const auto& [ran, refused, ran_face, refused_face] =
        a ? std::tie(a, b, first, second) : std::tie(b, a, second, first);
    EXPECT_EQ(refused.error(), app::TEST_ALREADY_RUNNING);
    EXPECT_TRUE(refused_face.events.events().empty());
    EXPECT_EQ(ran_face.events.events_named(app::EVENT_TEST_PHASE).size(), 3u);
    EXPECT_EQ(stored(), std::vector<app::TestResult>{*ran});

    // The lock went with the finished test: the next one runs.
    auto again = *start(second, 1).get();
    ASSERT_TRUE(again) << again.error();
    // One row from the pair and one from this run; the refused test left none.
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(OneTestAtATime, ATestStartedWhileAnotherRunsIsRefusedAndTheFirstGoesOnUntouched) {
    Face running(db_path), latecomer(db_path);
    auto first = start(running, 2);
    // The upload event proves that the first run already holds the lock, so the latecomer really
    // is second. Two seconds per direction keep the first run busy while the other is refused.
    ASSERT_TRUE(running.events.wait_for(app::EVENT_TEST_PHASE, "upload", 30s));

    auto refused = *start(latecomer, 1).get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), app::TEST_ALREADY_RUNNING);
    EXPECT_TRUE(latecomer.events.events().empty());

    auto finished = *first.get();
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(stored(), std::vector<app::TestResult>{*finished});
}

TEST_F(OneTestAtATime, ABadDurationIsRefusedBeforeTheLockIsEvenAsked) {
    // The test holds the lock itself, so a run that asked for it before checking the duration
    // would answer TEST_ALREADY_RUNNING instead of the duration message.
    auto held = app::take_test_lock(db_path);
    ASSERT_TRUE(held);
    Face face(db_path);
    // Zero lies just below the range, 86401 just above it, and the largest 64-bit value would wrap
    // to a small number if anything were added before the check.
    for (std::uint64_t duration : {std::uint64_t{0}, app::MAX_TEST_DURATION_SECS + 1, ~std::uint64_t{0}}) {
        auto answer = *start(face, duration).get();
        ASSERT_FALSE(answer) << duration;
        EXPECT_EQ(answer.error(), "Duration must be between 1 and 86400 seconds") << duration;
    }
    EXPECT_TRUE(face.events.events().empty());
}

TEST(TestLock, TheLockFileSitsBesideTheHistoryAndEachTakeIsItsOwn) {
    TempDir dir;
    const auto db_path = (dir.path() / "tavrolin.db").string();
    EXPECT_EQ(app::test_lock_path(db_path), (dir.path() / "tavrolin.test.lock").string());
    {
        auto first = app::take_test_lock(db_path);
        ASSERT_TRUE(first) << first.error();
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "tavrolin.test.lock"));
        // The second take comes from the same process and must still fail. Classic fcntl record
        // locks belong to the process and would be granted here, so they could not replace this
        // lock.
        auto second = app::take_test_lock(db_path);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "Another test is already running");
        // Another history in another directory has a lock of its own.
        fs::create_directory(dir.path() / "other");
        // The lock taken here is a temporary and is released at the end of the statement.
        EXPECT_TRUE(app::take_test_lock((dir.path() / "other" / "tavrolin.db").string()));
    }
    EXPECT_TRUE(app::take_test_lock(db_path)) << "released with its holder";
}

TEST(TestLock, AMissingDirectoryIsAnErrorThatNamesTheFile) {
    TempDir dir;
    // The directory "gone" is not created, which also shows that taking the lock does not create
    // it.
    const auto lock_path = dir.path() / "gone" / "tavrolin.test.lock";
    auto lock = app::take_test_lock((dir.path() / "gone" / "tavrolin.db").string());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), "Cannot open the test lock file " + lock_path.string() + ": No such file or directory");
}

TEST(TestLock, IsNotInheritedByChildProcesses) {
    TempDir dir;
    // The links under /proc/self/fd hold resolved paths, so the directory is resolved as well; a
    // temporary folder reached through a symbolic link would otherwise never match.
    const auto lock_path = fs::canonical(dir.path()) / "tavrolin.test.lock";
    auto lock = app::take_test_lock((dir.path() / "tavrolin.db").string());
    ASSERT_TRUE(lock);
    std::vector<int> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // The listing includes the iterator's own descriptor and other kinds of file; a link that
        // cannot be read gives an empty path and is passed over instead of throwing.
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec) == lock_path) descriptors.push_back(std::stoi(entry.path().filename()));
    }
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_TRUE(fcntl(descriptors.front(), F_GETFD) & FD_CLOEXEC);
}

}  // namespace
}  // namespace tavrolin::testing
