#pragma once
// trcom's side of the compiler link: started by the engine as "system/TRCom/trcom tr", it
// compiles the game the engine names and hands the compiled files over in shared memory
// instead of writing trbin/. Errors are shown (standard error and the error dialog, whose
// Edit button opens the first failing line) and answered with "do not run".

#include <string>

namespace tr::trcom {

/// Runs the link. `program` is the path the engine started trcom with (argv[0]); the
/// game folder is what precedes system/TRCom/trcom in it. Returns the exit status: 0 the
/// game may run, 1 errors in the project, 2 no engine to talk to.
int run_link(const std::string& program);

}  // namespace tr::trcom
