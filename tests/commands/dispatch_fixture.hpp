#pragma once
// A backend with a real runtime, a history file in a fresh temporary directory and an event
// recorder, for calling the dispatcher as a face would.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/commands/commands.hpp"
#include "app/lib/runtime.hpp"
#include "tests/support/async.hpp"
#include "tests/support/recording_sink.hpp"

namespace tavrolin::testing {

class DispatchFixture {
public:
    DispatchFixture() : dir_(make_temp_dir()) { state_.db_path.set((dir_ / "tavrolin.db").string()); }
    ~DispatchFixture() {
        runtime_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    app::AppHandle handle() { return {state_, events_, runtime_}; }

    Result<app::Json> call(std::string name, app::Json args = app::Json::object()) {
        return call_with(dialogs_, std::move(name), std::move(args));
    }

    Result<app::Json> call_with(app::Dialogs& dialogs, std::string name, app::Json args) {
        // Result<Json> has no empty state, so carry it out of the coroutine in an optional.
        auto outcome = run_blocking(runtime_.executor(), wrap(handle(), dialogs, std::move(name), std::move(args)));
        return std::move(*outcome);
    }

    const std::filesystem::path& dir() const { return dir_; }
    app::AppState& state() { return state_; }
    RecordingSink& events() { return events_; }

private:
    static boost::asio::awaitable<std::optional<Result<app::Json>>> wrap(app::AppHandle app, app::Dialogs& dialogs,
                                                                          std::string name, app::Json args) {
        co_return co_await app::dispatch(app, dialogs, std::move(name), std::move(args));
    }

    static std::filesystem::path make_temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-commands-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    std::filesystem::path dir_;
    app::AppState state_;
    RecordingSink events_;
    app::NoDialogs dialogs_;
    app::Runtime runtime_{2};
};

}  // namespace tavrolin::testing
