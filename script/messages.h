#pragma once
// The default message table that trcom writes into trbin\tre.tbn: a text for every
// numbered error the engine raises and has no built-in text for, with the printf
// arguments in the order the engine passes them. Texts are UTF-8 here; trcom converts
// them to CP932. A project may override or add texts (see docs/script-language.md).
//
// Also the 37 texts of the run-time library error numbers 0..36 written into trc.tbn.

#include <span>

namespace tr::script {

struct DefaultMessage {
  int number;
  const char* utf8;
};

/// The default texts, sorted by number (fewer than 256).
std::span<const DefaultMessage> default_messages();

/// Texts of the run-time library error numbers 0..36 (UTF-8).
std::span<const char* const> library_error_texts();

}  // namespace tr::script
