#include "script/runtime.h"

#include "host/engine.h"

namespace tr::script {

// Start-up and frame hooks; the script runtime fills them in.
std::unique_ptr<Runtime> create_runtime(Engine&) { return std::make_unique<Runtime>(); }
void install_tables(Engine&) {}
void create_task_tree(Engine&) {}
int start_system_task(Engine&, int) { return -1; }
int run_pass(Engine&) { return 0; }
void shutdown_runtime(Engine&) {}

}  // namespace tr::script
