#pragma once
// The English message table shipped with trcom. A project selects it with
// "messages = english" in project.trp; Japanese stays the default.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tr::trcom {

/// The value of the project key "messages" that selects the English table.
inline constexpr std::string_view kEnglishMessages = "english";

/// Every numbered text in English (ASCII, so also valid CP932), the location header
/// (number 0) and the engine's built-in texts included.
std::vector<std::pair<int, std::string>> english_message_table();

/// The run-time library error texts 0..36 in English.
std::span<const char* const> english_library_errors();

}  // namespace tr::trcom
