#include "host/engine.h"
#include "script/runtime.h"

namespace tr::script {

// Loader hooks; the compiled-script loaders fill them in.
int read_engine_config(Engine& engine) {
  engine.errors.report_fmt(104060, true, std::string_view("trbin\\trcfg.tbn"));
  return -1;
}
int load_scripts(Engine&) { return -1; }

}  // namespace tr::script
