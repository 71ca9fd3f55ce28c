#pragma once
// A headless engine with the desktop, the graphics state and a bare runtime record (no
// script body runs): the main window is made and shown, its first events handled, and
// the fake clock runs from 100000 ms.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "graphics/graphics.h"
#include "host/engine.h"
#include "platform/headless/headless.h"
#include "script/runtime.h"

namespace tr::test {

class HeadlessDesktop : public ::testing::Test {
 protected:
  void TearDown() override {
    if (engine) engine->shutdown();
    platform::set_fake_clock(false);
  }

  // `program` names the engine's program file (its folder holds nothing the tests need).
  void build(const char* program, int w, int h, int scale_mode, bool start_fullscreen = false) {
    platform::set_fake_clock(true, 100000);
    EngineOptions o;
    o.headless = true;
    o.program = program;
    engine = std::make_unique<Engine>(o);
    hb = new platform::HeadlessBackend;
    hb->set_message_output(nullptr);
    engine->backend.reset(hb);
    engine->errors.backend = hb;
    engine->settings.start_fullscreen = start_fullscreen ? 1 : 0;
    engine->settings.scale_mode = static_cast<std::uint8_t>(scale_mode);
    engine->script = std::make_unique<script::Runtime>(*engine);
    engine->script->config.caption = "Test";
    engine->graphics = graphics::create_graphics(*engine);
    engine->desktop = desktop::create_desktop(*engine);
    ASSERT_EQ(desktop::create_screens(*engine), 0);
    ASSERT_EQ(desktop::create_main_window(*engine, w, h), 0);
    engine->graphics->create_tree(w, h);
    desktop::install_desktop_hooks(*engine);
    script::install_commands(*engine, desktop::command_bindings());
    desktop::init_frame_timing(*engine);
    desktop::apply_initial_display_mode(*engine);
    drain();
  }

  // The window procedure's share of a main-loop turn: every queued event handled.
  void drain() {
    platform::Event e;
    while (hb->poll_event(e)) desktop::handle_event(*engine, e);
  }

  desktop::Desktop& d() { return *engine->desktop; }
  const desktop::KeyTable& keys() { return d().input.keys; }

  std::unique_ptr<Engine> engine;
  platform::HeadlessBackend* hb = nullptr;
};

}  // namespace tr::test
