// The message window: its record and queue, the typing clock, the wait step that the run
// pass calls for a task showing a message, the drawing step that types the queue into the
// text layer, and system variables 122 and 123 (the queued text and its codes).

#include "desktop/message_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "desktop/desktop_internal.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "graphics/text.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/runtime.h"
#include "script/task.h"

namespace tr::desktop {

namespace {

bool is_character(char code) { return code == '1' || code == '2'; }

// A key slot fires only when it lies in the key table; 1023 is never updated, so a key
// set to it never fires, and a number outside the table is treated the same way.
bool advance_pressed(const MessageWindow& w, const KeyTable& keys) {
  for (std::int32_t slot : w.advance_keys)
    if (KeyTable::valid(slot) && keys.counter[static_cast<std::size_t>(slot)] == 1) return true;
  return false;
}

bool skip_held(const MessageWindow& w, const KeyTable& keys) {
  for (std::int32_t slot : w.skip_keys)
    if (KeyTable::valid(slot) && keys.counter[static_cast<std::size_t>(slot)] > 0) return true;
  return false;
}

// Passes a click wait, or (when none is waiting) lets the drawing step type everything
// up to the next click wait without delay.
void release(MessageWindow& w) {
  if (w.click_waiting) {
    w.click_waiting = 0;
    w.restart_clock = 1;
    ++w.code_position;
  } else {
    w.instant = 1;
  }
}

std::string_view character_at(const MessageWindow& w, std::int32_t at, std::int32_t length) {
  return std::string_view(w.text.data() + at, static_cast<std::size_t>(length));
}

// Skips the character positions from the code position up to the next code that is not
// a character: the text reached the bottom of the layer, so what is left of this run of
// text is not shown, while click waits, new lines and page clears still take effect.
void skip_characters(MessageWindow& w) {
  while (w.code_position < w.code_count && is_character(w.codes[static_cast<std::size_t>(w.code_position)])) {
    w.text_position += w.codes[static_cast<std::size_t>(w.code_position)] == '2' ? 2 : 1;
    ++w.code_position;
  }
  w.text_position = std::min(w.text_position, w.text_length);
}

// Draws the character at the code position (its bytes at the text position) with its
// queued attributes at (x, y) and moves x, the text position and the code position on.
void draw_character(Engine& e, MessageWindow& w, graphics::LayerNode* node, std::string_view character) {
  const std::size_t at = static_cast<std::size_t>(w.code_position);
  graphics::TextState& text = graphics::text_state(e);
  const std::int32_t advance = graphics::draw_glyph(
      text, character, w.colour1[at], w.colour2[at], w.style1[at], w.style2[at], text.message.style3, w.size[at],
      w.line_height[at], w.bold[at], text.message.smooth, 0, w.x, w.y, *node->layer);
  w.x += advance;
  w.text_position += static_cast<std::int32_t>(character.size());
  ++w.code_position;
  graphics::mark_changed(node);
}

// The character at the code position: typing clock, line breaking, drawing. False when
// the step ends here (the character is not yet due).
bool type_character(Engine& e, MessageWindow& w, graphics::LayerNode* node) {
  if (typing_due(w) < 0) return false;
  const std::size_t at = static_cast<std::size_t>(w.code_position);
  const std::int32_t length = w.codes[at] == '2' ? 2 : 1;
  if (w.text_position + length > w.text_length) {
    // The codes promise more text than the queue holds (a script rewrote one of them).
    skip_characters(w);
    return true;
  }
  const std::string_view character = character_at(w, w.text_position, length);
  std::string_view next;
  const std::int32_t next_at = w.text_position + length;
  if (w.code_position + 1 < w.code_count && is_character(w.codes[at + 1])) {
    const std::int32_t next_length = w.codes[at + 1] == '2' ? 2 : 1;
    if (next_at + next_length <= w.text_length) next = character_at(w, next_at, next_length);
  }
  graphics::TextState& text = graphics::text_state(e);
  graphics::GlyphMetrics metrics;
  graphics::rasterize_glyph(text, character, w.size[at], w.line_height[at], w.bold[at], text.message.smooth, metrics);
  const graphics::Layer& l = *node->layer;
  const graphics::LineBreak lb = graphics::break_line(l.width, l.height, w.x, w.y, metrics.width, w.line_height[at],
                                                      character, next, w.line_height[at]);
  w.x = lb.x;
  w.y = lb.y;
  switch (lb.action) {
    case graphics::BreakAction::End:
      skip_characters(w);
      return true;
    case graphics::BreakAction::DrawPair:
      draw_character(e, w, node, character);
      if (!next.empty()) draw_character(e, w, node, next);
      return true;
    case graphics::BreakAction::Draw:
    case graphics::BreakAction::DrawHanging:
      draw_character(e, w, node, character);
      return true;
  }
  return true;
}

void page_clear(MessageWindow& w, graphics::LayerNode* node) {
  graphics::Layer& l = *node->layer;
  if (!l.pixels.empty()) std::memset(l.pixels.data.get(), 0, l.pixels.stride() * static_cast<std::size_t>(l.pixels.height));
  w.x = 0;
  w.y = 0;
  graphics::mark_changed(node);
}

}  // namespace

MessageWindow* message_window(Engine& e) {
  Desktop* d = desktop_of(e);
  return d ? d->message.get() : nullptr;
}

void init_message_window(MessageWindow& w) { clear_message_stream(w); }

void clear_message_stream(MessageWindow& w) {
  if (!w.clear_request) return;
  w.clear_request = 0;
  w.text_length = w.code_count = w.text_position = w.code_position = 0;
  w.restart_clock = 1;
  w.text.fill(0);
  w.codes.fill(0);
  w.size.fill(0);
  w.line_height.fill(0);
  w.delay.fill(0);
  w.colour1.fill(0);
  w.colour2.fill(0);
  w.style1.fill(0);
  w.style2.fill(0);
  w.bold.fill(0);
}

int typing_due(MessageWindow& w) {
  if (w.instant || w.text_position <= 0) return 0;
  const std::uint32_t now = platform::tick_ms();
  const std::uint32_t wait =
      static_cast<std::uint32_t>(static_cast<std::int32_t>(w.delay[static_cast<std::size_t>(w.code_position)]));
  if (wait > now - w.clock_base) return -1;
  w.clock_base += wait;
  return 0;
}

void draw_message_step(Engine& e) {
  MessageWindow* wp = message_window(e);
  if (!wp) return;
  MessageWindow& w = *wp;
  graphics::LayerNode* node = w.text_layer;
  if (!node || !node->layer || node->layer->pixels.empty()) {
    // Nothing to draw into (no text layer, or one without pixels): the stream is consumed
    // without drawing, click waits included, so that a task showing a message never waits
    // for ever.
    w.code_position = w.code_count;
    w.text_position = w.text_length;
    w.click_waiting = 0;
    w.instant = 0;
    return;
  }
  while (w.code_position < w.code_count) {
    if (w.restart_clock) {
      w.restart_clock = 0;
      w.clock_base = platform::tick_ms();
    }
    const std::size_t at = static_cast<std::size_t>(w.code_position);
    switch (w.codes[at]) {
      case '1':
      case '2':
        if (!type_character(e, w, node)) return;
        break;
      case 'C':
        w.click_waiting = 1;
        w.instant = 0;
        return;
      case 'E':
        ++w.code_position;
        break;
      case 'P':
      case 'p':
        page_clear(w, node);
        ++w.code_position;
        break;
      case 'R':
      case 'r':
        w.x = 0;
        w.y += w.line_height[at];
        ++w.code_position;
        break;
      default:
        errors_of(e).report_script_fmt(900010, true);
        return;
    }
  }
  w.instant = 0;
}

void message_wait_step(Engine& e, script::ScriptTask& task) {
  MessageWindow* wp = message_window(e);
  if (!wp) {
    task.message_wait = 0;
    return;
  }
  MessageWindow& w = *wp;
  const KeyTable& keys = desktop_of(e)->input.keys;
  if (w.mode != 1) {
    clear_message_stream(w);
    task.message_wait = 0;
    return;
  }
  if (skip_held(w, keys)) release(w);
  draw_message_step(e);
  // The keys are read after drawing: a press in the frame that reaches a click wait
  // passes it at once, and a held skip key passes at most two waits a frame.
  if (w.code_count > 0 && (advance_pressed(w, keys) || skip_held(w, keys))) {
    if (w.click_waiting || w.code_position < w.code_count) release(w);
  }
  if (w.code_position < w.code_count) return;
  if (w.code_position > 0) w.clear_request = 1;
  clear_message_stream(w);
  task.message_wait = 0;
}

// ---- System variables 122 and 123 ----------------------------------------------------------

namespace {

void message_text_get(Engine& e, int number, std::int64_t, std::string& out) {
  const MessageWindow* w = message_window(e);
  if (!w) {
    out.clear();
    return;
  }
  const auto& bytes = number == 122 ? w->text : w->codes;
  out.assign(bytes.data(), ::strnlen(bytes.data(), bytes.size()));
}

// Replaces the queued text or the codes. The array keeps a NUL behind its last byte, so
// at most 8191 bytes are kept; the text length or code count follows, and a position
// beyond the new end is moved back to it.
int message_text_set(Engine& e, int number, std::int64_t, const script::SysValue& value, int) {
  MessageWindow* w = message_window(e);
  if (!w) return 0;
  if (value.kind != 3) {
    errors_of(e).report_script_fmt(101140, true);
    return -1;
  }
  const bool text = number == 122;
  auto& bytes = text ? w->text : w->codes;
  std::int32_t& length = text ? w->text_length : w->code_count;
  std::int32_t& position = text ? w->text_position : w->code_position;
  const std::size_t n = std::min(value.text.size(), bytes.size() - 1);
  std::memcpy(bytes.data(), value.text.data(), n);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), '\0');
  length = static_cast<std::int32_t>(n);
  position = std::min(position, length);
  return 0;
}

}  // namespace

void install_message_hooks(Engine& e) {
  if (script::runtime_of(e)) {
    for (int n : {122, 123}) {
      script::set_sysvar_text_getter(e, n, &message_text_get);
      script::set_sysvar_setter(e, n, &message_text_set);
    }
    script::runtime_of(e)->hooks.message_wait_step = [](Engine& en, script::ScriptTask& t) { message_wait_step(en, t); };
  }
  if (graphics::Graphics* g = graphics::graphics_of(e)) {
    // The text layer is a plain pointer into the layer tree: its deletion leaves the
    // window without a text layer.
    Engine* ep = &e;
    g->node_deleted.push_back([ep](graphics::LayerNode* node) {
      MessageWindow* w = message_window(*ep);
      if (w && w->text_layer == node) w->text_layer = nullptr;
    });
    // A deleted node whose record carries the message-layer flag (the text layer, or a
    // name sharing its record) leaves the window without a text layer.
    g->message_layer_deleted = [ep] {
      if (MessageWindow* w = message_window(*ep)) w->text_layer = nullptr;
    };
  }
}

}  // namespace tr::desktop
