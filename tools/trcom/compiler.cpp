// The compiler: declarations (first pass over every file), statements and message lines
// (second pass, one script body per file), then the trbin files.

#include "tools/trcom/compiler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "core/hash.h"
#include "core/sjis.h"
#include "script/command_table.h"
#include "script/messages.h"
#include "script/script_file.h"
#include "script/sysvar_table.h"
#include "tools/trcom/english_messages.h"
#include "tools/trcom/expression.h"
#include "tools/trcom/lexer.h"
#include "tools/trcom/source_text.h"
#include "tools/trcom/writer.h"

namespace tr::trcom {

namespace {

using script::ArgumentRecord;
using script::Instruction;

// User variables are numbered from here upward, so at most 0xFFFF - 1000 + 1 = 64536 of them fit;
// lower numbers are not handed to user variables.
constexpr int kFirstUserVariable = 1000;
constexpr int kMaxVariable = 0xFFFF;
// Conditional blocks (if and while) and loops are limited and counted separately, in flow and in
// each label's counts.
constexpr int kMaxBlocks = 63;   // open conditional blocks the engine accepts
constexpr int kMaxLoops = 63;    // open loops the engine accepts
// Per kind means 16 integer, 16 float and 16 text slots for a call or a return; record ids are
// laid out from this number.
constexpr int kMaxValues = 16;   // parameters and return values per kind

// Words that can name no variable; declaration also rejects any command name. The transparent
// comparator lets lookups avoid building a key.
const std::set<std::string, std::less<>> kKeywords = {
    "label", "goto", "call", "return", "if", "elif", "else", "end", "while", "loop", "break", "continue",
    "global", "shared", "local", "int", "float", "text", "dim", "class", "str", "val",
};

// Four forms: text or number crossed with whether the expression uses a float; a number without
// floats is kFormInt.
std::uint8_t form_of(const Expr& e) {
  const bool f = uses_float(e);
  if (e.type == Type::kText) return f ? script::kFormTextFloat : script::kFormText;
  return f ? script::kFormFloat : script::kFormInt;
}

// ---- Script body under construction -------------------------------------------------------

struct Body {
  // Each instruction's argument records lie contiguously in args, counted by its arg_count, so all
  // records of an instruction must be added before the next emit.
  std::vector<Instruction> code;
  std::vector<ArgumentRecord> args;
  // Pool of expression bytes shared by all records of the body; each record points into it by
  // offset and length.
  std::vector<std::uint8_t> expr;
  // Parallel to code: one source line per instruction.
  std::vector<std::int32_t> lines;

  // The returned index is what jump records receive as their target.
  int emit(int command, int line, std::uint16_t word = 0) {
    code.push_back(Instruction{static_cast<std::uint8_t>(command), 0, word});
    lines.push_back(line);
    return static_cast<int>(code.size()) - 1;
  }
  // Adds an argument record to the last instruction. Returns the record's index.
  std::size_t arg(int id, std::uint8_t form, std::uint8_t op, const std::vector<std::uint8_t>& bytes) {
    ArgumentRecord r{};
    r.id = static_cast<std::uint8_t>(id);
    r.form = form;
    r.op = op;
    // Offset is the pool size before the insertion, so it points at the first byte of these bytes.
    r.offset = static_cast<std::int32_t>(expr.size());
    r.length = static_cast<std::int32_t>(bytes.size());
    expr.insert(expr.end(), bytes.begin(), bytes.end());
    return push(r);
  }
  // A record whose length field holds a jump target, patched later.
  std::size_t target(int id) {
    ArgumentRecord r{};
    r.id = static_cast<std::uint8_t>(id);
    return push(r);
  }
  // Requires at least one emitted instruction, since it bumps the count of the last one.
  std::size_t push(const ArgumentRecord& r) {
    args.push_back(r);
    ++code.back().arg_count;
    return args.size() - 1;
  }
  // The index the next emitted instruction will get; labels and elif targets point there.
  int here() const { return static_cast<int>(code.size()); }
};

// The counts of open conditional blocks and open loops at the label's place are handed to the
// label table the writer receives.
struct LabelDef {
  std::string name;
  int file;
  int instruction;
  std::uint8_t blocks, loops;
};

// An open if / while / loop while compiling a body.
struct Block {
  enum Kind { kIf, kWhile, kLoop } kind;
  int line;
  std::size_t pos;
  // SIZE_MAX means no record waits for the next branch, as after 'else' or for a while.
  std::size_t next_record = SIZE_MAX;  // pending next-branch target (if / elif)
  // Filled with the if's or loop's target record; the index of the closing IFEND or LOOPEND goes
  // into each at 'end'.
  std::vector<std::size_t> end_records;  // records that receive the closing instruction
  bool has_else = false;
  int column = 0;
  bool endless = false;   // a loop without a count, or a while whose condition is constant true
  bool settles = false;   // its body waits, shows a message, or can leave (for --check)
};

// Holds the whole project across both passes: variable tables filled in pass 1, labels and label
// uses gathered in pass 2, and the open blocks of the file being compiled. run drives everything,
// and an instance is used for one compile.
class Compiler {
 public:
  Compiler(const ProjectConfig& project, Diagnostics& diag, CheckFacts* facts)
      : project_(project), diag_(diag), facts_(facts) {}

  bool run(const std::vector<SourceInput>& sources, const std::vector<std::pair<int, std::string>>& messages,
           CompileOutput& out);

 private:
  // Each source file keeps its own locals and its own body, later written as one body per file.
  struct File {
    SourceFile source;
    std::map<std::string, Variable, std::less<>> locals;
    Body body;
  };

  // -- shared helpers
  Cursor cursor(const File& f, const SourceLine& line, const std::vector<Token>& tokens) {
    return Cursor{&tokens, 0, &line, &f.source.name, &diag_, true};
  }
  // A "sys." name is looked up only among system variables; others try the file's locals, then the
  // globals.
  const Variable* lookup(const File& f, const std::string& name) const {
    if (name.rfind("sys.", 0) == 0) {
      auto it = system_.find(name);
      return it == system_.end() ? nullptr : &it->second;
    }
    if (auto it = f.locals.find(name); it != f.locals.end()) return &it->second;
    if (auto it = globals_.find(name); it != globals_.end()) return &it->second;
    return nullptr;
  }
  // Names in the expression are resolved through read, so every variable it mentions counts as
  // read for --check.
  ExprPtr expression(Cursor& c, const File& f) {
    ExprPtr e = parse_expression(c);
    if (!e) return nullptr;
    // A failed check has already reported its error; the null result only stops the caller.
    if (!check_expression(*e, [&](const std::string& n) { return read(f, n); }, c)) return nullptr;
    return e;
  }
  // A variable looked up where its value is read (noted for --check).
  const Variable* read(const File& f, const std::string& name) {
    const Variable* v = lookup(f, name);
    if (v && facts_) facts_->read_variables.insert(v->number);
    return v;
  }
  SourcePlace place(const File& f, const SourceLine& line, std::size_t pos) const {
    return {f.source.name, line.number, line.column_at(pos)};
  }
  // Every open loop and while settles (a wait, a message or a way out in its body).
  void settle_open_loops() {
    for (auto& b : blocks_) b.settles = true;
  }
  std::vector<std::uint8_t> code_of(const Expr& e) {
    std::vector<std::uint8_t> bytes;
    emit_expression(e, bytes);
    return bytes;
  }
  bool end_of_statement(Cursor& c) {
    if (c.at_end()) return true;
    // A leftover '=' usually means a comparison written with one '=': in ":if a = 1" the condition
    // parses as a and '=' remains.
    if (c.is("=")) c.error("use '==' to compare two values");
    else c.error("unexpected '" + c.peek().text + "' after the statement");
    return false;
  }

