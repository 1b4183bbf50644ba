/*
 * Makes a uniquely named directory and removes its tree on destruction, ignoring errors.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavrolin::testing {

TempDir::TempDir() {
    // mkdtemp writes the real name over the six X's, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavrolin::testing
