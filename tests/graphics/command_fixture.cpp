#include "command_fixture.h"

namespace tr::graphics::test {

CommandRun run_commands(const std::string& main, int frames, const std::map<std::string, std::string>& files,
                        const std::function<void(Engine&)>& inspect, const std::function<void(Engine&)>& after_startup) {
  std::map<std::string, std::string> all = files;
  all["main.trs"] = ":label SYSTEM_START\n" + main + ":label idle\n:WAIT frames=1\n:goto idle\n";
  tr::test::GameOptions options;
  options.config = "caption = test\nwidth = 128\nheight = 64\ndebug = off\n";
  options.frames = frames;
  options.inspect = inspect;
  options.after_startup = after_startup;
  return tr::test::run_game(all, options);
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
