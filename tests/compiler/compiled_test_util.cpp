/*
 * Builds a temporary project from sources, compiles it with trcom into a Compiled record, and
 * loads the output with the engine's own loaders. It also renders loaded bodies as text that tests
 * can compare. compile writes the sources, runs the compiler, and only then creates the error
 * reporter, which is tied to the record's quit flag. load and body each build a fresh LoadContext
 * whose reader takes files from the project folder and counts successful reads. disassemble walks
 * expression byte code record by record, expression_of checks an argument's range before handing
 * it over, and instruction_text and listing turn each instruction into one line.
 */
#include "tests/compiler/compiled_test_util.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "script/command_table.h"

namespace tr::test {

// Each call makes a new context over the same program and reporter, so whatever load stores in
// program is still there for later body calls; the handler slot stays null.
script::LoadContext Compiled::context() {
  script::LoadContext ctx{program, *errors,
                          [this](std::string_view name, std::vector<std::uint8_t>& out) {
                            // Loader names use backslashes, which become slashes so the project
                            // can find the file, e.g. "trbin\tre.tbn" becomes "trbin/tre.tbn".
                            std::string rel;
                            for (char c : name) rel += c == '\\' ? '/' : c;
                            out = project->read(rel);
                            // An empty read counts as not found, so a zero-length file is reported
                            // missing and is not added to reads.
                            if (out.empty()) return script::ReadStatus::kNotFound;
                            ++reads;
                            return script::ReadStatus::kOk;
                          },
                          nullptr};
  return ctx;
}

int Compiled::load() {
  auto ctx = context();
  return script::load_startup_files(ctx);
}

script::ScriptFile* Compiled::body(int n) {
  auto ctx = context();
  return script::load_body(ctx, n);
}

std::unique_ptr<Compiled> compile(const std::map<std::string, std::string>& sources, const std::string& project) {
  auto c = std::make_unique<Compiled>();
  c->project = std::make_unique<TempProject>(sources, project);
  // The exit code and output are kept in result whether or not the compile succeeded; the reporter
  // is created afterwards.
  c->result = c->project->compile();
  c->errors = std::make_unique<devsupport::ErrorReporter>(&c->quit);
  return c;
}

std::unique_ptr<Compiled> compile_main(const std::string& body, const std::string& project) {
  return compile({{"main.trs", ":label SYSTEM_START\n" + body}}, project);
}

std::string disassemble(const std::uint8_t* code, std::size_t length) {
  std::string out;
  std::size_t i = 0;
  // Each record is a one-byte opcode, a 16-bit little-endian payload length and the payload; the
  // loop stops once fewer than three header bytes remain, dropping any trailing bytes without a
  // marker.
  while (i + 3 <= length) {
    const char op = static_cast<char>(code[i]);
    const std::size_t n = code[i + 1] | (code[i + 2] << 8);
    const std::uint8_t* a = code + i + 3;
    // A payload that runs past length ends the text with a marker instead of reading beyond the
    // buffer.
    if (i + 3 + n > length) return out + " <truncated>";
    if (!out.empty()) out += ' ';
    auto sint = [&](std::size_t bytes) {
      std::uint64_t u = 0;
      for (std::size_t k = 0; k < bytes; ++k) u |= static_cast<std::uint64_t>(a[k]) << (8 * k);
      // Sign-extends from the top bit of the last byte: for one byte 0xFF, u is 0xFF, bit 7 is
      // set, the upper bits are filled, and the result is -1.
      if (bytes < 8 && (u >> (8 * bytes - 1)) & 1) u |= ~0ull << (8 * bytes);
      return static_cast<std::int64_t>(u);
    };
    switch (op) {
      case 'B': out += "B" + std::to_string(sint(1)); break;
      case 'W': out += "W" + std::to_string(sint(2)); break;
      case 'I': out += "I" + std::to_string(sint(4)); break;
      case 'L': out += "L" + std::to_string(sint(8)); break;
      case 'F': {
        double d;
        std::memcpy(&d, a, 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, "F%g", d);
        out += buf;
        break;
      }
      case 'M': out += "M" + std::string(reinterpret_cast<const char*>(a), n); break;
      case 'H':
      case 'V':
      case 'v':
        out += op;
        // These print an optional one-character tag from the first payload byte, then a 16-bit
        // little-endian number from the next two, e.g. bytes 0, 0xE8, 0x03 give H1000.
        if (a[0]) out += static_cast<char>(a[0]);
        out += std::to_string(a[1] | (a[2] << 8));
        break;
      default:
        // Unknown opcodes print their letter, plus the payload length in parentheses when it is
        // not zero.
        out += op;
        if (n) out += "(" + std::to_string(n) + ")";
    }
    i += 3 + n;
  }
  return out;
}

std::string expression_of(const script::ScriptFile& body, const script::ArgumentRecord& r) {
  // Negative or overrunning ranges give a marker string, so the disassembler never reads outside
  // expressions.
  if (r.offset < 0 || r.length < 0 || static_cast<std::size_t>(r.offset) + r.length > body.expressions.size())
    return "<out of range>";
  return disassemble(body.expressions.data() + r.offset, static_cast<std::size_t>(r.length));
}

namespace {
// Picks the argument ids of IF, ELSEIF and LOOP whose length field holds a jump target rather than
// an expression length.
bool is_target(int command, int id) {
  return (command == script::kCmdIf && id != 0) || (command == script::kCmdElseIf && id == 1) ||
         (command == script::kCmdLoop && id == 1);
}
}  // namespace

std::string instruction_text(const script::ScriptFile& body, std::size_t index) {
  const int cmd = body.commands[index];
  std::string out(script::kCommandTable[cmd].name);
  if (body.words[index]) out += " w" + std::to_string(body.words[index]);
  const script::ArgumentRecord* a = body.first_args[index];
  for (int k = 0; k < body.arg_counts[index]; ++k) {
    const auto& r = a[k];
    out += " " + std::to_string(r.id) + ":";
    if (is_target(cmd, r.id)) {
      out += "->" + std::to_string(r.length);
    } else if (cmd == script::kCmdMsgText) {
      out += std::string(reinterpret_cast<const char*>(body.expressions.data() + r.offset), r.length);
    } else if (cmd == script::kCmdMsgEnd) {
      // The three byte fields are packed low to high into one number, with length printed after
      // '@'.
      out += "#" + std::to_string(r.unused | (r.form << 8) | (r.op << 16)) + "@" + std::to_string(r.length);
    } else if (cmd == script::kCmdGoto && r.resolved()) {
      out += "label" + std::to_string(r.label());
    } else {
      out += std::to_string(r.form);
      if (r.op) out += "op" + std::to_string(r.op);
      out += "=" + expression_of(body, r);
    }
  }
  return out;
}

std::string listing(const script::ScriptFile& body) {
  std::string out;
  for (std::size_t i = 0; i < body.count; ++i) out += std::to_string(i) + " " + instruction_text(body, i) + "\n";
  return out;
}

}  // namespace tr::test
