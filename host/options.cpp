/*
 * Reads the engine's own options off the front of the command line into EngineOptions. It stops at
 * the first argument that is not one of them, or just after "--", and everything from there on
 * becomes the game's arguments. --help and --version print and return false with exit code 0. A
 * missing value, a malformed --frames or an unknown "--" option prints to standard error and
 * returns false with exit code 2, the bad-option status. A repeated option replaces the earlier
 * value, except --input-text, which appends; --debug-log takes effect at once rather than being
 * stored.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/version.h"
#include "host/engine.h"
#include "platform/files.h"

namespace tr {

namespace {

constexpr const char* kUsage =
    "Usage: engine [options] [game arguments...]\n"
    "\n"
    "Runs the game in the program's folder, or in the folder given with --game.\n"
    "\n"
    "Options (taken before the game's own arguments):\n"
    "  --game DIR         run the game in DIR (compiled scripts in DIR/trbin or packs)\n"
    "  --headless         run without a display, sound playing silently (picked by itself\n"
    "                     when no display is available)\n"
    "  --frames N         run N frame steps, then quit as if the window was closed\n"
    "  --no-pacing        do not wait for real frame times: the engine's clock moves by\n"
    "                     exactly one frame length per frame (tests, batch rendering)\n"
    "  --screenshot FILE  at the end of the run, write the last presented frame as PNG\n"
    "  --debug-log FILE   write the debug log to FILE as well ('-': standard error only)\n"
    "  --input FILE       headless: replay the input timeline in FILE\n"
    "  --answers LIST     headless: answer message boxes with these button numbers\n"
    "                     (comma-separated, 0 = first button; default 0)\n"
    "  --input-text TEXT  headless: type TEXT into the next input dialog (repeatable;\n"
    "                     a dialog without one keeps its initial text)\n"
    "  --audio-out FILE   headless: write what the audio device plays to FILE (16-bit\n"
    "                     stereo PCM WAV at the device rate)\n"
    "  --no-audio-device  headless: run as on a machine without an audio device\n"
    "  --help             show this text\n"
    "  --version          show the engine version\n"
    "\n"
    "Game arguments: \"/trcfg\" starts the settings program; \"/info\" shows the licence\n"
    "notices of the libraries the engine uses.\n";

}  // namespace

bool parse_options(int argc, char** argv, EngineOptions& out, int& exit_code) {
  out.program = argc > 0 ? argv[0] : "engine";
  exit_code = 0;
  int i = 1;
  // Moves i onto the option's value and returns it; when the option is the last argument (for
  // example argv {prog, "--game"}, i = 1, argc = 2) it prints, sets the bad-option code and
  // returns null, which every caller turns into a false return.
  auto value = [&](const char* option) -> const char* {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "engine: %s needs a value (see --help)\n", option);
      exit_code = 2;
      return nullptr;
    }
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    // Returning false with exit_code still 0 makes main exit normally without running the game.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    }
    if (a == "--version") {
      std::printf("engine %s\n", kProductVersion);
      return false;
    }
    if (a == "--headless") {
      out.headless = true;
    } else if (a == "--no-pacing") {
      out.no_pacing = true;
    } else if (a == "--game") {
      const char* v = value("--game");
      if (!v) return false;
      out.game_dir = v;
    } else if (a == "--frames") {
      const char* v = value("--frames");
      if (!v) return false;
      char* end = nullptr;
      long long n = std::strtoll(v, &end, 10);
      // Accepts only a whole non-negative decimal: "" fails the first test, "12x" leaves end on
      // 'x', and "-1" is caught by n < 0, so the -1 "no limit" default cannot be given here.
      if (!*v || *end || n < 0) {
        std::fprintf(stderr, "engine: --frames wants a whole number of frames, not \"%s\"\n", v);
        exit_code = 2;
        return false;
      }
      out.frames = n;
    } else if (a == "--debug-log") {
      const char* v = value("--debug-log");
      if (!v) return false;
      // Standard error always has the log (unless TR_QUIET); a file gets a copy.
      devsupport::set_debug_log_file(std::string(v) == "-" ? std::string() : std::string(v));
    } else if (a == "--screenshot") {
      const char* v = value("--screenshot");
      if (!v) return false;
      out.screenshot = v;
    } else if (a == "--input") {
      const char* v = value("--input");
      if (!v) return false;
      out.input_script = v;
    } else if (a == "--answers") {
      const char* v = value("--answers");
      if (!v) return false;
      out.answers = v;
    } else if (a == "--input-text") {
      const char* v = value("--input-text");
      if (!v) return false;
      out.input_texts.push_back(v);
    } else if (a == "--audio-out") {
      const char* v = value("--audio-out");
      if (!v) return false;
      out.audio_out = v;
    } else if (a == "--no-audio-device") {
      out.no_audio_device = true;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::fprintf(stderr, "engine: unknown option %s (see --help)\n", a.c_str());
      exit_code = 2;
      return false;
    } else {
      break;  // the game's own arguments start here
    }
  }
  // The argument that stopped the loop is the first one kept, so the game arguments keep their
  // order.
  for (; i < argc; ++i) out.args.emplace_back(argv[i]);
  // The engine runs in the game folder; files named on the command line are relative to
  // where it was started.
  for (std::string* path : {&out.screenshot, &out.input_script, &out.audio_out}) {
    // Resolved against the starting folder here, before the engine moves to the game folder; empty
    // means the option was not given and stays empty.
    if (!path->empty()) *path = platform::absolute_path(*path);
  }
  return true;
}

}  // namespace tr
