// trbin file writers.

#include "tools/trcom/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/sjis.h"
#include "script/command_table.h"
#include "script/messages.h"
#include "script/sysvar_table.h"
#include "tools/trcom/source_text.h"

namespace tr::trcom {

namespace {

// Appends little-endian whatever the host order: u32(0x01020304) adds 04 03 02 01.
class Bytes {
 public:
  std::vector<std::uint8_t> data;
  void u8(std::uint32_t v) { data.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) { u8(v), u8(v >> 8); }
  void u32(std::uint32_t v) { u16(v), u16(v >> 16); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { u32(static_cast<std::uint32_t>(v)), u32(static_cast<std::uint32_t>(v >> 32)); }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  void text(const std::string& s) {  // NUL-terminated
    raw(s.data(), s.size());
    u8(0);
  }
  // Writes four tag bytes, then zeros up to total. A total of 8 gives the tag plus four zeros; 4
  // gives the tag alone.
  void tag(const char (&t)[5], std::size_t total) {  // reserved header bytes
    raw(t, 4);
    for (std::size_t i = 4; i < total; ++i) u8(0);
  }
};

using sjis::cp932;  // core/sjis.h

}  // namespace

// The sort is stable, so labels with the same hash and name keep their input order. Walking
// backwards leaves each bucket at its smallest index. For example hashes 0x01…, 0x01…, 0x05… give
// buckets[1]=0 and buckets[5]=2, and every other bucket 3.
void sort_labels(std::vector<script::Label>& labels, std::array<std::int32_t, 256>& buckets) {
  std::stable_sort(labels.begin(), labels.end(), [](const script::Label& a, const script::Label& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return a.name < b.name;
  });
  const auto n = static_cast<std::int32_t>(labels.size());
  buckets.fill(n);
  for (std::int32_t i = n - 1; i >= 0; --i) buckets[labels[i].hash >> 24] = i;
}

// in.project must be set. Files are appended in a fixed order: tre, trc, trt, trt_list, trv, trl,
// trcfg, then one per body.
void write_all(const WriterInput& in, CompileOutput& out) {
  const ProjectConfig& p = *in.project;
  out.files.clear();
  auto add = [&](std::string name, Bytes&& b) { out.files.push_back({std::move(name), std::move(b.data)}); };

  {  // tre.tbn: message texts
    Bytes b;
    b.tag("TRE1", 8);
    // A count and a zero word, then each number with its NUL-terminated text, in in.messages
    // order.
    b.u32(static_cast<std::uint32_t>(in.messages.size()));
    b.u32(0);
    for (const auto& [number, text] : in.messages) {
      b.i32(number);
      b.text(text);
    }
    add("tre.tbn", std::move(b));
  }
  {  // trc.tbn: command definitions, library error texts, named-key map
    Bytes b;
    b.tag("TRC1", 8);
    b.u32(script::kCommandCount);
    b.u32(0);
    for (const auto& cmd : script::kCommandTable) {
      b.text(std::string(cmd.name));
      // Argument counts are stored in a single byte.
      b.u8(static_cast<std::uint32_t>(cmd.args.size()));
      for (const auto& a : cmd.args) {
        b.text(std::string(a.name));
        b.u8(a.value_class);
        b.u8(a.check);
      }
    }
    // With no texts given, the library's own are used; each text is converted to CP932.
    const auto library_errors = in.library_errors.empty() ? script::library_error_texts() : in.library_errors;
    for (const char* t : library_errors) b.text(cp932(t));
    const auto keys = script::named_key_map();
    b.raw(keys.data(), keys.size());
    add("trc.tbn", std::move(b));
  }
  // Sums the instruction counts of all bodies; trt.tbn stores the total capped at 0xFFFFFFFF.
  std::uint64_t total = 0;
  for (const auto& body : in.bodies) total += body.code.size();
  {  // trt.tbn: version and variable count
    Bytes b;
    b.tag("TRT1", 4);
    b.u32(kCompilerVersion);
    b.u32(in.variable_count);
    b.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
    b.u32(0);
    add("trt.tbn", std::move(b));
  }
  {  // trt_list.tbn: source names; the value of each entry is its instruction count
    Bytes b;
    b.tag("TRL1", 8);
    b.u32(static_cast<std::uint32_t>(in.bodies.size()));
    // Each entry holds the index, the name length, the name without a NUL, 16 zero bytes and the
    // instruction count.
    for (std::size_t k = 0; k < in.bodies.size(); ++k) {
      const auto& body = in.bodies[k];
      b.i32(static_cast<std::int32_t>(k));
      b.i32(static_cast<std::int32_t>(body.source_name.size()));
      b.raw(body.source_name.data(), body.source_name.size());
      for (int i = 0; i < 16; ++i) b.u8(0);
      b.i32(static_cast<std::int32_t>(body.code.size()));
    }
    add("trt_list.tbn", std::move(b));
  }
  {  // trv.tbn: declarations
    Bytes b;
    b.tag("TRV1", 8);
    // The declaration count, file and number each take 16 bits.
    b.u16(static_cast<std::uint32_t>(in.declarations.size()));
    for (const Variable* v : in.declarations) {
      b.u8(v->scope);
      b.u8(v->klass);
      b.u16(static_cast<std::uint32_t>(v->file));
      b.u16(static_cast<std::uint32_t>(v->number));
      b.u8(static_cast<std::uint32_t>(v->type));
      b.u8(static_cast<std::uint32_t>(v->sizes.size()));
      for (auto s : v->sizes) b.u32(s);
      // Integers are stored as 64 bits and floats as their 8 raw bytes. Other types get a
      // length-prefixed expression code, and an empty code is replaced by the code for "", so
      // every text entry carries one.
      if (v->type == Type::kInt) {
        b.u64(static_cast<std::uint64_t>(v->int_value));
      } else if (v->type == Type::kFloat) {
        std::uint64_t bits;
        std::memcpy(&bits, &v->float_value, 8);
        b.u64(bits);
      } else {
        std::vector<std::uint8_t> code = v->text_code;
        if (code.empty()) emit_text(code, "");
        b.u16(static_cast<std::uint32_t>(code.size()));
        b.raw(code.data(), code.size());
      }
    }
    add("trv.tbn", std::move(b));
  }
  {  // trl.tbn: labels sorted by hash with the bucket table
    // Sorts a copy; in.labels stays in definition order.
    std::vector<script::Label> labels = in.labels;
    std::array<std::int32_t, 256> buckets{};
    sort_labels(labels, buckets);
    Bytes b;
    b.tag("TRL2", 8);
    b.u32(static_cast<std::uint32_t>(labels.size()));
    for (auto x : buckets) b.i32(x);
    for (const auto& l : labels) {
      // A label name's length takes one byte.
      b.u8(static_cast<std::uint32_t>(l.name.size()));
      b.raw(l.name.data(), l.name.size());
      b.u32(l.hash);
      b.i32(l.instruction);
      b.u16(static_cast<std::uint16_t>(l.file));
      b.u8(l.block_depth);
      b.u8(l.loop_depth);
    }
    add("trl.tbn", std::move(b));
  }
  {  // trcfg.tbn: engine configuration
    Bytes b;
    b.tag("TRCF", 16);
    b.i32(p.width);
    b.i32(p.height);
    b.i32(p.show_first_frame);
    // All eight image slots and four sound slots are written, zeros included.
    b.raw(p.image_order.data(), 8);
    b.raw(p.sound_order.data(), 4);
    b.i32(p.frame_thread);
    b.i32(p.debug);
    b.i32(p.sound);
    b.i32(p.resizable);
    b.i32(p.frame_style);
    b.i32(0), b.i32(0), b.i32(0);
    b.u32(0);
    // The caption length is capped at 0xFFFF to fit the 16-bit field.
    const std::size_t length = std::min<std::size_t>(p.caption.size(), 0xFFFF);
    b.u16(static_cast<std::uint32_t>(length));
    b.raw(p.caption.data(), length);
    add("trcfg.tbn", std::move(b));
  }
  const auto key = script::script_key();
  for (std::size_t k = 0; k < in.bodies.size(); ++k) {
    const auto& body = in.bodies[k];
    Bytes b;
    b.tag("TRB1", 8);
    // The header words are: instruction count, code bytes (4 each), argument bytes (12 per
    // record), expression bytes, line bytes (from the instruction count) and a zero.
    const auto count = static_cast<std::uint32_t>(body.code.size());
    b.u32(count);
    b.u32(count * 4);
    b.u32(static_cast<std::uint32_t>(body.args.size() * 12));
    b.u32(static_cast<std::uint32_t>(body.expr.size()));
    b.u32(count * 4);
    b.u32(0);
    // Each section is scrambled on its own, the key restarting at its first byte.
    auto section = [&](const void* data, std::size_t n) {
      const std::size_t at = b.data.size();
      b.raw(data, n);
      script::scramble(b.data.data() + at, n, key);
    };
    section(body.code.data(), body.code.size() * 4);
    section(body.args.data(), body.args.size() * 12);
    section(body.expr.data(), body.expr.size());
    section(body.lines.data(), body.lines.size() * 4);
    char name[32];
    // The name is the body's index padded to five digits, the same index trt_list.tbn gives it.
    // For example k = 3 gives trt00003.tbn.
    std::snprintf(name, sizeof name, "trt%05d.tbn", static_cast<int>(k));
    add(name, std::move(b));
  }
}

}  // namespace tr::trcom