  // -- pass 1
  void declare_system_variables();
  void collect_declarations(File& f, int number);
  void declaration(File& f, int number, Cursor& c);

  // -- pass 2
  void compile_file(File& f, int number);
  void statement(File& f, int number, const SourceLine& line, std::size_t start);
  void message(File& f, const SourceLine& line, std::size_t start);
  void command(File& f, Cursor& c, int id, int line);
  void assignment(File& f, Cursor& c, int line);
  void dim(File& f, Cursor& c, int line);
  void jump(File& f, Cursor& c, int line);
  void call(File& f, Cursor& c, int line, bool is_return);
  void flow(File& f, Cursor& c, const std::string& word, int line);
  void close_blocks(File& f);
  void note_argument(const File& f, const SourceLine& line, int id, int arg, const Expr& value);

  const ProjectConfig& project_;
  Diagnostics& diag_;
  std::vector<File> files_;
  std::map<std::string, Variable, std::less<>> system_;
  std::map<std::string, Variable, std::less<>> globals_;
  std::vector<const Variable*> declared_;  // user variables in declaration order
  int next_variable_ = kFirstUserVariable;
  std::vector<LabelDef> labels_;
  std::map<std::string, std::size_t> label_index_;
  struct PendingLabel {
    std::string name;
    std::string file;
    int line, column;
  };
  std::vector<PendingLabel> label_uses_;
  std::vector<Block> blocks_;
  int message_count_ = 0;
  CheckFacts* facts_ = nullptr;
};

// ---- Pass 1: declarations ---------------------------------------------------------------

void Compiler::declare_system_variables() {
  // Copies every entry of the engine's table into system_, keyed by its full name; system
  // variables get class 0.
  for (const auto& s : script::system_variables()) {
    Variable v;
    v.name = s.name;
    v.number = s.number;
    v.type = static_cast<Type>(s.type);
    v.sizes = s.sizes;
    v.system = true;
    v.writable = s.writable;
    v.indirect = s.indirect;
    v.klass = 0;
    system_.emplace(v.name, std::move(v));
  }
}

// Looks only at lines whose first non-blank character is ':' and whose first word starts a
// declaration; all other lines wait for pass 2.
void Compiler::collect_declarations(File& f, int number) {
  for (const auto& line : f.source.lines) {
    std::size_t i = 0;
    const std::string& s = line.text;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || s[i] != ':') continue;
    bool ok = true;
    Diagnostics scratch;  // tokens are reported in the second pass
    auto tokens = tokenize(line, i + 1, s.size(), f.source.name, scratch, ok);
    // A line that does not tokenize is skipped silently here; pass 2 tokenizes it again and
    // reports there.
    if (!ok || tokens.empty() || tokens[0].kind != Tok::kIdent) continue;
    const std::string& w = tokens[0].text;
    if (w == "global" || w == "shared" || w == "local" || w == "int" || w == "float" || w == "text") {
      Cursor c = cursor(f, line, tokens);
      declaration(f, number, c);
    }
  }
}

void Compiler::declaration(File& f, int number, Cursor& c) {
  // Scope 1 is written by 'global' or by no scope word, 3 by 'shared', 2 by 'local'; only scope 2
  // remembers the file number.
  std::uint8_t scope = 1;
  if (c.is_word("global")) c.next();
  else if (c.is_word("shared")) c.next(), scope = 3;
  else if (c.is_word("local")) c.next(), scope = 2;
  Type type;
  if (c.is_word("int")) type = Type::kInt;
  else if (c.is_word("float")) type = Type::kFloat;
  else if (c.is_word("text")) type = Type::kText;
  else {
    c.error("expected 'int', 'float' or 'text'" + c.describe());
    return;
  }
  c.next();
  // Names are gathered first and enter the tables only after the class clause and the end of the
  // statement are accepted.
  std::vector<Variable> items;
  std::vector<std::size_t> positions;
  do {
    const Token& name = c.peek();
    if (name.kind != Tok::kIdent) {
      c.error("expected a variable name" + c.describe());
      return;
    }
    c.next();
    Variable v;
    v.name = name.text;
    v.type = type;
    v.scope = scope;
    v.file = scope == 2 ? number : 0;
    if (kKeywords.count(v.name) || script::find_command(v.name) >= 0) {
      c.error_at(name.pos, "'" + v.name + "' is a reserved word and cannot name a variable");
      return;
    }
    if (v.name.find('.') != std::string::npos) {
      c.error_at(name.pos, "a variable name cannot contain '.'");
      return;
    }
    // Only the first byte is tested, so a name starting with a Shift-JIS lead byte is rejected.
    if (static_cast<unsigned char>(v.name[0]) >= 0x80) {
      c.error_at(name.pos, "a variable name is written with ASCII letters, digits and '_'");
      return;
    }
    if (c.accept("[")) {
      std::uint64_t count = 1;
      do {
        ExprPtr size = parse_expression(c);
        if (!size) return;
        auto value = fold(*size);
        if (!value || !std::holds_alternative<std::int64_t>(*value) || std::get<std::int64_t>(*value) < 1 ||
            std::get<std::int64_t>(*value) > 4000000) {
          c.error_at(size->pos, "an array size is a constant integer from 1 to 4000000");
          return;
        }
        v.sizes.push_back(static_cast<std::uint32_t>(std::get<std::int64_t>(*value)));
        // The element count is the product of the sizes: [2000, 3000] gives 6000000, rejected
        // below although each size alone is allowed.
        count *= v.sizes.back();
      } while (c.accept(","));
      if (!c.expect("]")) return;
      if (v.sizes.size() > 8) {
        c.error_at(name.pos, "an array has at most 8 dimensions");
        return;
      }
      if (count > 4000000) {
        c.error_at(name.pos, "an array has at most 4000000 elements");
        return;
      }
    }
    if (c.accept("=")) {
      ExprPtr init = parse_expression(c);
      if (!init) return;
      if (type == Type::kText) {
        // Resolved with lookup rather than read, so names used in an initial text do not count as
        // reads.
        if (!check_expression(*init, [&](const std::string& n) { return lookup(f, n); }, c)) return;
        if (init->type != Type::kText) {
          c.error_at(init->pos, "a text variable starts with a text");
          return;
        }
        // The initial text is kept as compiled expression bytes, not as a value; more than 0xFFFF
        // bytes is rejected.
        emit_expression(*init, v.text_code);
        if (v.text_code.size() > 0xFFFF) {
          c.error_at(init->pos, "this initial text is too long");
          return;
        }
      } else {
        auto value = fold(*init);
        if (!value || std::holds_alternative<std::string>(*value)) {
          c.error_at(init->pos, "the initial value of a number variable must be a constant number");
          return;
        }
        // An integer constant sets both values; 7 gives 7 and 7.0.
        if (auto* i = std::get_if<std::int64_t>(&*value)) {
          v.int_value = *i;
          v.float_value = static_cast<double>(*i);
        } else {
          const double d = std::get<double>(*value);
          v.float_value = d;
          // A float truncates toward zero, 2.7 to 2 and -2.7 to -2; beyond about ±9.2e18 the
          // integer value is 0, which keeps the conversion within int64.
          v.int_value = (d >= -9.2e18 && d <= 9.2e18) ? static_cast<std::int64_t>(d) : 0;
        }
      }
    } else if (type == Type::kText) {
      // A text variable without an initializer still gets code, that of the empty text.
      emit_text(v.text_code, "");
    }
    items.push_back(std::move(v));
    positions.push_back(name.pos);
  } while (c.accept(","));
  // Class 1 unless a 'class' clause follows; the clause applies to every name on the line.
  std::uint8_t klass = 1;
  if (c.is_word("class")) {
    c.next();
    const Token& t = c.peek();
    if (t.kind != Tok::kInt || t.ival < 1 || t.ival > 4) {
      c.error("a variable class is 1, 2, 3 or 4");
      return;
    }
    klass = static_cast<std::uint8_t>(t.ival);
    c.next();
  }
  if (!end_of_statement(c)) return;
  for (std::size_t k = 0; k < items.size(); ++k) {
    Variable& v = items[k];
    v.klass = klass;
    auto& table = v.scope == 2 ? f.locals : globals_;
    // A local clashes with its own file's locals or any global; a global or shared variable
    // clashes with any global or with a local of any file.
    if (table.count(v.name) || (v.scope == 2 && globals_.count(v.name)) ||
        (v.scope != 2 && std::any_of(files_.begin(), files_.end(),
                                     [&](const File& o) { return o.locals.count(v.name) > 0; }))) {
      c.error_at(positions[k], "the variable '" + v.name + "' is declared twice");
      return;
    }
    if (next_variable_ > kMaxVariable) {
      c.error_at(positions[k], "too many variables (at most " + std::to_string(kMaxVariable - kFirstUserVariable + 1) +
                                   ")");
      return;
    }
    // Numbers follow declaration order across all files, since pass 1 visits the files in input
    // order.
    v.number = next_variable_++;
    if (facts_) facts_->variables.push_back({v.name, v.number, place(f, *c.line, positions[k])});
    auto [it, inserted] = table.emplace(v.name, std::move(v));
    // Pointers into a std::map stay valid while later variables are inserted, so declared_ can
    // keep them until the writer runs.
    declared_.push_back(&it->second);
  }
}

// ---- Pass 2: statements --------------------------------------------------------------------

void Compiler::compile_file(File& f, int number) {
  // Open blocks never cross a file; close_blocks reports what a file leaves open.
  blocks_.clear();
  for (const auto& line : f.source.lines) {
    const std::string& s = line.text;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) continue;
    // A line starting with "//" after blanks is a comment; every other line not starting with ':'
    // is message text.
    if (s.compare(i, 2, "//") == 0) continue;
    if (s[i] == ':') {
      statement(f, number, line, i + 1);
    } else {
      message(f, line, i);
    }
  }
  close_blocks(f);
  // Falling off the end of a file returns from a call (or ends the task).
  const int last = f.source.lines.empty() ? 1 : f.source.lines.back().number;
  f.body.emit(script::kCmdReturn, last);
}

