#pragma once
// Runs a game compiled by trcom on the headless engine, in-process, and collects what it
// showed: captionless message boxes (MSGBOX texts) and error dialogs.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/engine.h"

namespace tr::test {

struct GameRun {
  bool compiled = false;
  std::string compile_output;
  std::vector<std::string> texts;   // message boxes without a caption, UTF-8, in order
  std::vector<std::string> errors;  // error dialog texts
  int last_error = 0;               // number of the last report, 0 when none
  int reports = 0;                  // numbered reports made
  bool quit = false;
  std::string joined() const;       // texts joined by "|"
};

struct GameOptions {
  std::string config = "caption = test\nwidth = 640\nheight = 480\ndebug = off\n";  // project.trp
  int frames = 30;                                      // frame steps at most
  std::function<void(Engine&)> after_startup;          // after start-up, before frame 0
  std::function<void(Engine&, int frame)> each_frame;  // after every frame step
  std::function<void(Engine&)> inspect;                // before shutdown
};

/// Compiles the project made of `files` (name -> source text) and runs it.
GameRun run_game(const std::map<std::string, std::string>& files, const GameOptions& options = {});

}  // namespace tr::test
