#pragma once
// Runs a script compiled by trcom on the headless engine, in-process, and collects what
// it showed: MSGBOX texts (boxes without a caption) and error dialogs.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "tests/support/project_fixture.h"
#include "tests/support/run_game.h"

namespace tr::test {

using ScriptRun = GameRun;

/// Compiles `main` (the text after ":label SYSTEM_START\n") with any extra files and runs
/// up to `frames` frame steps. `each_frame` runs after every frame step (e.g. to move the
/// fake clock); `inspect` sees the engine before shutdown; `after_startup` sees it after
/// start-up, before the first frame step.
ScriptRun run_script(const std::string& main, int frames = 30,
                     const std::map<std::string, std::string>& extra = {},
                     const std::function<void(Engine&, int)>& each_frame = {},
                     const std::function<void(Engine&)>& inspect = {},
                     const std::function<void(Engine&)>& after_startup = {});

/// Order key of the task at `path` (from the task root), -99 when there is none.
std::int64_t task_order_key(Engine& engine, const char* path);

}  // namespace tr::test