void Compiler::close_blocks(File& f) {
  for (const auto& b : blocks_) {
    const char* what = b.kind == Block::kIf ? "if" : b.kind == Block::kWhile ? "while" : "loop";
    diag_.error(f.source.name, b.line, 0, std::string("this '") + what + "' is never closed with 'end'");
  }
  blocks_.clear();
}

void Compiler::statement(File& f, int number, const SourceLine& line, std::size_t start) {
  bool ok = true;
  const auto tokens = tokenize(line, start, line.text.size(), f.source.name, diag_, ok);
  if (!ok) return;
  Cursor c = cursor(f, line, tokens);
  if (c.at_end()) return;  // a lone ':' (or ':' with a comment) is an empty statement
  const Token& first = c.peek();
  if (first.kind != Tok::kIdent) {
    c.error("a statement starts with a keyword, a command or a variable" + c.describe());
    return;
  }
  const std::string& w = first.text;
  // Declarations were handled in pass 1; here they emit nothing.
  if (w == "global" || w == "shared" || w == "local" || w == "int" || w == "float" || w == "text") return;
  if (w == "label") {
    c.next();
    const Token& name = c.peek();
    if (name.kind != Tok::kIdent) {
      c.error("expected a label name" + c.describe());
      return;
    }
    c.next();
    if (!end_of_statement(c)) return;
    if (name.text.size() > 255) {
      c.error_at(name.pos, "a label name has at most 255 bytes");
      return;
    }
    if (label_index_.count(name.text)) {
      const LabelDef& other = labels_[label_index_[name.text]];
      c.error_at(name.pos, "the label '" + name.text + "' is already defined in " + files_[other.file].source.name);
      return;
    }
    std::uint8_t nblocks = 0, nloops = 0;
    // A while counts as a conditional block, not as a loop, matching the limits in flow.
    for (const auto& b : blocks_) (b.kind == Block::kLoop ? nloops : nblocks)++;
    label_index_[name.text] = labels_.size();
    // The label points at the index of the next instruction, the first one emitted after it.
    labels_.push_back({name.text, number, f.body.here(), nblocks, nloops});
    if (facts_) facts_->labels.push_back({name.text, place(f, line, name.pos)});
    return;
  }
  if (w == "goto") return jump(f, c, line.number);
  if (w == "call") return call(f, c, line.number, false);
  if (w == "return") return call(f, c, line.number, true);
  if (w == "if" || w == "elif" || w == "else" || w == "end" || w == "while" || w == "loop" || w == "break" ||
      w == "continue")
    return flow(f, c, w, line.number);
  if (w == "dim") return dim(f, c, line.number);
  const int id = script::find_command(w);
  if (id >= 0) {
    // Commands the language writes with statements (if, loops, gosub, let, dim and message
    // instructions) cannot be called by name.
    switch (id) {
      case script::kCmdIf: case script::kCmdElseIf: case script::kCmdElse: case script::kCmdIfEnd:
      case script::kCmdLoop: case script::kCmdLoopEnd: case script::kCmdGosub: case script::kCmdReturn:
      case script::kCmdLet: case script::kCmdIntDim: case script::kCmdRealDim: case script::kCmdStrDim:
      case script::kCmdMsgText: case script::kCmdMsgEnd:
        c.error("'" + w + "' is written with its statement form (see the language guide)");
        return;
      default: break;
    }
    if (facts_ && script::is_not_yet_built(id)) facts_->unbuilt_commands.push_back({w, place(f, line, first.pos)});
    c.next();
    return command(f, c, id, line.number);
  }
  // A second token '=' or '[' or any punctuation such as '+=' makes the line an assignment;
  // assignment reports a missing variable.
  if (c.is("=", 1) || c.is("[", 1) || c.peek(1).kind == Tok::kPunct) return assignment(f, c, line.number);
  // A word of capitals and digits only is taken for a misspelt command name, anything else for a
  // misspelt statement.
  if (std::all_of(w.begin(), w.end(), [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); }))
    c.error("unknown command '" + w + "'");
  else
    c.error("unknown statement '" + w + "'");
}

