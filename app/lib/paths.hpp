#pragma once
// Where the program keeps its files on Linux.

#include <filesystem>

#include "core/result.hpp"

namespace tavrolin::app {

// Reverse-domain name of the application: names its data directory, desktop entry and icon.
inline constexpr const char* APP_IDENTIFIER = "net.tavrolin.Tavrolin";
inline constexpr const char* DATABASE_FILE_NAME = "tavrolin.db";

// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share.
Result<std::filesystem::path> user_data_dir();

// <user data dir>/<APP_IDENTIFIER>; not created here.
Result<std::filesystem::path> app_data_dir();

// Creates the application data directory with its parents and answers the database path text,
// with bytes that are not UTF-8 replaced. Errors carry the fatal start-up prefixes.
Result<std::string> prepare_database_path();

}  // namespace tavrolin::app
