// Parsers of the compiled-script files and the body binder. Everything here works on a
// Program and an ErrorReporter only; script/loader_engine.cpp connects it to the engine.

#include "script/loader.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/build_secrets.h"
#include "core/hash.h"
#include "script/command_table.h"

namespace tr::script {

namespace {

// The start-up file names are what ctx.read is asked for, and they are also the names that appear
// in read-failure and not-found reports.
constexpr std::string_view kMessageFile = "trbin\\tre.tbn";
constexpr std::string_view kCommandFile = "trbin\\trc.tbn";
constexpr std::string_view kVersionFile = "trbin\\trt.tbn";
constexpr std::string_view kListFile = "trbin\\trt_list.tbn";
constexpr std::string_view kDeclarationFile = "trbin\\trv.tbn";
constexpr std::string_view kLabelFile = "trbin\\trl.tbn";
constexpr std::string_view kConfigFile = "trbin\\trcfg.tbn";

// A malformed file is reported under the same number as an unreadable one, because malformed()
// uses kErrReadFailure.
constexpr int kErrReadFailure = 104010;
constexpr int kErrNotFound = 104060;
constexpr int kErrVersion = 105000;
constexpr int kErrCaption = 901000;
constexpr int kErrConfig = 901020;
constexpr int kErrFileNumber = 901030;
constexpr int kErrPack = 901040;

// load_version refuses any trt.tbn whose version word differs from this value.
constexpr std::uint32_t kCompilerVersion = 481;
// load_messages keeps at most this many entries. With a count of 300, it reads 256 and leaves the
// rest unread.
constexpr std::size_t kMessageSlots = 256;

// Bounds-checked little-endian reader over a file image. Every read past the end sets
// `bad` and returns zero, so a parser checks once at the end of a record.
class Reader {
 public:
  // A start position past the image marks the reader bad at once, so every read that follows
  // yields zero or empty.
  explicit Reader(std::span<const std::uint8_t> data, std::size_t pos = 0) : data_(data), pos_(pos) {
    if (pos_ > data_.size()) bad = true;
  }
  bool bad = false;

  std::size_t pos() const { return pos_; }
  // left() is zero once bad is set, so every later read also fails. A parser can chain reads and
  // test bad once.
  std::size_t left() const { return bad ? 0 : data_.size() - pos_; }

  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  // The four bytes are reinterpreted as two's complement, so FF FF FF FF reads as -1.
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() { return take(8); }
  void skip(std::size_t n) {
    if (n > left()) fail();
    else pos_ += n;
  }
  // On a shortfall this returns empty and marks the reader bad. It never hands back a partial
  // copy.
  std::string bytes(std::size_t n) {
    if (n > left()) {
      fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  /// A NUL-terminated text (the terminator is consumed).
  std::string text() {
    // The NUL search is bounded by the bytes left, so a text with no terminator before the end
    // fails instead of reading past the image.
    if (bad) return {};
    const auto* begin = data_.data() + pos_;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, data_.size() - pos_));
    if (!nul) {
      fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nul - begin));
    // The cursor moves past the terminator as well: "ab\0" advances it by 3.
    pos_ += s.size() + 1;
    return s;
  }

