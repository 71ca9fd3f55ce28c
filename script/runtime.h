#pragma once
// Script runtime: compiled-script tables, the task tree and the run pass. Start-up and
// the frame step call the hooks below.

#include <cstdint>
#include <memory>
#include <string>

#include "script/config.h"
#include "script/program.h"

namespace tr {
class Engine;
}

namespace tr::script {

class Runtime {
 public:
  virtual ~Runtime() = default;
  EngineConfig config;  // trbin\trcfg.tbn
  Program program;      // the other compiled-script tables
};

std::unique_ptr<Runtime> create_runtime(Engine& engine);

/// Installs the expression entry points and the operator tables (once).
void install_tables(Engine& engine);
/// Reads trbin\trcfg.tbn into the runtime's config. 0 ok, -1 stop (already reported).
/// (Implemented with the loaders.)
int read_engine_config(Engine& engine);
/// Creates the task tree: root, the unnamed group and the task "SYSTEM" (not yet started).
void create_task_tree(Engine& engine);
/// Loads every compiled-script table, finds "SYSTEM_START" and starts "SYSTEM" there.
/// 0 ok, -1 failure (already reported). (Implemented with the loaders.)
int load_scripts(Engine& engine);
/// Starts the task "SYSTEM" at a label (index into the label table); used by load_scripts.
int start_system_task(Engine& engine, int label_index);
/// One pass over the task tree; returns 0 (the quit flag tells about failures).
int run_pass(Engine& engine);
/// Releases the script state at shutdown.
void shutdown_runtime(Engine& engine);

}  // namespace tr::script
