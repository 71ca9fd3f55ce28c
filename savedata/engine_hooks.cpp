// The save-data commands as the engine sees them: DATASAVE stages variables, variable
// groups and layer images as data blocks and writes them into a save file or a memory
// slot; DATALOAD restores one of them; DATACLEAR discards the staged blocks; DATANOP only
// checks its arguments. The byte formats live in save_format.*, the staging area, the
// memory slots and the building of save files in save_store.*; this file reads the
// script's arguments, reaches the variables and the layer tree, and reports.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/sjis.h"
#include "desktop/desktop.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/layer.h"
#include "host/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "savedata/save_commands.h"
#include "savedata/save_format.h"
#include "savedata/save_store.h"
#include "script/command_table.h"
#include "script/commands.h"
#include "script/messages.h"
#include "script/runtime.h"

namespace tr::savedata {

namespace {

using i64 = std::int64_t;
using graphics::LayerKind;
using graphics::LayerNode;

// Argument ids shared by DATASAVE and DATALOAD.
constexpr int kFile = 0, kMem = 1, kDno = 2, kVar = 3, kLayerPath = 4, kLayerNo = 5;
// DATASAVE's selections: INT1..INT4, REAL1..REAL4, STR1..STR4.
constexpr int kFirstSelection = 6;
// The limit is checked after lower-casing and before ".sd" is appended, so a 32-byte name is
// accepted and becomes 35 bytes with the extension.
constexpr std::size_t kMaxFileName = 32;
// A MEM value equal to this selects no slot: data_save builds the memory image and returns at
// once, with no staging and no file write, even when FILE or DNO is also given.
constexpr i64 kMemoryImageRequest = 99999;

// Messages use the program's own name for the command when it has one, and otherwise the name from
// the built-in command table.
std::string_view command_name(Engine& e, int cmd) {
  std::string_view n = e.script->program.command_name(cmd);
  if (n.empty()) n = script::kCommandTable[static_cast<std::size_t>(cmd)].name;
  return n;
}

// Like command_name, but for one argument; an index beyond the built-in table's argument list
// gives an empty name.
std::string_view argument_name(Engine& e, int cmd, int arg) {
  if (const auto* d = e.script->program.argument(cmd, arg)) return d->name;
  const auto& args = script::kCommandTable[static_cast<std::size_t>(cmd)].args;
  return static_cast<std::size_t>(arg) < args.size() ? args[static_cast<std::size_t>(arg)].name : std::string_view();
}

// A plain message box with an empty caption; the texts here are the engine's own.
template <class... A>
void box(Engine& e, const char* utf8_format, const A&... a) {
  // The format is converted from UTF-8 to code page 932 before the error module formats it; the
  // arguments are passed through unchanged.
  e.errors.message_box("", sjis::cp932(utf8_format), a...);
}

// A memory slot number from MEM; 101000 outside 0..499.
int slot_of(Engine& e, int cmd, i64 mem) {
  // Returns -1 after reporting 101000 with the valid range 0..kSlotCount-1; callers stop the
  // command on a negative result.
  if (mem >= 0 && mem < kSlotCount) return static_cast<int>(mem);
  e.errors.report_script_fmt(101000, true, command_name(e, cmd), argument_name(e, cmd, kMem), mem, i64{0},
                             i64{kSlotCount - 1});
  return -1;
}

// LAYERPATH (with LAYERNO) resolved and found; 101250 when there is no such layer.
int find_named_layer(Engine& e, int cmd, LayerNode*& node, std::string& path, LayerKind& kind) {
  // On success, node, path and kind describe the layer; every failure returns -1, and only the
  // missing-layer case is reported here.
  graphics::Graphics& g = *graphics::graphics_of(e);
  std::string name(script::arg_text(e, kLayerPath));
  // LAYERNO is appended as a dotted suffix: LAYERPATH "bg" with LAYERNO 3 resolves "bg.3".
  if (script::arg_given(e, kLayerNo)) {
    name += '.';
    name += std::to_string(script::arg_int(e, kLayerNo));
  }
  kind = graphics::resolve_layer_path(g, name, path);
  // An Error kind returns -1 without a report from this function.
  if (kind == LayerKind::Error) return -1;
  bool reported = false;
  node = graphics::find_layer(g, path, kind == LayerKind::Set ? 1 : 0, &reported);
  // find_layer has already reported, so returning here avoids a second message.
  if (reported) return -1;
  // A node that exists but has no layer attached is reported the same way as a missing one.
  if (!node || !node->layer) {
    e.errors.report_script_fmt(101250, true, command_name(e, cmd), std::string_view(path));
    return -1;
  }
  return 0;
}

// FILE: lower-cased, "/" made "\", at most 32 bytes, no folder, ".sd" appended. Gives the
// native path and the name messages show.
int save_file_path(Engine& e, int cmd, std::string& native, std::string& shown) {
  // Lower-casing before the suffix check makes "SAVE.SD" count as already ending in ".sd".
  std::string name = sjis::lower_name_copy(script::arg_text(e, kFile));
  sjis::replace_char(name, '/', '\\');
  if (name.size() > kMaxFileName) {
    e.errors.report_script_fmt(102160, true, command_name(e, cmd), std::string_view(name));
    return -1;
  }
  // The loop steps by Shift-JIS character length, so a second byte of a double-byte character that
  // equals the backslash value is not taken for a folder separator; any real backslash, including
  // one converted from "/", is refused with 102150.
  for (std::size_t i = 0; i < name.size(); i += sjis::char_length(name, i)) {
    if (name[i] == '\\') {
      e.errors.report_script_fmt(102150, true, command_name(e, cmd), std::string_view(name));
      return -1;
    }
  }
  // "game" becomes "game.sd", while "a.sd" is kept as it is.
  if (name.size() < 3 || sjis::lower_name_copy(std::string_view(name).substr(name.size() - 3)) != ".sd") {
    name += ".sd";
  }
  // The native path is converted to UTF-8 for the file system, while the shown name stays in code
  // page 932 for messages.
  native = e.settings.save_folder + sjis::to_utf8_lossy(name);
  shown = sjis::cp932(e.settings.save_folder) + name;
  return 0;
}

// 102140: the file cannot be made, with the system's error number and its text.
void report_cannot_create(Engine& e, int cmd, const std::string& shown, int error_number) {
  // System error numbers 0..36 take their text from the program's library_errors, falling back to
  // the built-in texts when that entry is empty; any other number uses strerror.
  std::string text;
  if (error_number >= 0 && error_number <= 36) {
    text = e.script->program.library_errors[static_cast<std::size_t>(error_number)];
    if (text.empty()) text = sjis::cp932(script::library_error_texts()[static_cast<std::size_t>(error_number)]);
  } else {
    text = std::strerror(error_number);
  }
  e.errors.report_script_fmt(102140, true, command_name(e, cmd), std::string_view(shown), i64{error_number},
                             std::string_view(text));
}

// Returns null for numbers below the first user variable, for numbers the table does not hold, and
// for records that have no type.
script::VariableRecord* user_variable(Engine& e, i64 number) {
  script::Runtime& rt = *e.script;
  if (number < script::kFirstUserVariable || !rt.vars.exists(number)) return nullptr;
  script::VariableRecord& v = rt.vars[static_cast<std::size_t>(number)];
  return v.type == script::kNoType ? nullptr : &v;
}

// The view points into the record's own vectors, so it is valid only while those vectors are not
// resized; every type other than integer and float is treated as text.
VariableView view_of(const script::VariableRecord& v) {
  VariableView w;
  w.type = v.type;
  w.dim_count = v.dim_count;
  w.sizes = v.sizes.data();
  switch (v.type) {
    case script::kInteger: w.count = v.ints.size(); w.ints = v.ints.data(); break;
    case script::kFloat: w.count = v.floats.size(); w.floats = v.floats.data(); break;
    default: w.count = v.texts.size(); w.texts = v.texts.data(); break;
  }
  return w;
}

// ---- Staging -------------------------------------------------------------------------

// A group of variables: every user variable of the highest selected class and type, in
// table order, each as a whole-variable chunk behind one group header.
void stage_group(Engine& e, std::vector<std::uint8_t>& block) {
  // Selection k (0..11) gives type k/4+1 and class k%4+1, and the maximum of each is taken
  // separately; with INT2 (k=1) and STR1 (k=8) chosen, type is max(1,3)=3 and class is max(2,1)=2.
  int klass = 0, type = 0;
  for (int id = kFirstSelection; id < kFirstSelection + 12; ++id) {
    if (!script::arg_given(e, id)) continue;
    const int k = id - kFirstSelection;
    type = std::max(type, k / 4 + 1);
    klass = std::max(klass, k % 4 + 1);
  }
  script::Variables& vars = e.script->vars;
  // Space for the group header is reserved first; the header is written at the end, once the
  // packed and raw totals are known.
  block.assign(kChunkHeaderSize, 0);
  std::uint64_t raw_sum = 0;
  std::vector<std::uint8_t> raw;
  // Chunk headers carry 16-bit variable numbers: a larger table saves what they can name.
  const std::size_t end = std::min<std::size_t>(vars.size(), 65536);
  for (std::size_t n = script::kFirstUserVariable; n < end; ++n) {
    const script::VariableRecord& v = vars[n];
    if (v.klass != klass || v.type != type) continue;
    raw.clear();
    serialise_variable(view_of(v), true, 0, raw);
    // When append_chunk returns 0, that variable is left out of the block and its raw size is not
    // added to raw_sum.
    if (append_chunk(block, kVariableChunk, static_cast<std::uint16_t>(n), raw) == 0) continue;
    raw_sum += raw.size();
  }
  ChunkHeader h;
  h.kind = kGroupChunk;
  // packed counts every byte after the group header, including the inner chunk headers; raw is the
  // sum of the variables' serialised sizes.
  h.packed = static_cast<std::uint32_t>(block.size() - kChunkHeaderSize);
  h.raw = static_cast<std::uint32_t>(raw_sum);
  write_chunk_header(block.data(), h);
}

// Only one kind of content is staged, in this priority: any INT/REAL/STR selection stages a group
// and ignores the layer and VAR; otherwise a layer; otherwise VAR; and with none of these, nothing
// is staged and 0 is returned.
int stage_block(Engine& e, int dno, const LayerNode* layer) {
  std::vector<std::uint8_t>& block = save_store(e).blocks[static_cast<std::size_t>(dno)];
  bool group = false;
  for (int id = kFirstSelection; id < kFirstSelection + 12; ++id) group |= script::arg_given(e, id);
  if (group) {
    stage_group(e, block);
    return 0;
  }
  std::vector<std::uint8_t> raw;
  if (layer) {
    const graphics::Layer& l = *layer->layer;
    // The pixels are passed only when the buffer exists and matches the layer's size; otherwise
    // append_layer_chunk receives null.
    const bool whole_buffer = !l.pixels.empty() && l.pixels.width == l.width && l.pixels.height == l.height;
    if (append_layer_chunk(block, l.width, l.height, whole_buffer ? l.pixels.data.get() : nullptr) == 0) {
      box(e, "圧縮エラー.");
      return -1;
    }
    return 0;
  }
  if (!script::arg_given(e, kVar)) return 0;
  const script::VarRef r = script::arg_var(e, kVar);
  const script::VariableRecord* v = user_variable(e, r.variable);
  // Variable numbers above 65535 are refused because the chunk header stores the number in 16
  // bits.
  if (!v || r.variable > 65535) {
    e.errors.report_script_fmt(108010, true);
    return -1;
  }
  // A declaration target saves the whole variable; any other reference saves the single element at
  // r.element.
  serialise_variable(view_of(*v), r.declaration_target != 0, static_cast<std::uint64_t>(r.element), raw);
  if (append_chunk(block, kVariableChunk, static_cast<std::uint16_t>(r.variable), raw) == 0) {
    box(e, "圧縮エラー.");
    return -1;
  }
  return 0;
}

// ---- Writing a save file -------------------------------------------------------------

int write_save_file(Engine& e, const std::string& native, const std::string& shown) {
  // An existing file is read so that build_file can combine the staged blocks with its content;
  // when no file exists, the save folder is created instead.
  const SaveStore& store = save_store(e);
  std::vector<std::uint8_t> old;
  if (platform::exists(native)) {
    // errno is cleared so that a stale value is not reported; when the failing call leaves it at
    // 0, EIO is used, or EACCES for the folder.
    errno = 0;
    auto bytes = platform::read_file(native);
    if (!bytes) {
      report_cannot_create(e, script::kCmdDataSave, shown, errno ? errno : EIO);
      return -1;
    }
    old = std::move(*bytes);
  } else {
    // The save folder is made when missing, whatever the scheme put it.
    errno = 0;
    if (!platform::make_directories(e.settings.save_folder)) {
      report_cannot_create(e, script::kCmdDataSave, shown, errno ? errno : EACCES);
      return -1;
    }
  }
  std::vector<std::uint8_t> bytes;
  // Only Ok goes on to the write; the other three results each report and return -1, so nothing is
  // written.
  const FileBuild build = store.build_file(old, bytes);
  switch (build.result) {
    case FileBuild::Ok: break;
    case FileBuild::BadMagic: e.errors.report_script_fmt(108030, true); return -1;
    case FileBuild::BadVersion: e.errors.report_script_fmt(108040, true); return -1;
    case FileBuild::BadDno:
      box(e, "( DNO = %d ) 不正なDNO番号を検出しました。", i64{build.bad_dno});
      return -1;
  }
  int error_number = 0;
  // Failures are reported with the error number from the write, or EIO when it gives none.
  if (!platform::write_file_atomic(native, bytes, nullptr, &error_number)) {
    report_cannot_create(e, script::kCmdDataSave, shown, error_number ? error_number : EIO);
    return -1;
  }
  return 0;
}

// ---- Restoring -----------------------------------------------------------------------

// Restores a variable from a raw variable payload. 0, or -1 after a report or a box.
int restore_variable(Engine& e, int cmd, i64 number, bool whole, i64 element, std::span<const std::uint8_t> payload,
                     const std::string& source) {
  // Returns 0 on success, or -1 after exactly one report or one box.
  script::VariableRecord* v = user_variable(e, number);
  if (!v) {
    e.errors.report_script_fmt(108010, true);
    return -1;
  }
  VariablePayload p;
  const VariableView target = view_of(*v);
  switch (check_variable_payload(payload, target, whole, p)) {
    case Fault::None: break;
    case Fault::TypeMismatch: {
      // The type-mismatch message names the declaring command that matches the target variable's
      // own type.
      const int declaring = v->type == script::kInteger ? script::kCmdIntDim
                            : v->type == script::kFloat ? script::kCmdRealDim
                                                        : script::kCmdStrDim;
      e.errors.report_script_fmt(102120, true, command_name(e, cmd), command_name(e, declaring));
      return -1;
    }
    case Fault::TooLarge: e.errors.report_script_fmt(108070, true); return -1;
    case Fault::DimensionCount: e.errors.report_script_fmt(108080, true); return -1;
    case Fault::DimensionSize: e.errors.report_script_fmt(108090, true); return -1;
    default: e.errors.report_script_fmt(900000, true); return -1;
  }
  // A whole-variable restore starts at element 0; a single-element restore starts at the
  // referenced element.
  const std::uint64_t first = whole ? 0 : static_cast<std::uint64_t>(element);
  if (p.type == script::kText) {
    std::vector<std::string_view> texts;
    switch (string_elements(p, texts)) {
      case Fault::None: break;
      case Fault::StringTooLong:
        box(e,
            "※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\nこのままこのセーブファイルを読み込むと、予期せぬ動作をおこなう恐れがあります。\r\n"
            "読み込みを強制的に中断します。",
            std::string_view(source));
        return -1;
      default: e.errors.report_script_fmt(900000, true); return -1;
    }
    // Elements beyond the variable's storage are dropped, as every store drops them.
    for (std::size_t k = 0; k < texts.size() && first + k < v->texts.size(); ++k) v->texts[first + k] = texts[k];
    return 0;
  }
  // Integer and float elements are copied as 8 bytes each: with 10 integers, first = 7 and a
  // 5-element payload, n = min(5, 3) = 3 and 24 bytes are copied.
  const std::uint64_t size = p.type == script::kInteger ? v->ints.size() : v->floats.size();
  // A start beyond the variable's storage changes nothing and is not an error.
  if (first >= size) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(p.elements, size - first);
  void* dst = p.type == script::kInteger ? static_cast<void*>(v->ints.data() + first)
                                         : static_cast<void*>(v->floats.data() + first);
  std::memcpy(dst, p.data.data(), n * 8);
  return 0;
}

// Replaces the layer at `path` by a fresh one holding the saved image.
int restore_layer(Engine& e, LayerNode* node, const std::string& path, LayerKind kind,
                  std::span<const std::uint8_t> payload) {
  // Returns 0 when the layer was replaced, and -1 after a report, a box or a failed creation.
  graphics::Graphics& g = *graphics::graphics_of(e);
  LayerPayload p;
  switch (check_layer_payload(payload, p)) {
    case Fault::None: break;
    case Fault::LayerTooWide:
      // An over-wide picture produces both a box with its size and a report.
      box(e, "ＣＧサイズが大きすぎます。X=%d, Y=%d", i64{p.width}, i64{p.height});
      e.errors.report_script_fmt(100010, true);
      return -1;
    default: e.errors.report_script_fmt(108110, true); return -1;
  }
  if (path.empty()) {
    e.errors.report_script_fmt(900020, true);
    return -1;
  }
  // The replacement takes over the old node's order key, so it keeps the old node's position;
  // without an old node, 1 is used.
  const i64 key = node ? node->order_key : 1;
  if (node) {
    // The old node is marked while it still exists; for a set, its subtree is deleted before the
    // node itself.
    graphics::mark_changed(node);
    if (kind == LayerKind::Set) graphics::delete_subtree(g, node);
    graphics::delete_node(g, node);
  }
  LayerNode* fresh = nullptr;
  if (kind == LayerKind::Set) {
    fresh = graphics::create_layer_set(g, path, p.width, p.height, key);
    if (!fresh || fresh->layer->pixels.empty()) return -1;
  } else {
    fresh = graphics::create_layer_node(g, path, key, false);
    if (!fresh) return -1;
    // The pixel buffer is allocated before the width and height are set on the new layer.
    if (!graphics::allocate_pixels(g, *fresh->layer, p.width, p.height, fresh->name)) return -1;
    fresh->layer->width = p.width;
    fresh->layer->height = p.height;
  }
  std::memcpy(fresh->layer->pixels.data.get(), p.pixels.data(), p.pixels.size());
  if (kind == LayerKind::Layer) {
    // The saved record does not carry the has-alpha flag: a picture with any pixel that is
    // not fully opaque needs it to be drawn as it was saved.
    bool translucent = false;
    // Checks the fourth byte of each 4-byte pixel and stops at the first one that is not 0xFF.
    for (std::size_t i = 3; i < p.pixels.size() && !translucent; i += 4) translucent = p.pixels[i] != 0xFF;
    fresh->layer->has_alpha = translucent ? 1 : 0;
  }
  // A set marks itself and its ancestors as changed; a plain layer uses mark_changed_everywhere.
  if (kind == LayerKind::Set) graphics::mark_self_and_ancestors(fresh);
  else graphics::mark_changed_everywhere(g, fresh);
  // The time spent loading must not count as lag for the frame pacing.
  if (e.desktop) e.desktop->pacer.frame_start = platform::tick_ms();
  return 0;
}

// ---- Commands ------------------------------------------------------------------------

int data_save(Engine& e) {
  // Steps run in this order: evaluate the arguments, look up the layer, check FILE, handle MEM
  // (including the memory-image request), stage DNO, then write the slot, write the file, and
  // clear the staged blocks.
  constexpr int cmd = script::kCmdDataSave;
  if (script::evaluate_arguments(e, cmd) < 0) return -1;
  SaveStore& store = save_store(e);
  LayerNode* layer = nullptr;
  std::string layer_path;
  LayerKind layer_kind = LayerKind::Layer;
  if (script::arg_given(e, kLayerPath) && find_named_layer(e, cmd, layer, layer_path, layer_kind) < 0) return -1;

  std::string native, shown;
  bool write_out = false;
  if (script::arg_given(e, kFile)) {
    if (save_file_path(e, cmd, native, shown) < 0) return -1;
    write_out = true;
  }
  int slot = -1;
  if (script::arg_given(e, kMem)) {
    const i64 mem = script::arg_int(e, kMem);
    if (mem == kMemoryImageRequest) {
      if (!store.build_memory_image()) box(e, "圧縮エラー.");
      return 0;
    }
    slot = slot_of(e, cmd, mem);
    if (slot < 0) return -1;
    write_out = true;
  }
  if (script::arg_given(e, kDno)) {
    const i64 dno = script::arg_int(e, kDno);
    if (dno < 1 || dno > kMaxDno) {
      e.errors.report_script_fmt(101000, true, command_name(e, cmd), argument_name(e, cmd, kDno), dno, i64{1},
                                 i64{kMaxDno});
      return -1;
    }
    // Each DNO can be staged only once until the blocks are cleared; a second staging is refused
    // with 102170.
    if (store.staged(static_cast<int>(dno))) {
      e.errors.report_script_fmt(102170, true, command_name(e, cmd), argument_name(e, cmd, kDno), dno);
      return -1;
    }
    if (stage_block(e, static_cast<int>(dno), layer) < 0) return -1;
  }
  // Without FILE or MEM, the staged block stays in the store for a later DATASAVE that writes it.
  if (!write_out) return 0;
  // The slot is written before the file; when the file write fails, the command returns before
  // clear_blocks, so the staged blocks remain.
  if (slot >= 0) store.write_slot(slot);
  if (!native.empty() && write_save_file(e, native, shown) < 0) return -1;
  store.clear_blocks();
  return 0;
}

// Reads from MEM's slot when MEM is given, and otherwise from the FILE save file; the data is then
// restored into the layer given by LAYERPATH or into the variable given by VAR.
int data_load(Engine& e) {
  constexpr int cmd = script::kCmdDataLoad;
  if (script::evaluate_arguments(e, cmd) < 0) return -1;
  SaveStore& store = save_store(e);
  LayerNode* layer = nullptr;
  std::string layer_path;
  LayerKind layer_kind = LayerKind::Layer;
  const bool to_layer = script::arg_given(e, kLayerPath);
  if (to_layer && find_named_layer(e, cmd, layer, layer_path, layer_kind) < 0) return -1;
  const i64 dno = script::arg_int(e, kDno);

  std::vector<std::uint8_t> file;
  std::span<const std::uint8_t> bytes;
  std::string source;
  const bool from_slot = script::arg_given(e, kMem);
  if (!from_slot) {
    std::string native;
    if (save_file_path(e, cmd, native, source) < 0) return -1;
    auto read = platform::read_file(native);
    if (!read) {
      e.errors.report_script_fmt(102100, true, command_name(e, cmd), argument_name(e, cmd, kFile),
                                 std::string_view(source));
      return -1;
    }
    file = std::move(*read);
    bytes = file;
  } else {
    const int slot = slot_of(e, cmd, script::arg_int(e, kMem));
    if (slot < 0) return -1;
    const MemorySlot& s = store.slots[static_cast<std::size_t>(slot)];
    // Only the slot's used bytes are viewed, so a slot that was never written gives an empty span.
    bytes = std::span<const std::uint8_t>(s.bytes.data(), s.used);
    source = "(mem)";
  }
  // A slot that was never written holds no data, like a file without the DNO.
  if (!(from_slot && bytes.empty())) {
    switch (check_container(bytes)) {
      case ContainerFault::None: break;
      case ContainerFault::BadMagic: e.errors.report_script_fmt(108030, true); return -1;
      case ContainerFault::BadVersion: e.errors.report_script_fmt(108040, true); return -1;
    }
  }
  // An offset of 0 means the DNO is absent: 102110 is reported with false as its second argument,
  // and the command returns 0.
  const std::uint32_t offset = bytes.empty() ? 0 : record_offset(bytes, static_cast<int>(dno));
  if (offset == 0) {
    e.errors.report_script_fmt(102110, false, command_name(e, cmd), argument_name(e, cmd, kDno));
    return 0;
  }

  // The memory image is taken only from a file; with MEM, this DNO goes through the ordinary
  // record path.
  if (!from_slot && dno == kMemoryImageDno) {
    // The memory slots come back from the file; a failure stops the restore, and the
    // command goes on in every case.
    const std::size_t start = std::min<std::size_t>(offset + std::size_t{4}, bytes.size());
    if (!store.restore_memory_image(bytes.subspan(start))) box(e, "Load Error.");
    return 0;
  }

  ChunkHeader h;
  std::span<const std::uint8_t> packed;
  if (!record_chunk(bytes, offset, h, packed)) {
    e.errors.report_script_fmt(900000, true);
    return -1;
  }
  auto out_of_memory = [&](const ChunkHeader& c) {
    // Only the slot form of the message shows the DNO and the chunk's packed and raw sizes.
    if (from_slot) box(e, "[Load]メモリ不足エラーです。VAL_ID=%d :%u, %u", dno, i64{c.packed}, i64{c.raw});
    else box(e, "[Load]メモリ不足エラーです。");
  };
  // Returns 0 when raw holds the inflated data, and -1 after a box.
  auto inflate = [&](const ChunkHeader& c, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& raw) {
    switch (inflate_chunk(c, in, raw)) {
      case Inflate::Ok: return 0;
      case Inflate::TooLarge: out_of_memory(c); return -1;
      case Inflate::Failed: box(e, c.kind == kLayerChunk ? "Uncompress Error." : "Snp Uncompress Error."); return -1;
    }
    return -1;
  };
  std::vector<std::uint8_t> raw;

  // The group payload is walked chunk by chunk; each inner chunk must be a variable chunk whose
  // packed length fits in the bytes that remain, or the load stops with 900000.
  if (h.kind == kGroupChunk) {
    std::size_t at = 0;
    while (at < packed.size()) {
      ChunkHeader c;
      if (!read_chunk_header(packed.subspan(at), c) || c.kind != kVariableChunk ||
          c.packed > packed.size() - at - kChunkHeaderSize) {
        e.errors.report_script_fmt(900000, true);
        return -1;
      }
      if (inflate(c, packed.subspan(at + kChunkHeaderSize, c.packed), raw) < 0) return -1;
      // Each variable is restored whole, so one bad entry stops the walk, and the variables
      // restored before it keep their new values.
      if (restore_variable(e, cmd, c.variable, true, 0, raw, source) < 0) return -1;
      at += kChunkHeaderSize + c.packed;
    }
    // A group load ends the task's turn: the script goes on in the next frame.
    return -1;
  }
  if (h.kind != kVariableChunk && h.kind != kLayerChunk) {
    e.errors.report_script_fmt(900000, true);
    return -1;
  }
  if (inflate(h, packed, raw) < 0) return -1;
  // A variable chunk cannot go into a layer (108100), and a layer chunk cannot go into a variable
  // (108050).
  if (to_layer) {
    if (h.kind == kVariableChunk) {
      e.errors.report_script_fmt(108100, true);
      return -1;
    }
    return restore_layer(e, layer, layer_path, layer_kind, raw) < 0 ? -1 : 0;
  }
  if (h.kind == kLayerChunk) {
    e.errors.report_script_fmt(108050, true);
    return -1;
  }
  const script::VarRef r = script::arg_var(e, kVar);
  // Like the save, a declaration target restores the whole variable, and any other reference
  // restores from the referenced element.
  return restore_variable(e, cmd, r.variable, r.declaration_target != 0, r.element, raw, source) < 0 ? -1 : 0;
}

int data_clear(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdDataClear) < 0) return -1;
  // Discards every staged block; the memory slots are not touched here.
  save_store(e).clear_blocks();
  return 0;
}

// Evaluates the arguments and nothing more; only their failure makes it return -1.
int data_nop(Engine& e) { return script::evaluate_arguments(e, script::kCmdDataNop) < 0 ? -1 : 0; }

}  // namespace

// The store is created on first use and is then owned by the engine, so the staged blocks and
// slots persist from one command to the next.
SaveStore& save_store(Engine& engine) {
  if (!engine.saves) engine.saves = std::make_unique<SaveStore>();
  return *engine.saves;
}

// The static array lives for the whole program, so the returned span never dangles.
std::span<const script::CommandBinding> command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdDataLoad, &data_load},
      {script::kCmdDataSave, &data_save},
      {script::kCmdDataClear, &data_clear},
      {script::kCmdDataNop, &data_nop},
  };
  return kBindings;
}

}  // namespace tr::savedata
