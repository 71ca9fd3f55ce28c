#include "tests/script/run_fixture.h"

namespace tr::test {

ScriptRun run_script(const std::string& main, int frames, const std::map<std::string, std::string>& extra,
                     const std::function<void(Engine&, int)>& each_frame,
                     const std::function<void(Engine&)>& inspect,
                     const std::function<void(Engine&)>& after_startup) {
  std::map<std::string, std::string> files = extra;
  files["main.trs"] = ":label SYSTEM_START\n" + main;
  GameOptions options;
  options.frames = frames;
  options.each_frame = each_frame;
  options.inspect = inspect;
  options.after_startup = after_startup;
  return run_game(files, options);
}

}  // namespace tr::test