 private:
  // The bytes are assembled little-endian, so 34 12 read as u16 gives 0x1234.
  std::uint64_t take(std::size_t n) {
    if (n > left()) {
      fail();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  // Parking the cursor at the end keeps pos() consistent with left() being zero.
  void fail() {
    bad = true;
    pos_ = data_.size();
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

// A malformed start-up file is reported like a file that could not be read.
int malformed(LoadContext& ctx, std::string_view name) {
  // Returns -1 so a loader can report and leave in one statement.
  ctx.errors.report_fmt(kErrReadFailure, true, name);
  return -1;
}

// The lone-text-literal reading used when no load-time evaluator is installed: exactly one
// 'M' operation, with the backslash escapes the evaluator applies.
std::optional<std::string> literal_text(std::span<const std::uint8_t> code) {
  // The layout is one opcode byte, a 16-bit little-endian length, then that many bytes starting
  // with the delimiter. For example, {M, 4, 0, '"', 'a', 'b', '"'} has size 7 = 3 + 4 and gives
  // "ab". Any trailing bytes reject the whole code.
  if (code.size() < 3 || code[0] != static_cast<std::uint8_t>(op::kText)) return std::nullopt;
  const std::size_t len = code[1] | (code[2] << 8);
  if (3 + len != code.size() || len < 2) return std::nullopt;
  const std::uint8_t delimiter = code[3];
  std::string out;
  std::size_t i = 4;
  const std::size_t end = 3 + len;
  // Reading stops at the first unescaped delimiter or at the end of the operation. A closing
  // delimiter is not required.
  while (i < end && code[i] != delimiter) {
    const std::uint8_t c = code[i];
    // A CP932 lead byte copies its trail byte along with it, so a trail byte equal to the
    // delimiter or a backslash neither ends the text nor starts an escape.
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      out.push_back(static_cast<char>(c));
      if (i + 1 < end) out.push_back(static_cast<char>(code[i + 1]));
      i += 2;
    } else if (c == '\\' && i + 1 < end) {
      const std::uint8_t n = code[i + 1];
      out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : static_cast<char>(n));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return out;
}

// Records whose length field is not an expression length: compiler jump targets and the
// two words that MSGEND hands to its task.
bool holds_expression(int command, int arg_id) {
  // parse_body bounds-checks only the records for which this returns true. For IF and ELSEIF that
  // is argument 0 only, for LOOP every argument but 1, and for MSGEND none.
  switch (command) {
    case kCmdIf: return arg_id == 0;
    case kCmdElseIf: return arg_id == 0;
    case kCmdLoop: return arg_id != 1;
    case kCmdMsgEnd: return false;
    default: return true;
  }
}

}  // namespace

// A missing ctx.read counts as not found. kReported means the reader has already reported, so
// nothing more is added.
bool request_file(LoadContext& ctx, std::string_view name, std::vector<std::uint8_t>& out) {
  // The buffer is emptied first so the previous step's image is not carried into this read.
  out.clear();
  switch (ctx.read ? ctx.read(name, out) : ReadStatus::kNotFound) {
    case ReadStatus::kOk: return true;
    case ReadStatus::kNotFound: ctx.errors.report_fmt(kErrNotFound, true, name); return false;
    case ReadStatus::kReadError: ctx.errors.report_fmt(kErrReadFailure, true, name); return false;
    case ReadStatus::kPackError: ctx.errors.report_fmt(kErrPack, true, name); return false;
    case ReadStatus::kReported: return false;
  }
  return false;
}

// ---- tre.tbn -----------------------------------------------------------------------------

int load_messages(LoadContext& ctx, std::span<const std::uint8_t> file) {
  // After 8 header bytes come the count and 4 skipped bytes. Each entry is then an int32 number
  // followed by a NUL-terminated text.
  Reader r(file, 8);
  const std::uint32_t count = r.u32();
  r.skip(4);
  if (r.bad) return malformed(ctx, kMessageFile);
  std::vector<std::pair<int, std::string>> table;
  // The engine's table has 256 slots: entries past them are not read.
  const std::size_t kept = std::min<std::size_t>(count, kMessageSlots);
  table.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) {
    const std::int32_t number = r.i32();
    std::string text = r.text();
    if (r.bad) return malformed(ctx, kMessageFile);
    table.emplace_back(number, std::move(text));
  }
  // The table is copied into the program and then moved into the reporter, so both end up with the
  // same entries.
  ctx.program.messages = table;
  ctx.errors.set_message_table(std::move(table));
  return 0;
}

// ---- trc.tbn -----------------------------------------------------------------------------

int load_commands(LoadContext& ctx, std::span<const std::uint8_t> file) {
  // Each command is a name and an argument-count byte, and each argument is a name plus
  // value-class and check bytes. After the commands come the library error texts and 256 key
  // bytes.
  Reader r(file, 8);
  const std::uint32_t count = r.u32();
  r.skip(4);
  if (r.bad) return malformed(ctx, kCommandFile);
  std::vector<CommandDefinition> commands;
  for (std::uint32_t c = 0; c < count; ++c) {
    CommandDefinition def;
    def.name = r.text();
    const std::uint8_t args = r.u8();
    // The argument loop stops at the first failed read; the check after the loop reports it.
    for (int a = 0; a < args && !r.bad; ++a) {
      ArgumentDefinition arg;
      arg.name = r.text();
      arg.value_class = r.u8();
      arg.check = r.u8();
      def.args.push_back(std::move(arg));
    }
    if (r.bad) return malformed(ctx, kCommandFile);
    // Ids past the 119 slots have no handler to reach them: read and dropped.
    if (commands.size() < static_cast<std::size_t>(kCommandCount)) commands.push_back(std::move(def));
  }
  // One text is read for each slot library_errors already has.
  for (auto& text : ctx.program.library_errors) text = r.text();
  const std::string keys = r.bytes(256);
  if (r.bad) return malformed(ctx, kCommandFile);
  // The program is changed only after the whole file has parsed, so a malformed file leaves the
  // earlier command set in place.
  ctx.program.commands = std::move(commands);
  std::memcpy(ctx.program.named_keys.data(), keys.data(), 256);
  return 0;
}

// ---- trt.tbn -----------------------------------------------------------------------------

int load_version(LoadContext& ctx, std::span<const std::uint8_t> file) {
  // After 4 skipped bytes come the version, the variable count and the info count.
  Reader r(file, 4);
  const std::uint32_t version = r.u32();
  const std::uint32_t variables = r.u32();
  const std::uint32_t info = r.u32();
  if (r.bad) return malformed(ctx, kVersionFile);
  if (version != kCompilerVersion) {
    ctx.errors.report(kErrVersion, true);
    return -1;
  }
  // V + 1 records are created; a count the engine cannot index is refused.
  if (variables >= 0x10000000u) return malformed(ctx, kVersionFile);
  ctx.program.version = version;
  ctx.program.variable_count = variables;
  ctx.program.info_count = info;
  return 0;
}

// ---- trt_list.tbn ------------------------------------------------------------------------

int load_source_list(LoadContext& ctx, std::span<const std::uint8_t> file) {
  // Each entry is a number, a name length, the name bytes, 16 skipped bytes and a value: 28 bytes
  // plus the name.
  Reader r(file, 8);
  const std::uint32_t count = r.u32();
  // Each entry takes at least 28 bytes: a count the file cannot hold is malformed.
  if (r.bad || count > r.left() / 28) return malformed(ctx, kListFile);
  std::vector<std::string> names(count);
  std::vector<std::int32_t> values(count, 0);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::int32_t number = r.i32();
    const std::int32_t length = r.i32();
    if (r.bad || length < 0) return malformed(ctx, kListFile);
    std::string name = r.bytes(static_cast<std::size_t>(length));
    r.skip(16);
    const std::int32_t value = r.i32();
    if (r.bad) return malformed(ctx, kListFile);
    // A name goes to the slot given by its own number, but a value goes to slot k in file order.
    // Names and values are therefore indexed differently.
    if (number < 0 || static_cast<std::uint32_t>(number) >= count) {
      ctx.errors.report(kErrFileNumber, true);
      return -1;
    }
    // Stored NUL-terminated: a name stops at an embedded NUL.
    name.resize(std::strlen(name.c_str()));
    names[number] = std::move(name);
    values[k] = value;
  }
  ctx.program.source_names = std::move(names);
  ctx.program.source_values = std::move(values);
  // The body slots are reset to empty, one per source file; load_body fills them on demand.
  ctx.program.files.clear();
  ctx.program.files.resize(count);
  return 0;
}

// ---- trv.tbn -----------------------------------------------------------------------------

int load_declarations(LoadContext& ctx, std::span<const std::uint8_t> file) {
  // The count is 16-bit at offset 8. Each declaration is scope, class, file, variable, type,
  // dimension count, the sizes, then a value by type: 1 is an int64, 2 is double bits, and 3 is a
  // 16-bit-length expression code.
  Reader r(file, 8);
  const std::uint16_t count = r.u16();
  if (r.bad) return malformed(ctx, kDeclarationFile);
  std::vector<VariableDeclaration> decls;
  decls.reserve(count);
  for (std::uint32_t d = 0; d < count; ++d) {
    VariableDeclaration v;
    v.scope = r.u8();
    v.klass = r.u8();
    v.file = r.u16();
    v.variable = r.u16();
    v.type = r.u8();
    const std::uint8_t dims = r.u8();
    // A variable record has eight dimensions.
    if (r.bad || dims > 8) return malformed(ctx, kDeclarationFile);
    for (int i = 0; i < dims; ++i) v.sizes.push_back(r.u32());
    if (v.type == 1) {
      v.int_value = static_cast<std::int64_t>(r.u64());
    } else if (v.type == 2) {
      const std::uint64_t bits = r.u64();
      // The eight bytes are reinterpreted as a double without any numeric conversion.
      std::memcpy(&v.float_value, &bits, sizeof bits);
    } else if (v.type == 3) {
      const std::uint16_t n = r.u16();
      const std::string code = r.bytes(n);
      v.text_code.assign(code.begin(), code.end());
    } else {
      return malformed(ctx, kDeclarationFile);
    }
    if (r.bad) return malformed(ctx, kDeclarationFile);
    decls.push_back(std::move(v));
  }
  ctx.program.declarations = std::move(decls);
  return 0;
}

// ---- trl.tbn -----------------------------------------------------------------------------

int load_labels(LoadContext& ctx, std::span<const std::uint8_t> file) {
  // The count is followed by the bucket table of int32s. Each record is a length byte, the name,
  // then hash, instruction, file, block depth and loop depth.
  Reader r(file, 8);
  const std::uint32_t count = r.u32();
  LabelTable table;
  for (auto& b : table.buckets) b = r.i32();
  // Each record takes at least 13 bytes.
  if (r.bad || count > r.left() / 13) return malformed(ctx, kLabelFile);
  table.labels.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Label l;
    const std::uint8_t length = r.u8();
    l.name = r.bytes(length);
    l.hash = r.u32();
    l.instruction = r.i32();
    l.file = static_cast<std::int16_t>(r.u16());
    l.block_depth = r.u8();
    l.loop_depth = r.u8();
    if (r.bad) return malformed(ctx, kLabelFile);
    table.labels.push_back(std::move(l));
  }
  table.buckets[0] = 0;
  ctx.program.labels = std::move(table);
  return 0;
}

// ---- Start-up sequence ---------------------------------------------------------------------

int load_startup_files(LoadContext& ctx) {
  struct Step {
    std::string_view name;
    int (*load)(LoadContext&, std::span<const std::uint8_t>);
  };
  // The files load in this order and stop at the first failure, reusing one image buffer.
  const Step steps[] = {
      {kMessageFile, &load_messages},    {kCommandFile, &load_commands},
      {kVersionFile, &load_version},     {kListFile, &load_source_list},
      {kDeclarationFile, &load_declarations},
  };
  std::vector<std::uint8_t> image;
  for (const auto& step : steps) {
    if (!request_file(ctx, step.name, image)) return -1;
    if (step.load(ctx, image) < 0) return -1;
  }
  // Global variable initialisation runs after all five files and before the labels. It is skipped
  // when no hook is installed.
  if (ctx.program.init_global_variables && ctx.program.init_global_variables() < 0) return -1;
  if (!request_file(ctx, kLabelFile, image)) return -1;
  return load_labels(ctx, image);
}

// ---- Script bodies -------------------------------------------------------------------------

std::unique_ptr<ScriptFile> parse_body(std::vector<std::uint8_t> image, const std::array<std::uint8_t, 4>& key) {
  // The header holds the instruction count and four section sizes. The sections start at byte 32:
  // code, argument records, expressions, line table.
  Reader r(image, 8);
  const std::uint64_t count = r.u32();
  const std::uint64_t s1 = r.u32(), s2 = r.u32(), s3 = r.u32(), s4 = r.u32();
  if (r.bad || image.size() < 32) return nullptr;
  // The code and line sections must hold 4 bytes per instruction, the argument section whole
  // 12-byte records, and all four must fit. For count 10, s1 = s4 = 40; s2 = 36 gives 3 records;
  // and 32 + 40 + 36 + s3 + 40 must not exceed the image size.
  if (s1 != count * 4 || s4 != count * 4 || s2 % 12 != 0 || 32 + s1 + s2 + s3 + s4 > image.size()) return nullptr;
  std::uint8_t* code = image.data() + 32;
  std::uint8_t* args = code + s1;
  std::uint8_t* expr = args + s2;
  std::uint8_t* lines = expr + s3;
  // Each section is passed to scramble separately, in place, before anything is copied out.
  scramble(code, s1, key);
  scramble(args, s2, key);
  scramble(expr, s3, key);
  scramble(lines, s4, key);

  auto body = std::make_unique<ScriptFile>();
  const auto n = static_cast<std::size_t>(count);
  body->count = static_cast<std::uint32_t>(count);
  body->commands.resize(n);
  body->words.resize(n);
  body->arg_counts.resize(n);
  body->lines.resize(n);
  body->arguments.resize(s2 / 12);
  body->expressions.assign(expr, expr + s3);
  if (s2) std::memcpy(body->arguments.data(), args, s2);
  if (s4) std::memcpy(body->lines.data(), lines, s4);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Instruction ins;
    std::memcpy(&ins, code + 4 * i, 4);
    body->commands[i] = ins.command;
    body->arg_counts[i] = ins.arg_count;
    body->words[i] = ins.word;
    total += ins.arg_count;
  }
  // The per-instruction argument counts must add up to the number of records. This keeps each
  // first_args pointer set below inside the arguments vector.
  if (total != body->arguments.size()) return nullptr;
  body->first_args.resize(n);
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // These pointers point into arguments and stay valid only while that vector is not resized.
    body->first_args[i] = body->arguments.data() + next;
    for (std::size_t a = 0; a < body->arg_counts[i]; ++a) {
      // The offset and length are summed in 64 bits. With s3 = 16, offset 10 and length 5 pass,
      // while offset 12 and length 5 are refused.
      const ArgumentRecord& rec = body->arguments[next + a];
      // Every expression a record addresses lies within the expression section.
      if (holds_expression(body->commands[i], rec.id) &&
          (rec.length < 0 || rec.offset < 0 ||
           static_cast<std::uint64_t>(rec.offset) + static_cast<std::uint64_t>(rec.length) > s3))
        return nullptr;
    }
    next += body->arg_counts[i];
  }
  return body;
}

