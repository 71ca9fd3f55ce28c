/*
 * Walks the format text once, copying plain characters and rebuilding each conversion as a fresh
 * printf spec that is handed to snprintf with one argument cast to the type that spec now expects.
 * read_number supplies widths and precisions, from digits or from a '*' argument, clamped to 4096.
 * A spec that breaks off or cannot be parsed is copied as written, and the argument cursor goes
 * back to where it stood before that spec. A conversion with no fitting argument is also copied as
 * written.
 */
#include "devsupport/format.h"

#include <cstdio>

namespace tr {

namespace {

bool is_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Reads a width or precision: digits, or '*' taking an integer argument.
bool read_number(std::string_view fmt, std::size_t& i, std::span<const FormatArg> args, std::size_t& next,
                 int& value, bool& present) {
  present = false;
  if (i < fmt.size() && fmt[i] == '*') {
    ++i;
    // A '*' without an integer argument fails, so the caller copies the whole spec unchanged.
    if (next >= args.size() || !std::holds_alternative<std::int64_t>(args[next])) return false;
    std::int64_t v = std::get<std::int64_t>(args[next++]);
    // A '*' value of 10000 becomes 4096 and -9000 becomes -4096; a negative width is turned into
    // the '-' flag by the caller.
    value = static_cast<int>(v < -4096 ? -4096 : v > 4096 ? 4096 : v);
    present = true;
    return true;
  }
  int v = 0;
  while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
    v = v * 10 + (fmt[i] - '0');
    // "%99999d" yields width 4096, keeping the output within the 4200-byte buffer.
    if (v > 4096) v = 4096;  // a width beyond any buffer is clamped
    ++i;
    present = true;
  }
  value = v;
  return true;
}

}  // namespace

std::string safe_format(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    std::string spec = "%";
    while (i < fmt.size() && is_flag(fmt[i])) spec.push_back(fmt[i++]);
    int width = 0, precision = 0;
    bool hasWidth = false, hasPrecision = false;
    std::size_t argsBefore = next;
    bool ok = read_number(fmt, i, args, next, width, hasWidth);
    if (ok && hasWidth) {
      // As in printf, a negative '*' width left-justifies: -5 becomes "-5".
      if (width < 0) {
        spec.push_back('-');
        width = -width;
      }
      spec += std::to_string(width);
    }
    if (ok && i < fmt.size() && fmt[i] == '.') {
      ++i;
      ok = read_number(fmt, i, args, next, precision, hasPrecision);
      spec.push_back('.');
      if (ok && hasPrecision && precision >= 0) spec += std::to_string(precision);
    }
    // Length modifiers carry no meaning here: every integer argument is 64-bit.
    while (ok && i < fmt.size()) {
      // "I64" is skipped as one unit; repeated modifiers such as "ll" or "hh" take one loop pass
      // per letter.
      if (fmt.substr(i, 3) == "I64") {
        i += 3;
      } else if (std::string_view("hlLqjzt").find(fmt[i]) != std::string_view::npos) {
        ++i;
      } else {
        break;
      }
    }
    // A spec cut off at the end of the text, as in "abc %5", is copied as "%5".
    if (!ok || i >= fmt.size()) {
      out.append(fmt.substr(start, i - start));
      next = argsBefore;
      continue;
    }
    const char conv = fmt[i++];
    const bool haveArg = next < args.size();
    char buf[4200];
    int n = -1;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': {
        if (!haveArg) break;
        std::int64_t v = 0;
        // A double passed to an integer conversion is truncated toward zero, so 2.9 prints as 2.
        if (auto* p = std::get_if<std::int64_t>(&args[next])) v = *p;
        else if (auto* d = std::get_if<double>(&args[next])) v = static_cast<std::int64_t>(*d);
        else break;
        ++next;
        if (conv == 'c') {
          spec += "c";
          // Only the low byte is printed: 321 gives 65.
          n = std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<int>(static_cast<unsigned char>(v)));
        } else {
          // The rebuilt spec reads long long, e.g. "%-08x" becomes "%-08llx".
          spec += "ll";
          spec.push_back(conv);
          // Signed for d and i only, so -1 with %x prints ffffffffffffffff.
          if (conv == 'd' || conv == 'i') n = std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(v));
          else n = std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<unsigned long long>(v));
        }
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
        if (!haveArg) break;
        double v = 0;
        if (auto* d = std::get_if<double>(&args[next])) v = *d;
        else if (auto* p = std::get_if<std::int64_t>(&args[next])) v = static_cast<double>(*p);
        else break;
        ++next;
        spec.push_back(conv);
        n = std::snprintf(buf, sizeof buf, spec.c_str(), v);
        break;
      }
      case 's': {
        if (!haveArg) break;
        auto* s = std::get_if<std::string_view>(&args[next]);
        if (!s) break;
        ++next;
        // Copied into a std::string because the view need not be NUL-terminated.
        std::string text(*s);
        spec.push_back('s');
        n = std::snprintf(buf, sizeof buf, spec.c_str(), text.c_str());
        if (n >= static_cast<int>(sizeof buf)) {
          // Long texts bypass the buffer; width and precision rarely matter for them.
          out += text;
          // -2 marks the text as already appended, so neither branch below adds anything.
          n = -2;
        }
        break;
      }
      default:
        break;
    }
    if (n >= 0) {
      // n is the length snprintf wanted; when that is longer than the buffer, only the 4199 bytes
      // held in buf are appended.
      out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
    } else if (n == -1) {
      // Unknown conversion or no fitting argument: keep the text as written.
      out.append(fmt.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace tr
