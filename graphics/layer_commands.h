#pragma once
// The layer commands: NOP0 (0), LAYER (1), LAYERDEL (3), LAYERINFO (4) and NOP7 (7).
// Each is a script command handler: 0 done, -1 failed (reported) or stopped.

#include <cstdint>

namespace tr {
class Engine;
}

namespace tr::graphics {

int nop0_command(Engine& engine);
int layer_command(Engine& engine);
int layerdel_command(Engine& engine);
int layerinfo_command(Engine& engine);
int nop7_command(Engine& engine);

/// The three ways a command applies an assignment operator (0 "=", 1 "+", 2 "-",
/// 3 "*", 4 "/") to a current value c with the given value v. Division truncates toward
/// zero and keeps c when v is 0; "=" is never clamped.
std::int64_t apply_plain(std::int64_t c, std::int64_t v, int op);
std::int64_t apply_bounded(std::int64_t c, std::int64_t v, int op, std::int64_t lo, std::int64_t hi);
std::int64_t apply_at_least(std::int64_t c, std::int64_t v, int op, std::int64_t lo);

}  // namespace tr::graphics