void Compiler::message(File& f, const SourceLine& line, std::size_t start) {
  const std::string& s = line.text;
  std::size_t end = s.size();
  while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
  // A leading backslash keeps a line that would start with ':' or "//" as text.
  if (s[start] == '\\') ++start;
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    f.body.emit(script::kCmdMsgText, line.number);
    f.body.arg(0, script::kFormText, 0, std::vector<std::uint8_t>(pending.begin(), pending.end()));
    pending.clear();
  };
  std::size_t i = start;
  bool any = false;
  while (i < end) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A two-byte Shift-JIS character is copied whole, so its second byte is never taken for '{' or
    // '}'; a lead byte in the last position is copied as one byte.
    if (sjis::is_lead_byte(c) && i + 1 < end) {
      pending.append(s, i, 2);
      i += 2;
      continue;
    }
    // "{{" and "}}" give a single literal brace.
    if (c == '{' && i + 1 < end && s[i + 1] == '{') {
      pending += '{';
      i += 2;
      continue;
    }
    if (c == '}' && i + 1 < end && s[i + 1] == '}') {
      pending += '}';
      i += 2;
      continue;
    }
    if (c == '{') {
      // An embedded value: {expression} is typed out with MSGVALUE.
      std::size_t close = i + 1;
      while (close < end && s[close] != '}') close += sjis::char_length(s, close);
      if (close >= end) {
        diag_.error(f.source.name, line.number, line.column_at(i), "this '{' has no closing '}'");
        return;
      }
      bool ok = true;
      const auto tokens = tokenize(line, i + 1, close, f.source.name, diag_, ok);
      if (!ok) return;
      Cursor cur = cursor(f, line, tokens);
      ExprPtr e = expression(cur, f);
      if (!e) return;
      if (!end_of_statement(cur)) return;
      // Text before the value is flushed first, so "A{x}B" becomes MSGTEXT "A", MSGVALUE x,
      // MSGTEXT "B" and then MSGEND, in order.
      flush();
      f.body.emit(script::kCmdMsgValue, line.number);
      f.body.arg(0, form_of(*e), 0, code_of(*e));
      any = true;
      i = close + 1;
      continue;
    }
    if (c == '}') {
      diag_.error(f.source.name, line.number, line.column_at(i), "write '}}' for a '}' in a message");
      return;
    }
    pending += static_cast<char>(c);
    ++i;
  }
  if (pending.size() > 8000) {
    diag_.error(f.source.name, line.number, 0, "this message is longer than 8000 bytes");
    return;
  }
  if (!pending.empty()) any = true;
  flush();
  // A line with neither text nor a value, such as a lone backslash, emits nothing, not even
  // MSGEND.
  if (!any) return;
  settle_open_loops();
  // The end of a message: the task's state word gets the message number (its low byte is
  // the record's id byte and stays 0), the second word the source line.
  ++message_count_;
  f.body.emit(script::kCmdMsgEnd, line.number);
  ArgumentRecord r{};
  r.id = 0;
  // The 24-bit message number is split over three bytes; message 300 (0x12C) gives 0x2C, 0x01 and
  // 0.
  r.unused = static_cast<std::uint8_t>(message_count_ & 0xFF);
  r.form = static_cast<std::uint8_t>((message_count_ >> 8) & 0xFF);
  r.op = static_cast<std::uint8_t>((message_count_ >> 16) & 0xFF);
  r.length = line.number;
  r.offset = 0;
  f.body.push(r);
}

// Arguments that name a resource the engine loads, for --check.
struct ResourceArgument {
  int command;
  int argument;
  ResourceKind kind;
};
// Pairs of command and argument number whose constant text names a resource; note_argument matches
// against them.
constexpr ResourceArgument kResourceArguments[] = {
    {script::kCmdLayer, 33, ResourceKind::kImage},  // file
    {script::kCmdSound, 2, ResourceKind::kSound},   // file
    {script::kCmdMovie, 0, ResourceKind::kMovie},   // file
    {script::kCmdLayerFrame, 2, ResourceKind::kFile},
    {script::kCmdCsvRead, 0, ResourceKind::kFile},
};
// Commands after which a loop's body has waited or may leave the loop.
constexpr int kSettlingCommands[] = {script::kCmdWait, script::kCmdEnd, script::kCmdTaskEnd, script::kCmdMsgBox,
                                     script::kCmdDataLoad};

