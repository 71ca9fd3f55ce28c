#pragma once
// System variables 0..999: values computed when read, a few writable. Other subsystems
// register getters and setters for the numbers they own (script/commands.h); the
// registry is consulted before the runtime's own table.

#include <cstdint>
#include <string>

#include "script/commands.h"

namespace tr {
class Engine;
}

namespace tr::script {

class Runtime;

/// Value type of a system variable: its declaration (trv.tbn) when it has one, else the
/// engine's own knowledge of the number.
std::uint8_t sysvar_type(const Runtime& rt, int number);

std::int64_t sysvar_int(tr::Engine& e, int number, std::int64_t element);
double sysvar_float(tr::Engine& e, int number, std::int64_t element);
void sysvar_text(tr::Engine& e, int number, std::int64_t element, std::string& out);

/// Assignment by LET (and the stores of commands): 0, or -1 after a report (101150 for
/// a number that cannot be assigned).
int sysvar_assign(tr::Engine& e, int number, std::int64_t element, const SysValue& value, int op);

}  // namespace tr::script
