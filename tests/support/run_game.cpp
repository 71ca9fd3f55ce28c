/*
 * Compiles a set of source files into a temporary project and runs the engine headless for a
 * bounded number of frame steps. It calls the test's hooks at fixed points, then sorts the
 * backend's logged message boxes into plain texts and error dialogs before shutdown.
 */
#include "tests/support/run_game.h"

#include "platform/headless/headless.h"
#include "tests/support/project_fixture.h"

namespace tr::test {

// {"a", "b"} gives "a|b". No texts give "".
std::string GameRun::joined() const {
  std::string out;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k) out += "|";
    out += texts[k];
  }
  return out;
}

GameRun run_game(const std::map<std::string, std::string>& files, const GameOptions& options) {
  GameRun run;
  TempProject project(files, options.config);
  const CompileResult c = project.compile();
  run.compile_output = c.output;
  run.compiled = c.exit_code == 0;
  // When compilation fails, only compiled and compile_output are filled in, and the engine is
  // never built.
  if (!run.compiled) return run;

  EngineOptions engine_options;
  engine_options.game_dir = project.dir().string();
  engine_options.headless = true;
  engine_options.frames = options.frames;
  engine_options.no_pacing = true;  // frames do not wait for real time
  Engine engine(engine_options);
  // Null when the backend is not headless; then no messages are collected.
  auto hb = [&] { return dynamic_cast<platform::HeadlessBackend*>(engine.backend.get()); };
  if (engine.startup() == 0) {
    if (hb()) hb()->set_message_output(nullptr);
    if (options.after_startup) options.after_startup(engine);
    for (int f = 0; f < options.frames; ++f) {
      const int r = engine.frame_step();
      // Runs even for the step that returned non-zero, and only then does the loop stop.
      if (options.each_frame) options.each_frame(engine, f);
      if (r != 0) break;
    }
  }
  // Runs even when startup failed, before the message log is read and before shutdown.
  if (options.inspect) options.inspect(engine);
  if (hb()) {
    for (const auto& rec : hb()->message_log()) {
      // Boxes whose caption is neither empty nor the error caption are dropped.
      if (rec.box.caption_utf8.empty()) run.texts.push_back(rec.box.text_utf8);
      else if (rec.box.caption_utf8 == engine.errors.caption) run.errors.push_back(rec.box.text_utf8);
    }
  }
  run.last_error = engine.errors.report_count() ? engine.errors.last_number() : 0;
  run.reports = engine.errors.report_count();
  run.quit = engine.host.quit != 0;
  engine.shutdown();
  return run;
}

}  // namespace tr::test
