#pragma once
// The system variables 0..999 that the compiler declares in trv.tbn and sources reach by
// name: number, source name, value type and dimensions. The engine computes their values
// (getters and setters live with the runtime); this table only fixes their shape.
//
// Names start with "sys.". Per-key families (counter, press count and slot of each named
// key) are listed one number per key: "sys.key.enter", "sys.press.enter", "sys.slot.enter".

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr::script {

struct SysVar {
  int number;
  std::string name;             // "sys.time"
  std::uint8_t type;            // 1 integer, 2 float, 3 text
  std::vector<std::uint32_t> sizes;  // dimensions (empty: a single value)
  bool writable = false;        // LET may assign it
  bool indirect = false;        // 50, 51, 52, 70: first index is a reference number
};

/// Every declared system variable, sorted by number.
const std::vector<SysVar>& system_variables();
/// The system variable of a name, or null.
const SysVar* find_system_variable(std::string_view name);

/// Named keys 0..128: key name and key slot (the named-key map of trc.tbn).
struct NamedKey {
  std::string_view name;
  std::uint16_t slot;
};
const std::vector<NamedKey>& named_keys();
/// The 256-byte named-key map written into trc.tbn (entries past the named keys are 0;
/// slots above 255 cannot be held in a byte and are written as their low byte).
std::array<std::uint8_t, 256> named_key_map();

}  // namespace tr::script