void Compiler::command(File& f, Cursor& c, int id, int line) {
  const auto& spec = script::kCommandTable[id];
  f.body.emit(id, line);
  // These commands mark all open loops as settling before their arguments are parsed.
  if (std::find(std::begin(kSettlingCommands), std::end(kSettlingCommands), id) != std::end(kSettlingCommands))
    settle_open_loops();
  std::set<int> seen;
  // A command may be written with no arguments at all.
  if (c.at_end()) return;
  do {
    const Token& name = c.peek();
    int arg = -1;
    if (name.kind == Tok::kIdent) {
      arg = script::find_argument(id, name.text);
      if (arg < 0) {
        c.error("'" + std::string(spec.name) + "' has no argument '" + name.text + "'");
        return;
      }
    } else if (name.kind == Tok::kInt) {
      // Arguments may also be named by number, 0 to 255, for ones without a name in the table.
      arg = name.ival >= 0 && name.ival < 256 ? static_cast<int>(name.ival) : -1;
      if (arg < 0) {
        c.error("an argument number lies in 0..255");
        return;
      }
    } else {
      c.error("expected an argument name" + c.describe());
      return;
    }
    c.next();
    // Duplicates are detected by argument number, so a named and a numbered form of one argument
    // also collide.
    if (!seen.insert(arg).second) {
      c.error_at(name.pos, "the argument '" + name.text + "' is given twice");
      return;
    }
    static const std::pair<std::string_view, std::uint8_t> kOps[] = {
        {"=", 0}, {"+=", 1}, {"-=", 2}, {"*=", 3}, {"/=", 4}};
    std::uint8_t op = 255;
    for (const auto& [text, code] : kOps) {
      // Every operator text is tried; at most one can match the current token.
      if (c.is(text)) op = code;
    }
    if (op == 255) {
      c.error("expected '=' after the argument name" + c.describe());
      return;
    }
    c.next();
    // A bare array name names the whole variable (for example the variable a save stores).
    if (c.peek().kind == Tok::kIdent && (c.is(",", 1) || c.peek(1).kind == Tok::kEnd)) {
      const Variable* v = read(f, c.peek().text);
      if (v && !v->system && !v->sizes.empty()) {
        c.next();
        std::vector<std::uint8_t> whole;
        emit_var(whole, 'v', 0, v->number);
        f.body.arg(arg, static_cast<std::uint8_t>(v->type), op, whole);
        continue;
      }
    }
    ExprPtr value = expression(c, f);
    if (!value) return;
    // Argument numbers beyond the command's table are treated as numbers.
    const std::uint8_t klass = static_cast<std::size_t>(arg) < spec.args.size() ? spec.args[arg].value_class
                                                                                 : static_cast<std::uint8_t>(script::kNumber);
    // A text given for a number is refused unless it is a plain variable reference the check
    // resolved.
    if (klass == script::kNumber && value->type == Type::kText && !(value->kind == Expr::kVar && value->var)) {
      c.error_at(value->pos, "the argument '" + name.text + "' takes a number, not a text");
      return;
    }
    if (klass == script::kTextArg && value->type != Type::kText) {
      // A number given for a text argument is written as its decimal text.
      auto conv = std::make_unique<Expr>();
      conv->kind = Expr::kConv;
      conv->op = 's';
      conv->pos = value->pos;
      conv->type = Type::kText;
      conv->kids.push_back(std::move(value));
      value = std::move(conv);
    }
    if (facts_) note_argument(f, *c.line, id, arg, *value);
    f.body.arg(arg, form_of(*value), op, code_of(*value));
  } while (c.accept(","));
  // Its result is not needed, since nothing follows the arguments; a stray token has been
  // reported.
  end_of_statement(c);
}

void Compiler::assignment(File& f, Cursor& c, int line) {
  // The target is parsed as an expression so that an indexed element such as a[i, 2] is accepted;
  // only a plain variable without a prefix passes.
  ExprPtr target = parse_expression(c);
  if (!target) return;
  if (target->kind != Expr::kVar || target->prefix) {
    c.error_at(target->pos, "the left side of an assignment must be a variable");
    return;
  }
  const Variable* v = lookup(f, target->text);
  if (!v) {
    c.error_at(target->pos, "unknown variable '" + target->text + "'");
    return;
  }
  // An array named without an index, that is not indirect, is assigned as a whole.
  const bool whole = !target->indexed && !v->sizes.empty() && !v->indirect;
  // Index expressions of the target are read; the target itself is written.
  const auto target_lookup = [&](const std::string& n) { return n == target->text ? lookup(f, n) : read(f, n); };
  // A whole array has no index expressions to check.
  if (!whole && !check_expression(*target, target_lookup, c)) return;
  target->var = v;
  static const std::pair<std::string_view, std::uint8_t> kOps[] = {
      {"=", 0}, {"+=", 1}, {"-=", 2}, {"*=", 3}, {"/=", 4}, {"%=", 5}, {"&=", 6}, {"|=", 7}, {"^=", 8}};
  std::uint8_t op = 255;
  for (const auto& [text, code] : kOps) {
    if (c.is(text)) op = code;
  }
  if (op == 255) {
    c.error("expected an assignment operator ('=', '+=', ...)" + c.describe());
    return;
  }
  // The operator's position is kept for the operator errors below.
  const std::size_t op_pos = c.next().pos;
  ExprPtr value = expression(c, f);
  if (!value || !end_of_statement(c)) return;
  if (v->system && !v->writable) {
    c.error_at(target->pos, "the system variable '" + v->name + "' cannot be assigned");
    return;
  }
  // Among system variables, number 53 takes any operator, 54 the codes 1 to 4, an indirect one
  // any; the rest '=' only.
  if (v->system && op != 0 && !(v->number == 53 || (v->number == 54 && op <= 4) || v->indirect)) {
    c.error_at(op_pos, "this system variable takes '=' only");
    return;
  }
  if (whole && op != 0) {
    c.error_at(op_pos, "a whole array is assigned with '=' only");
    return;
  }
  if (v->type == Type::kText) {
    if (value->type != Type::kText) {
      c.error_at(value->pos, "the text variable '" + v->name + "' needs a text (use str())");
      return;
    }
    // Codes 0 and 1, so a text variable takes '=' and '+=' only.
    if (op > 1) {
      c.error_at(op_pos, "a text variable takes '=' and '+=' only");
      return;
    }
  } else if (value->type == Type::kText) {
    c.error_at(value->pos, "the number variable '" + v->name + "' needs a number (use val())");
    return;
  }
  if (v->type == Type::kInt && uses_float(*value) && op >= 5) {
    // Fine: LET evaluates the value as an integer for integer variables.
  }
  std::vector<std::uint8_t> dest;
  // A whole array is written with the 'v' variable code; an element uses the target expression's
  // own code.
  if (whole) emit_var(dest, 'v', 0, v->number);
  else dest = code_of(*target);
  // LET gets the destination as record 0, with the variable's type as form and the operator, and
  // the value as record 1.
  f.body.emit(script::kCmdLet, line);
  f.body.arg(0, static_cast<std::uint8_t>(v->type), op, dest);
  f.body.arg(1, form_of(*value), 0, code_of(*value));
}

