#include "command_fixture.h"

#include "platform/headless/headless.h"
#include "tests/support/project_fixture.h"

namespace tr::graphics::test {

std::string CommandRun::joined() const {
  std::string out;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k) out += "|";
    out += texts[k];
  }
  return out;
}

CommandRun run_commands(const std::string& main, int frames, const std::map<std::string, std::string>& files,
                        const std::function<void(Engine&)>& inspect) {
  CommandRun run;
  std::map<std::string, std::string> all = files;
  all["main.trs"] = ":label SYSTEM_START\n" + main + ":label idle\n:WAIT frames=1\n:goto idle\n";
  tr::test::TempProject project(all, "caption = test\nwidth = 128\nheight = 64\ndebug = off\n");
  const tr::test::CompileResult c = project.compile();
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
    for (int f = 0; f < frames; ++f) {
      if (engine.frame_step() != 0) break;
    }
  }
  if (inspect) inspect(engine);
  if (auto* hb = dynamic_cast<platform::HeadlessBackend*>(engine.backend.get())) {
    for (const auto& rec : hb->message_log()) {
      if (rec.box.caption_utf8.empty()) run.texts.push_back(rec.box.text_utf8);
    }
  }
  run.last_error = engine.errors.report_count() ? engine.errors.last_number() : 0;
  run.reports = engine.errors.report_count();
  run.quit = engine.host.quit != 0;
  engine.shutdown();
  return run;
}

std::string bmp24(int w, int h, const std::function<std::uint32_t(int, int)>& rgb) {
  const int stride = (w * 3 + 3) & ~3;
  const std::uint32_t data = static_cast<std::uint32_t>(stride * h);
  std::string b;
  auto u16 = [&](std::uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  b += "BM";
  u32(54 + data);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h));
  u16(1);
  u16(24);
  u32(0);
  u32(data);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = h - 1; y >= 0; --y) {  // bottom row first
    std::string row;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = rgb(x, y);
      row.push_back(static_cast<char>(c & 0xFF));
      row.push_back(static_cast<char>((c >> 8) & 0xFF));
      row.push_back(static_cast<char>((c >> 16) & 0xFF));
    }
    row.resize(static_cast<std::size_t>(stride), '\0');
    b += row;
  }
  return b;
}

}  // namespace tr::graphics::test
