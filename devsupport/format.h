#pragma once
// printf-style formatting of message texts that come from game data. Only the
// conversions the engine passes are honoured, and an argument that was not passed is
// never read: a wrong text gives a wrong message, never a crash.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tr {

/// One argument of a message: integers, floats and texts.
using FormatArg = std::variant<std::int64_t, double, std::string_view>;

/// Formats `fmt` with `args`. Supported: %d %i %u %x %X %o %c %s %f %F %e %E %g %G %%,
/// with flags "-+ #0", a width and a precision (numbers or '*'), and the length
/// modifiers h hh l ll L q I64 j z t (which are accepted and ignored: every integer is
/// 64-bit here). A conversion whose argument is missing or of another kind is written
/// as it stands in the text; an unknown conversion is copied as it is.
std::string safe_format(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::string format_message(std::string_view fmt, const A&... a) {
  const FormatArg args[] = {FormatArg(a)..., FormatArg(std::int64_t{0})};
  return safe_format(fmt, std::span<const FormatArg>(args, sizeof...(A)));
}

}  // namespace tr
