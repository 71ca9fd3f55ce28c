/*
 * Runs a script test through run_game: run_script puts the SYSTEM_START label ahead of the main
 * text, adds the extra files and hands the frame count and the three hooks to run_game, while
 * task_order_key looks up a task node by path.
 */
#include "tests/script/run_fixture.h"

#include "core/named_tree.h"
#include "script/runtime.h"

namespace tr::test {

ScriptRun run_script(const std::string& main, int frames, const std::map<std::string, std::string>& extra,
                     const std::function<void(Engine&, int)>& each_frame,
                     const std::function<void(Engine&)>& inspect,
                     const std::function<void(Engine&)>& after_startup) {
  std::map<std::string, std::string> files = extra;
  // Any main.trs in extra is overwritten, so the entry file always starts at the label the engine
  // begins with.
  files["main.trs"] = ":label SYSTEM_START\n" + main;
  GameOptions options;
  options.frames = frames;
  options.each_frame = each_frame;
  options.inspect = inspect;
  options.after_startup = after_startup;
  return run_game(files, options);
}

std::int64_t task_order_key(Engine& engine, const char* path) {
  NamedNode* n = find_path(engine.script->root.get(), path, FindKind::Leaf);
  // The value -99 marks a task that is missing; a test cannot tell it from a real key of -99.
  return n ? n->order_key : -99;
}

}  // namespace tr::test
