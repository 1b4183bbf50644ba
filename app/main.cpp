/*
 * Hands the command line to `run` and exits with its status.
 */
#include "app/lib/run.hpp"

int main(int argc, char** argv) { return tavrolin::app::run(argc, argv); }
