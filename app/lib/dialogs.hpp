#pragma once
// The native dialogs a face can show: the desktop window implements them with GTK, the browser
// face cannot open a dialog in someone else's browser and says so. Every call answers once,
// through its callback, from any thread; none blocks the caller.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tavrolin::app {

struct SaveFileRequest {
    std::string filter_name;                 // e.g. "CSV files"
    std::vector<std::string> patterns;       // e.g. "*.csv"
    std::string proposed_name;               // e.g. "tavrolin-results.csv"
};

// The chosen path, nothing when the user cancelled, or why no dialog could be shown.
using SaveFileAnswer = Result<std::optional<std::string>>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void save_file(SaveFileRequest request, std::function<void(SaveFileAnswer)> done) = 0;
    virtual void confirm(std::string message, std::function<void(bool)> done) = 0;
    virtual void message(std::string message, std::function<void()> done) = 0;
};

inline constexpr const char* NO_SAVE_DIALOG_ERROR =
    "Saving to a file needs the desktop window; in the browser the page saves export_csv itself";

// For faces without a window: no save dialog, confirmations declined, messages dropped.
class NoDialogs final : public Dialogs {
public:
    void save_file(SaveFileRequest, std::function<void(SaveFileAnswer)> done) override {
        done(fail(NO_SAVE_DIALOG_ERROR));
    }
    void confirm(std::string, std::function<void(bool)> done) override { done(false); }
    void message(std::string, std::function<void()> done) override { done(); }
};

}  // namespace tavrolin::app
