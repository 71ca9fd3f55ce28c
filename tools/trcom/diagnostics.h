#pragma once
// Compiler diagnostics: file, line, column and a plain-words message.

#include <string>
#include <vector>

namespace tr::trcom {

struct Diagnostic {
  std::string file;   // source name as the author wrote it (UTF-8)
  int line = 0;       // 1-based; 0 when the message concerns the whole file or project
  int column = 0;     // 1-based character position; 0 when unknown
  std::string message;
  bool warning = false;
};

class Diagnostics {
 public:
  /// Stops collecting after this many errors (the run still fails).
  static constexpr int kMaxErrors = 100;

  void error(const std::string& file, int line, int column, std::string message) {
    ++errors_;
    if (errors_ <= kMaxErrors) items_.push_back({file, line, column, std::move(message), false});
  }
  void warning(const std::string& file, int line, int column, std::string message) {
    items_.push_back({file, line, column, std::move(message), true});
  }
  int error_count() const { return errors_; }
  bool ok() const { return errors_ == 0; }
  const std::vector<Diagnostic>& items() const { return items_; }
  /// "file:line:column: error: message" lines.
  std::string format() const {
    std::string out;
    for (const auto& d : items_) {
      out += d.file;
      // Appended piece by piece: GCC 12 -Wrestrict misfires on ":" + std::to_string(...)
      // in optimised builds.
      if (d.line > 0) (out += ':') += std::to_string(d.line);
      if (d.line > 0 && d.column > 0) (out += ':') += std::to_string(d.column);
      out += d.warning ? ": warning: " : ": error: ";
      out += d.message;
      out += '\n';
    }
    if (errors_ > kMaxErrors) ((out += "too many errors; ") += std::to_string(errors_ - kMaxErrors)) += " more not shown\n";
    return out;
  }

 private:
  std::vector<Diagnostic> items_;
  int errors_ = 0;
};

}  // namespace tr::trcom
