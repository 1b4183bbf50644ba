#pragma once

namespace tavrolin::app {

// The program: parses the command line and runs the chosen face. Returns the exit status:
// 0 success, 1 the operation failed, 2 usage error.
int run(int argc, char** argv);

}  // namespace tavrolin::app
