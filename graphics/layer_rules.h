#pragma once
// The operator rules of the layer commands: how an assignment operator of a script
// argument changes a property's current value.

#include <cstdint>

namespace tr::graphics {

/// The three ways a command applies an assignment operator (0 "=", 1 "+", 2 "-",
/// 3 "*", 4 "/") to a current value c with the given value v. Division truncates toward
/// zero and keeps c when v is 0; "=" is never clamped.
std::int64_t apply_plain(std::int64_t c, std::int64_t v, int op);
std::int64_t apply_bounded(std::int64_t c, std::int64_t v, int op, std::int64_t lo, std::int64_t hi);
std::int64_t apply_at_least(std::int64_t c, std::int64_t v, int op, std::int64_t lo);

}  // namespace tr::graphics
