/*
 * Parses the engine options, then runs the engine or returns their exit code.
 */
#include "host/engine.h"

int main(int argc, char** argv) {
  tr::EngineOptions options;
  int exit_code = 0;
  if (!tr::parse_options(argc, argv, options, exit_code)) return exit_code;
  return tr::run_engine(std::move(options));
}
