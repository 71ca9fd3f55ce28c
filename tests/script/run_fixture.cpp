#include "tests/script/run_fixture.h"

#include "platform/headless/headless.h"
#include "script/runtime.h"

namespace tr::test {

std::string ScriptRun::joined() const {
  std::string out;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k) out += "|";
    out += texts[k];
  }
  return out;
}

ScriptRun run_script(const std::string& main, int frames, const std::map<std::string, std::string>& extra,
                     const std::function<void(Engine&, int)>& each_frame,
                     const std::function<void(Engine&)>& inspect,
                     const std::function<void(Engine&)>& after_startup) {
  ScriptRun run;
  std::map<std::string, std::string> files = extra;
  files["main.trs"] = ":label SYSTEM_START\n" + main;
  TempProject project(files, "caption = test\nwidth = 640\nheight = 480\ndebug = off\n");
  const CompileResult c = project.compile();
  run.compile_output = c.output;
  run.compiled = c.exit_code == 0;
  if (!run.compiled) return run;

  EngineOptions options;
  options.game_dir = project.dir().string();
  options.headless = true;
  options.frames = frames;
  Engine engine(options);
  if (engine.startup() == 0) {
    if (auto* hb = dynamic_cast<platform::HeadlessBackend*>(engine.backend.get())) hb->set_message_output(nullptr);
    if (after_startup) after_startup(engine);
    for (int f = 0; f < frames; ++f) {
      const int r = engine.frame_step();
      if (each_frame) each_frame(engine, f);
      if (r != 0) break;
    }
  }
  if (inspect) inspect(engine);
  if (auto* hb = dynamic_cast<platform::HeadlessBackend*>(engine.backend.get())) {
    for (const auto& rec : hb->message_log()) {
      if (rec.box.caption_utf8.empty()) run.texts.push_back(rec.box.text_utf8);
      else if (rec.box.caption_utf8 == "Tavren Debug Info.") run.errors.push_back(rec.box.text_utf8);
    }
  }
  run.last_error = engine.errors.last_number();
  run.reports = engine.errors.report_count();
  run.quit = engine.host.quit != 0;
  engine.shutdown();
  return run;
}

}  // namespace tr::test