void Compiler::dim(File& f, Cursor& c, int line) {
  c.next();
  Type type;
  int id;
  if (c.is_word("int")) type = Type::kInt, id = script::kCmdIntDim;
  else if (c.is_word("float")) type = Type::kFloat, id = script::kCmdRealDim;
  else if (c.is_word("text")) type = Type::kText, id = script::kCmdStrDim;
  else {
    c.error("expected 'int', 'float' or 'text' after 'dim'");
    return;
  }
  c.next();
  const Token& name = c.peek();
  if (name.kind != Tok::kIdent) {
    c.error("expected a variable name" + c.describe());
    return;
  }
  c.next();
  // Resolved with lookup, so reshaping does not count as reading the variable.
  const Variable* v = lookup(f, name.text);
  if (!v || v->system) {
    c.error_at(name.pos, v ? "'dim' reshapes user variables only" : "unknown variable '" + name.text + "'");
    return;
  }
  if (v->type != type) {
    c.error_at(name.pos, "'" + v->name + "' is declared with another type");
    return;
  }
  if (!c.expect("[")) return;
  // Unlike declarations, sizes here may be any number expressions, evaluated when the instruction
  // runs.
  std::vector<ExprPtr> sizes;
  do {
    ExprPtr e = expression(c, f);
    if (!e) return;
    if (e->type == Type::kText) {
      c.error_at(e->pos, "an array size is a number");
      return;
    }
    sizes.push_back(std::move(e));
  } while (c.accept(","));
  if (!c.expect("]")) return;
  if (sizes.size() > 8) {
    c.error_at(name.pos, "an array has at most 8 dimensions");
    return;
  }
  ExprPtr value;
  if (c.accept("=")) {
    value = expression(c, f);
    if (!value) return;
    if ((value->type == Type::kText) != (type == Type::kText)) {
      c.error_at(value->pos, type == Type::kText ? "a text array is filled with a text" : "a number array is filled with a number");
      return;
    }
  } else {
    // Without '=', a default-constructed integer or text literal of the array's type is the fill
    // value.
    value = std::make_unique<Expr>();
    value->kind = type == Type::kText ? Expr::kText : Expr::kInt;
    value->type = type == Type::kText ? Type::kText : Type::kInt;
  }
  if (!end_of_statement(c)) return;
  // The target is an array reference read in declaration mode: the variable and the list
  // of sizes, nothing is read.
  std::vector<std::uint8_t> target;
  // For "dim int a[3, n]" the bytes are: V a, 3, ',', n, ')'.
  emit_var(target, 'V', 0, v->number);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (k) emit_op(target, ',');
    emit_expression(*sizes[k], target);
  }
  emit_op(target, ')');
  f.body.emit(id, line);
  f.body.arg(0, script::kFormInt, 0, target);
  f.body.arg(1, form_of(*value), 0, code_of(*value));
}

void Compiler::jump(File& f, Cursor& c, int line) {
  c.next();
  std::vector<std::uint8_t> code;
  const Token& t = c.peek();
  // A bare identifier ending the statement is a label name; its existence is checked after all
  // files are compiled.
  if (t.kind == Tok::kIdent && c.peek(1).kind == Tok::kEnd) {
    label_uses_.push_back({t.text, f.source.name, c.line->number, c.line->column_at(t.pos)});
    emit_text(code, t.text);
    c.next();
  } else {
    ExprPtr e = expression(c, f);
    if (!e) return;
    if (e->type != Type::kText) {
      c.error_at(e->pos, "a jump target is a label name (a text)");
      return;
    }
    // A target that folds to a constant text is still checked as a label; any other makes --check
    // skip the unreached-label warnings.
    if (auto k = fold(*e); k && std::holds_alternative<std::string>(*k))
      label_uses_.push_back({std::get<std::string>(*k), f.source.name, c.line->number, c.line->column_at(e->pos)});
    else if (facts_)
      facts_->computed_targets = true;
    code = code_of(*e);
  }
  if (!end_of_statement(c)) return;
  // A goto counts as a way out of every open loop.
  settle_open_loops();
  f.body.emit(script::kCmdGoto, line);
  f.body.arg(0, script::kFormText, 0, code);
}