// handlers[1] holds each command's own handler, and handlers[0] holds the program's gate when one
// is set, else the same handler. Constant label names in GOTO and GOSUB records are resolved to
// label indices here.
void bind_body(const Program& program, ScriptFile& body, const HandlerLookup& handler) {
  const std::size_t n = body.count;
  body.handlers[0].assign(n, nullptr);
  body.handlers[1].assign(n, nullptr);
  auto constant = [&](const ArgumentRecord& rec) -> std::optional<std::string> {
    const std::span<const std::uint8_t> code(body.expressions.data() + rec.offset, static_cast<std::size_t>(rec.length));
    // The installed load-time evaluator is used when present; otherwise the lone-literal reading
    // is used.
    return program.constant_text ? program.constant_text(code) : literal_text(code);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const int id = body.commands[i];
    CommandHandler h = handler ? handler(id) : nullptr;
    body.handlers[1][i] = h;
    body.handlers[0][i] = program.gate ? program.gate : h;
    ArgumentRecord* first = body.first_args[i];
    const int argc = body.arg_counts[i];
    // A resolved GOTO keeps the label as kResolvedLabel + index in its length field. An unknown or
    // non-constant name leaves the record as it was.
    if (id == kCmdGoto && argc > 0 && !first->resolved()) {
      if (auto name = constant(*first)) {
        const int label = program.labels.find(*name);
        if (label >= 0) first->length = kResolvedLabel + label;
      }
    } else if (id == kCmdGosub) {
      for (int a = 0; a < argc; ++a) {
        ArgumentRecord& rec = first[a];
        if (rec.id != 0) continue;
        int label = -1;
        if (auto name = constant(rec)) label = program.labels.find(*name);
        // Each GOSUB record with id 0 gets its label index; a name that is not found is stored as
        // 0.
        rec.set_gosub_label(static_cast<std::uint16_t>(label > 0 ? label : 0));
      }
    }
  }
}

