#pragma once
// The message window: the one record that queues message text for typing, the typing
// clock, the clear of the queue, the per-frame wait step of a task that shows a message,
// the drawing step that types the queue into the text layer, and the message commands
// MSGEND, MSGSET, MSGINFO, MSGTEXT and MSGVALUE.
//
// The queue is a byte string of Shift-JIS text plus one code per stream position:
//   '1' a one-byte character     '2' a two-byte character
//   'C' wait for a click         'E' end of a message (draws nothing)
//   'P' 'p' page clear           'R' 'r' new line
// A character position keeps the attributes it was queued with; the current attributes
// (size, line height, colours, style bytes, bold, smooth) are graphics' message
// attributes, which TEXTSTYLE writes for style slot 0.

#include <array>
#include <cstdint>
#include <span>

#include "script/commands.h"

namespace tr {
class Engine;
}
namespace tr::graphics {
struct LayerNode;
}
namespace tr::script {
struct ScriptTask;
}

namespace tr::desktop {

/// Positions of the stream and bytes of the text, each array kept NUL-terminated.
inline constexpr int kStreamSize = 8192;
/// The key slot that no input updates: a message key set to it never fires.
inline constexpr std::int32_t kNoKeySlot = 1023;

struct MessageWindow {
  graphics::LayerNode* text_layer = nullptr;  // forgotten when its node is deleted
  std::int32_t char_delay = 0;                // ms before a two-byte character (half for one byte)
  std::int32_t end_new_line = 1;              // MSGEND queues 'R'
  std::int32_t end_page_clear = 1;            // MSGEND queues 'P'
  std::int32_t end_click_wait = 1;            // MSGEND queues 'C'
  std::int32_t x = 0, y = 0;                  // drawing position in the text layer
  std::uint8_t mode = 1;  // 1 typed and waited for; 0 emptied at every message end; other: kept
  std::uint8_t click_waiting = 0;
  std::uint8_t clear_request = 1;
  std::uint8_t restart_clock = 0;

  std::array<char, kStreamSize> text{};
  std::array<char, kStreamSize> codes{};
  std::array<std::int16_t, kStreamSize> size{};
  std::array<std::int16_t, kStreamSize> line_height{};
  std::array<std::int16_t, kStreamSize> delay{};
  std::array<std::int32_t, kStreamSize> colour1{};
  std::array<std::int32_t, kStreamSize> colour2{};
  std::array<std::uint8_t, kStreamSize> style1{};
  std::array<std::uint8_t, kStreamSize> style2{};
  std::array<std::uint8_t, kStreamSize> bold{};

  std::int32_t text_length = 0;    // bytes queued
  std::int32_t code_count = 0;     // positions queued
  std::int32_t text_position = 0;  // next byte to draw
  std::int32_t code_position = 0;  // next position to process

  // The typing clock.
  std::uint32_t instant = 0;     // draw without waiting up to the next 'C' or the end
  std::uint32_t clock_base = 0;  // millisecond time the next delay counts from

  // Message keys (key table slots): advance keys fire on the frame they go down, skip
  // keys while they are held.
  std::array<std::int32_t, 4> advance_keys{1, 13, kNoKeySlot, kNoKeySlot};
  std::array<std::int32_t, 4> skip_keys{17, kNoKeySlot, kNoKeySlot, kNoKeySlot};
};

/// Start-up of a freshly made record: its stream is cleared once (the clear request
/// starts set), which also sets restart clock.
void init_message_window(MessageWindow& w);

/// When the clear request is set: clears it, empties the stream (lengths, positions and
/// every array zeroed) and sets restart clock. Otherwise nothing. x, y and the text layer
/// are kept.
void clear_message_stream(MessageWindow& w);

/// 0 when the character at the code position may be drawn now, -1 when not yet (on the
/// platform's millisecond tick). Each due character moves the clock base on by its own
/// delay (not to now), so a late frame draws every character whose time has come.
int typing_due(MessageWindow& w);

/// Types the stream from the code position into the text layer as the typing clock
/// allows; stops at a click wait. Without a text layer it returns at once.
void draw_message_step(Engine& engine);

/// Run for a task whose message wait is set, before the task would run: types, handles
/// the message keys and clears the wait when the message is done.
void message_wait_step(Engine& engine, script::ScriptTask& task);

/// The message window of the engine (null before start-up made it).
MessageWindow* message_window(Engine& engine);

/// The message commands' handlers: MSGEND, MSGSET, MSGINFO, MSGTEXT and MSGVALUE.
std::span<const script::CommandBinding> message_command_bindings();

/// Registers system variables 122 (queued text) and 123 (codes), the run pass's wait
/// step and the layer tree's deletion hooks. Call once the runtime and graphics exist.
void install_message_hooks(Engine& engine);

}  // namespace tr::desktop
