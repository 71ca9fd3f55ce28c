/*
 * Test helpers: one wraps a script in a start label and an endless one-frame idle loop, then runs
 * it on a 128 x 64 game; the other builds a 24-bit BMP as a byte string.
 */
#include "command_fixture.h"

#include "tests/support/image_builders.h"

namespace tr::graphics::test {

CommandRun run_commands(const std::string& main, int frames, const std::map<std::string, std::string>& files,
                        const std::function<void(Engine&)>& inspect, const std::function<void(Engine&)>& after_startup) {
  std::map<std::string, std::string> all = files;
  // The script never runs off its end, so the game keeps stepping for every requested frame.
  all["main.trs"] = ":label SYSTEM_START\n" + main + ":label idle\n:WAIT frames=1\n:goto idle\n";
  tr::test::GameOptions options;
  options.config = "caption = test\nwidth = 128\nheight = 64\ndebug = off\n";
  options.frames = frames;
  options.inspect = inspect;
  options.after_startup = after_startup;
  return tr::test::run_game(all, options);
}

std::string bmp24(int w, int h, const std::function<std::uint32_t(int, int)>& rgb) {
  BmpSpec spec;
  spec.width = w;
  spec.height = h;
  spec.bits = 24;
  spec.pixel = rgb;
  const Bytes b = make_bmp(spec);
  // Returned as a string so it can sit in the game's file map.
  return std::string(b.begin(), b.end());
}

}  // namespace tr::graphics::test