// Bodies are cached per number: read, parse, bind, store, then initialise that file's variables. A
// failure returns null without reporting and leaves the slot empty, so a later call tries again.
ScriptFile* load_body(LoadContext& ctx, int number) {
  Program& program = ctx.program;
  if (number < 0 || static_cast<std::size_t>(number) >= program.files.size()) return nullptr;
  if (program.files[number]) return program.files[number].get();
  std::vector<std::uint8_t> image;
  // Unlike request_file, a status other than OK reports nothing here.
  if (!ctx.read || ctx.read(body_file_name(number), image) != ReadStatus::kOk) return nullptr;
  auto body = parse_body(std::move(image), ctx.key);
  if (!body) return nullptr;
  bind_body(program, *body, ctx.handler);
  program.files[number] = std::move(body);
  if (program.init_file_variables) program.init_file_variables(number);
  return program.files[number].get();
}

// ---- trcfg.tbn ---------------------------------------------------------------------------

int parse_engine_config(std::span<const std::uint8_t> file, EngineConfig& config, devsupport::ErrorReporter& errors,
                        int desktop_width, int desktop_height) {
  // The fields start at offset 16 and are parsed into a local, so config changes only when every
  // check passes.
  Reader r(file, 16);
  EngineConfig c;
  std::int32_t width = r.i32();
  std::int32_t height = r.i32();
  c.show_first_frame = static_cast<std::uint8_t>(r.i32());
  for (auto& b : c.image_order) b = r.u8();
  for (auto& b : c.sound_order) b = r.u8();
  const std::int32_t frame_thread = r.i32();
  c.debug_mode = static_cast<std::uint8_t>(r.i32());
  c.sound_mode = static_cast<std::uint8_t>(r.i32());
  c.resizable = static_cast<std::uint8_t>(r.i32());
  c.frame_style = static_cast<std::uint8_t>(r.i32());
  for (auto& s : c.stored) s = r.i32();
  r.skip(4);
  const std::uint16_t length = r.u16();
  c.caption = r.bytes(length);
  if (r.bad) {
    errors.report_fmt(kErrReadFailure, true, kConfigFile);
    return -1;
  }
  // A 0×0 size means the desktop size. Otherwise width must be 128 to 8192 and height 16 to 8192;
  // for example, 100×600 is refused.
  if (width == 0 && height == 0) {
    width = desktop_width;
    height = desktop_height;
  } else if (width < 128 || width > 8192 || height < 16 || height > 8192) {
    errors.report(kErrConfig, true);
    return -1;
  }
  if (c.caption.size() > 128) {
    errors.report(kErrCaption, true);
    return -1;
  }
  // An empty caption becomes a single space.
  if (c.caption.empty()) c.caption.assign(1, ' ');
  if (frame_thread != 0 && frame_thread != 1) {
    errors.report(kErrConfig, true);
    return -1;
  }
  c.screen_width = width;
  c.screen_height = height;
  c.frame_thread = static_cast<std::uint8_t>(frame_thread);
  // Returns the smallest of 256 to 4096 that is not below the size: 200 gives 256, 800 gives 1024,
  // and 5000 is capped at 4096.
  auto texture = [](std::int32_t size) {
    for (std::int32_t t : {256, 512, 1024, 2048, 4096}) {
      if (t >= size) return t;
    }
    return 4096;
  };
  // A texture size already set in the incoming config takes precedence over the computed one.
  c.texture_width = config.texture_width ? config.texture_width : texture(width);
  c.texture_height = config.texture_height ? config.texture_height : texture(height);
  // All of config is replaced; only the two texture sizes carry over from its previous contents.
  config = std::move(c);
  return 0;
}

}  // namespace tr::script