void Compiler::call(File& f, Cursor& c, int line, bool is_return) {
  c.next();
  std::vector<std::uint8_t> label;
  if (!is_return) {
    const Token& t = c.peek();
    // A label may be written bare or as a text literal; both are checked after all files.
    if (t.kind == Tok::kIdent) {
      label_uses_.push_back({t.text, f.source.name, c.line->number, c.line->column_at(t.pos)});
      emit_text(label, t.text);
      c.next();
    } else if (t.kind == Tok::kText) {
      label_uses_.push_back({t.text, f.source.name, c.line->number, c.line->column_at(t.pos)});
      emit_text(label, t.text);
      c.next();
    } else if (c.accept("[")) {
      // call [expression](...) names the label by a computed text.
      ExprPtr e = expression(c, f);
      if (!e || !c.expect("]")) return;
      if (e->type != Type::kText) {
        c.error_at(e->pos, "a call target is a label name (a text)");
        return;
      }
      label = code_of(*e);
      if (facts_) facts_->computed_targets = true;
    } else {
      c.error("expected a label name after 'call'" + c.describe());
      return;
    }
  }
  // Values: positional (the kind follows the value's type) or named i1..i16, f1..f16, s1..s16.
  struct Value {
    int kind;  // 0 int, 1 float, 2 text
    int slot;  // 1..16
    ExprPtr e;
  };
  std::vector<Value> values;
  // A positional value takes the slot after the last one used for its kind: "call f(1, i5=2, 3)"
  // puts 1 in i1, 2 in i5 and 3 in i6.
  int next_slot[3] = {1, 1, 1};
  bool parens = false;
  // Only a call takes parentheses; a return lists its values directly, as in "return 1, s1=t".
  if (!is_return) parens = c.accept("(");
  const bool any = parens ? !c.is(")") : !c.at_end();
  if (any) {
    do {
      int kind = -1, slot = 0;
      const Token& t = c.peek();
      // A named slot is an identifier of i, f or s and one or two digits followed by '='; "f0"
      // matches and is then refused by the range check.
      if (t.kind == Tok::kIdent && c.is("=", 1) && t.text.size() >= 2 && t.text.size() <= 3 &&
          (t.text[0] == 'i' || t.text[0] == 'f' || t.text[0] == 's') &&
          std::all_of(t.text.begin() + 1, t.text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        kind = t.text[0] == 'i' ? 0 : t.text[0] == 'f' ? 1 : 2;
        slot = std::stoi(t.text.substr(1));
        if (slot < 1 || slot > kMaxValues) {
          c.error("value slots are numbered 1.." + std::to_string(kMaxValues));
          return;
        }
        c.next();
        c.next();
      }
      ExprPtr e = expression(c, f);
      if (!e) return;
      const int natural = e->type == Type::kText ? 2 : e->type == Type::kFloat ? 1 : 0;
      if (kind < 0) {
        kind = natural;
        slot = next_slot[kind];
      } else if ((kind == 2) != (natural == 2)) {
        c.error_at(e->pos, kind == 2 ? "a text slot takes a text" : "a number slot takes a number");
        return;
      }
      if (slot > kMaxValues) {
        c.error_at(e->pos, std::string("more than 16 ") + (kind == 0 ? "integer" : kind == 1 ? "float" : "text") +
                               " values");
        return;
      }
      next_slot[kind] = slot + 1;
      for (const auto& v : values) {
        if (v.kind == kind && v.slot == slot) {
          c.error_at(e->pos, "this value slot is given twice");
          return;
        }
      }
      values.push_back({kind, slot, std::move(e)});
    } while (c.accept(","));
  }
  if (parens && !c.expect(")")) return;
  if (!end_of_statement(c)) return;
  settle_open_loops();  // a call may wait in the called label; a return leaves
  script::ValueCounts counts;
  // Each kind's count is its highest slot used, so i5 alone gives five integers; the counts travel
  // in the instruction's word.
  for (const auto& v : values) {
    int& n = v.kind == 0 ? counts.ints : v.kind == 1 ? counts.floats : counts.texts;
    n = std::max(n, v.slot);
  }
  // GOSUB's record 0 is the label, so its values start at id 1; RETURN's start at 0.
  const int base = is_return ? 0 : 1;
  f.body.emit(is_return ? script::kCmdReturn : script::kCmdGosub, line, script::encode_value_counts(counts));
  if (!is_return) f.body.arg(0, script::kFormText, 0, label);
  for (const auto& v : values) {
    // Text slot 2 of a call gets id 1 + 2 * 16 + 1 = 34; in a return it gets 33.
    const int id = base + v.kind * kMaxValues + v.slot - 1;
    // Float slots are evaluated as floats by the handler: an integer value goes in float form.
    std::uint8_t form = form_of(*v.e);
    if (v.kind == 1) form = script::kFormFloat;
    f.body.arg(id, form, 0, code_of(*v.e));
  }
}

void Compiler::flow(File& f, Cursor& c, const std::string& w, int line) {
  // The keyword's position, used for block errors and the block's column.
  const std::size_t pos = c.next().pos;
  Body& b = f.body;
  auto condition = [&]() -> ExprPtr {
    ExprPtr e = expression(c, f);
    if (!e) return nullptr;
    if (e->type == Type::kText) {
      c.error_at(e->pos, "a condition is a number (compare texts with '==' or '!=')");
      return nullptr;
    }
    if (!end_of_statement(c)) return nullptr;
    return e;
  };
  auto count_blocks = [&] {
    int n = 0;
    // Counts if and while blocks; count_loops counts loop blocks, as the two limits are separate.
    for (const auto& blk : blocks_) n += blk.kind != Block::kLoop;
    return n;
  };
  auto count_loops = [&] {
    int n = 0;
    for (const auto& blk : blocks_) n += blk.kind == Block::kLoop;
    return n;
  };
  if (w == "if" || w == "while") {
    ExprPtr e = condition();
    if (!e) {
      // Still opened, so that its 'elif', 'else' and 'end' do not report again.
      blocks_.push_back(Block{w == "if" ? Block::kIf : Block::kWhile, line, pos, SIZE_MAX, {}, false});
      return;
    }
    // Checked only after a valid condition; a block refused here is not opened, so its 'end' then
    // reports no open block.
    if (count_blocks() >= kMaxBlocks) {
      c.error_at(pos, "more than 63 conditional blocks are open");
      return;
    }
    Block blk{w == "if" ? Block::kIf : Block::kWhile, line, pos, SIZE_MAX, {}, false};
    blk.column = c.line->column_at(pos);
    if (blk.kind == Block::kWhile) {
      // Only a while whose condition folds to a nonzero constant, as "while 1", is endless.
      const auto k = fold(*e);
      blk.endless = k && ((std::holds_alternative<std::int64_t>(*k) && std::get<std::int64_t>(*k) != 0) ||
                          (std::holds_alternative<double>(*k) && std::get<double>(*k) != 0.0));
    }
    // Both if and while open with IF: record 1 is the next-branch target, record 2 the end target.
    b.emit(script::kCmdIf, line);
    b.arg(0, form_of(*e), 0, code_of(*e));
    blk.next_record = b.target(1);
    blk.end_records.push_back(b.target(2));
    if (blk.kind == Block::kWhile) blk.next_record = SIZE_MAX;  // a while has no other branch
    blocks_.push_back(std::move(blk));
    return;
  }
  if (w == "elif" || w == "else") {
    if (blocks_.empty() || blocks_.back().kind != Block::kIf) {
      c.error_at(pos, "'" + w + "' without an open 'if'");
      return;
    }
    Block& blk = blocks_.back();
    if (blk.has_else) {
      c.error_at(pos, "'" + w + "' after 'else'");
      return;
    }
    ExprPtr e;
    if (w == "elif") {
      e = condition();
      if (!e) return;
    } else if (!end_of_statement(c)) {
      return;
    }
    // The branch that ran leaves the block through ELSE (to the block's IFEND).
    b.emit(script::kCmdElse, line);
    const int start = b.here();
    // For IF at 10 with body at 11 and 12, elif emits ELSE at 13, so the IF's record 1 gets 14,
    // where the ELSEIF goes.
    if (blk.next_record != SIZE_MAX) b.args[blk.next_record].length = start;
    blk.next_record = SIZE_MAX;
    if (w == "elif") {
      b.emit(script::kCmdElseIf, line);
      b.arg(0, form_of(*e), 0, code_of(*e));
      blk.next_record = b.target(1);
    } else {
      blk.has_else = true;
    }
    return;
  }
  if (w == "end") {
    if (!end_of_statement(c)) return;
    if (blocks_.empty()) {
      c.error_at(pos, "'end' without an open 'if', 'while' or 'loop'");
      return;
    }
    Block blk = std::move(blocks_.back());
    blocks_.pop_back();
    // An endless loop or while whose body never settled is noted for the busy-loop warning.
    if (facts_ && blk.endless && !blk.settles) facts_->busy_loops.push_back({f.source.name, blk.line, blk.column});
    if (blk.kind == Block::kWhile) {
      // Back to the head: IFCONTINUE 1 runs the opening IF again.
      b.emit(script::kCmdIfContinue, line);
      std::vector<std::uint8_t> one;
      emit_int(one, 1);
      b.arg(0, script::kFormInt, 0, one);
    }
    const int close = b.emit(blk.kind == Block::kLoop ? script::kCmdLoopEnd : script::kCmdIfEnd, line);
    // The closing instruction's index goes into the IF's record 2 or the LOOP's record 1.
    for (std::size_t r : blk.end_records) b.args[r].length = close;
    return;
  }
  if (w == "loop") {
    ExprPtr e;
    if (!c.at_end()) {
      e = condition();
      if (!e) {
        blocks_.push_back(Block{Block::kLoop, line, pos, SIZE_MAX, {}, false});
        return;
      }
    }
    if (count_loops() >= kMaxLoops) {
      c.error_at(pos, "more than 63 loops are open");
      return;
    }
    Block blk{Block::kLoop, line, pos, SIZE_MAX, {}, false};
    blk.column = c.line->column_at(pos);
    blk.endless = !e;
    b.emit(script::kCmdLoop, line);
    std::vector<std::uint8_t> count;
    if (e) count = code_of(*e);
    else emit_int(count, -1);  // endless: runs until a break
    b.arg(0, e ? form_of(*e) : static_cast<std::uint8_t>(script::kFormInt), 0, count);
    blk.end_records.push_back(b.target(1));
    blocks_.push_back(std::move(blk));
    return;
  }
  // break / continue [n]: leave or repeat the n-th enclosing loop or while.
  std::int64_t n = 1;
  if (!c.at_end()) {
    const Token& t = c.peek();
    if (t.kind != Tok::kInt || t.ival < 1) {
      c.error("'" + w + "' takes a constant count of 1 or more");
      return;
    }
    n = t.ival;
    c.next();
  }
  if (!end_of_statement(c)) return;
  int seen = 0;
  int target = -1;
  // Walks outward counting only loop and while blocks; the n-th one found is the target.
  for (int k = static_cast<int>(blocks_.size()) - 1; k >= 0; --k) {
    if (blocks_[k].kind != Block::kIf && ++seen == n) {
      target = k;
      break;
    }
  }
  if (target < 0) {
    c.error_at(pos, seen == 0 ? "'" + w + "' outside any 'loop' or 'while'"
                              : "'" + w + " " + std::to_string(n) + "' but only " + std::to_string(seen) +
                                    " loops are open");
    return;
  }
  const bool loop = blocks_[target].kind == Block::kLoop;
  // Only break settles, and only the loop or while it leaves.
  if (w == "break") blocks_[target].settles = true;
  int count = 0;
  for (int k = static_cast<int>(blocks_.size()) - 1; k >= target; --k) {
    // Counts blocks of the target's family from the innermost to the target: with while, if open,
    // break gives IFBREAK 2; with loop, while, if, "break 2" gives LOOPBREAK 1.
    count += loop ? blocks_[k].kind == Block::kLoop : blocks_[k].kind != Block::kLoop;
  }
  const bool brk = w == "break";
  b.emit(loop ? (brk ? script::kCmdLoopBreak : script::kCmdLoopContinue)
              : (brk ? script::kCmdIfBreak : script::kCmdIfContinue),
         line);
  std::vector<std::uint8_t> code;
  emit_int(code, count);
  b.arg(0, script::kFormInt, 0, code);
}

void Compiler::note_argument(const File& f, const SourceLine& line, int id, int arg, const Expr& value) {
  const auto k = fold(value);
  // Only a constant text can be checked; anything computed leaves text null.
  const std::string* text = k && std::holds_alternative<std::string>(*k) ? &std::get<std::string>(*k) : nullptr;
  // Label names given to TASK and LABELEXIST reach labels as well as goto and call do.
  if ((id == script::kCmdTask && arg == 34) || (id == script::kCmdLabelExist && arg == 0)) {
    if (text) facts_->label_uses.insert(*text);
    else facts_->computed_targets = true;
    return;
  }
  // Non-constant or empty resource names are not checked.
  if (!text || text->empty()) return;
  for (const auto& r : kResourceArguments) {
    if (r.command == id && r.argument == arg)
      facts_->resources.push_back({r.kind, *text, std::string(script::kCommandTable[id].name), place(f, line, value.pos)});
  }
}

// ---- Driver ---------------------------------------------------------------------------------

bool Compiler::run(const std::vector<SourceInput>& sources, const std::vector<std::pair<int, std::string>>& messages,
                   CompileOutput& out) {
  // Limited because each label stores its file number as a 16-bit integer.
  if (sources.size() > 32767) {
    diag_.error("", 0, 0, "a project has at most 32767 source files");
    return false;
  }
  files_.resize(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) {
    files_[k].source.name = sources[k].name;
    decode_source(sources[k].bytes, files_[k].source, diag_);
  }
  // All declarations of all files come before any body, so a body may use a global declared in a
  // later file.
  declare_system_variables();
  for (std::size_t k = 0; k < files_.size(); ++k) collect_declarations(files_[k], static_cast<int>(k));
  for (std::size_t k = 0; k < files_.size(); ++k) compile_file(files_[k], static_cast<int>(k));
  // Labels are resolved after every file, so jumps may go forward and across files.
  for (const auto& use : label_uses_) {
    if (!label_index_.count(use.name)) diag_.error(use.file, use.line, use.column, "unknown label '" + use.name + "'");
    if (facts_) facts_->label_uses.insert(use.name);
  }
  if (!label_index_.count("SYSTEM_START"))
    diag_.warning("", 0, 0, "no label SYSTEM_START: the engine starts the task SYSTEM there");
  for (const auto& f : files_) {
    if (f.body.code.size() > 0x7FFFFFF)
      diag_.error(f.source.name, 0, 0, "this file compiles to too many instructions");
  }
  // Any error stops the compile before anything reaches the writer.
  if (!diag_.ok()) return false;

  // Declarations: the system variables first, then user variables in declaration order.
  std::vector<const Variable*> decls;
  // System variables go first, in the engine table's order, then user variables in declaration
  // order.
  for (const auto& s : script::system_variables()) decls.push_back(&system_.at(s.name));
  decls.insert(decls.end(), declared_.begin(), declared_.end());
  if (decls.size() > 0xFFFF) {
    diag_.error("", 0, 0, "too many variable declarations");
    return false;
  }

  std::vector<std::pair<int, std::string>> table;
  // "messages = english" puts the English table in place of the Japanese texts; a
  // project's own overrides (a message file) come last.
  if (project_.messages == kEnglishMessages) {
    table = english_message_table();
  } else {
    for (const auto& m : script::default_messages()) {
      std::string text;
      to_cp932(m.utf8, text);
      table.emplace_back(m.number, std::move(text));
    }
  }
  // A project message replaces the entry of the same number or is added; the table is then sorted
  // by number.
  for (const auto& m : messages) {
    auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == m.first; });
    if (it != table.end()) it->second = m.second;
    else table.push_back(m);
  }
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (table.size() > 256) {
    diag_.error("", 0, 0, "the message table holds more than 256 texts");
    return false;
  }

  WriterInput in;
  in.project = &project_;
  in.messages = std::move(table);
  if (project_.messages == kEnglishMessages) in.library_errors = english_library_errors();
  // The highest number given; two user variables make it 1001.
  in.variable_count = static_cast<std::uint32_t>(next_variable_ - 1);
  in.declarations = std::move(decls);
  for (std::size_t k = 0; k < files_.size(); ++k) {
    const auto& f = files_[k];
    WriterInput::BodyOut body;
    body.code = f.body.code;
    body.args = f.body.args;
    body.expr = f.body.expr;
    body.lines = f.body.lines;
    std::string name;
    // Forward slashes become backslashes before the name is converted to CP932.
    for (char ch : f.source.name) name += ch == '/' ? '\\' : ch;
    if (!to_cp932(name, body.source_name)) {
      diag_.error(f.source.name, 0, 0, "this file name cannot be written in Shift-JIS (CP932)");
      return false;
    }
    in.bodies.push_back(std::move(body));
  }
  for (const auto& l : labels_) {
    in.labels.push_back({l.name, name_hash(l.name), l.instruction, static_cast<std::int16_t>(l.file), l.blocks, l.loops});
  }
  write_all(in, out);
  return true;
}

}  // namespace

bool compile_project(const ProjectConfig& project, const std::vector<SourceInput>& sources,
                     const std::vector<std::pair<int, std::string>>& messages, CompileOutput& out, Diagnostics& diag,
                     CheckFacts* facts) {
  Compiler compiler(project, diag, facts);
  // Reports success only when run succeeded and the diagnostics hold no error.
  return compiler.run(sources, messages, out) && diag.ok();
}

}  // namespace tr::trcom
