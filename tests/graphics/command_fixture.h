#pragma once
// Runs a script compiled by trcom on the headless engine, in-process, with extra files in
// the game folder, and lets the test look at the layer tree afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/engine.h"
#include "tests/support/run_game.h"

namespace tr::graphics::test {

using CommandRun = tr::test::GameRun;

/// Compiles `main` (after ":label SYSTEM_START") and runs `frames` frame steps; `inspect`
/// sees the engine before shutdown, `after_startup` before the first frame step. The main
/// window is 128 x 64.
CommandRun run_commands(const std::string& main, int frames = 2,
                        const std::map<std::string, std::string>& files = {},
                        const std::function<void(Engine&)>& inspect = {},
                        const std::function<void(Engine&)>& after_startup = {});

/// A 24-bit BMP file of w x h pixels; `rgb(x, y)` gives 0xRRGGBB.
std::string bmp24(int w, int h, const std::function<std::uint32_t(int, int)>& rgb);

}  // namespace tr::graphics::test
