// The script runtime as the engine sees it: the one file of script/ that sees the engine
// object. The rest of the runtime reaches its own state and the few shared services it
// needs through these accessors (script/runtime.h). The instruction loop and the bound
// handlers call runtime_of once per instruction and keep the quit flag's reference for
// the whole loop.

#include "host/engine.h"
#include "script/runtime.h"

namespace tr::script {

Runtime* runtime_of(Engine& engine) { return engine.script.get(); }
const Runtime* runtime_of(const Engine& engine) { return engine.script.get(); }
devsupport::ErrorReporter& errors_of(Engine& engine) { return engine.errors; }
platform::Backend* backend_of(Engine& engine) { return engine.backend.get(); }
savedata::Settings& settings_of(Engine& engine) { return engine.settings; }
storage::Storage* storage_of(Engine& engine) { return engine.storage.get(); }
Mt19937& random_of(Engine& engine) { return engine.rng; }

std::atomic<std::uint8_t>& quit_flag(Engine& engine) { return engine.host.quit; }
bool main_loop_running(const Engine& engine) { return engine.host.running != 0; }
std::uint64_t frame_count(const Engine& engine) { return engine.host.tick; }
std::uint64_t pass_count(const Engine& engine) { return engine.host.pass; }
void request_another_pass(Engine& engine) { engine.host.rerun = 1; }
void request_relaunch(Engine& engine, bool on) { engine.host.relaunch = on ? 1 : 0; }
bool read_only_media(const Engine& engine) { return engine.host.read_only_media != 0; }
std::array<std::uint32_t, 4>& start_stamps(Engine& engine) { return engine.host.start_stamps; }
const std::array<std::string, 9>& argument_slots(const Engine& engine) { return engine.host.args; }
const std::string& program_folder(const Engine& engine) { return engine.host.program_folder; }
const std::string& game_folder_option(const Engine& engine) { return engine.options.game_dir; }
std::array<std::uint8_t, 128>& warning_switches(Engine& engine) { return engine.host.warning_switches; }

}  // namespace tr::script
