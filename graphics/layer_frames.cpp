// LAYERFRAME, LAYERFRAMEDEL and LAYERFRAMEINFO.

#include "graphics/layer_frames.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/frame_file.h"
#include "graphics/graphics.h"
#include "script/command_table.h"
#include "storage/storage.h"

namespace tr::graphics {

namespace {

using i64 = std::int64_t;

// The layer of arguments 0 and 1 (argument 0, "." and argument 1 when given). Null with
// `failed` false: no argument 0, the command has no layer. Null with `failed` true: the
// failure was reported (resolver error, or no such layer: 101250).
LayerNode* frame_layer(Engine& e, int command, bool& failed) {
  failed = false;
  if (!script::arg_given(e, 0)) return nullptr;
  Graphics& g = *graphics_of(e);
  std::string name(script::arg_text(e, 0));
  if (script::arg_given(e, 1)) {
    name += '.';
    name += std::to_string(script::arg_int(e, 1));
  }
  std::string path;
  const LayerKind kind = resolve_layer_path(g, name, path);
  failed = true;
  if (kind == LayerKind::Error) return nullptr;
  bool reported = false;
  LayerNode* node = find_layer(g, path, kind == LayerKind::Set && !script::arg_given(e, 1) ? 1 : 0, &reported);
  if (reported) return nullptr;
  if (!node || !node->layer) {
    errors_of(e).report_script_fmt(101250, true, script::kCommandTable[static_cast<std::size_t>(command)].name,
                                   std::string_view(path));
    return nullptr;
  }
  failed = false;
  return node;
}

// Attaches the frame file `file` to the node's layer. -1 after a report.
int attach(Engine& e, LayerNode& node, std::string_view file) {
  std::string name(file);
  sjis::lower_name(name);
  sjis::replace_char(name, '/', '\\');
  storage::ResourceRef ref;
  // A miss (104060), an unopenable pack (901040) or the loader's own report, then 104010.
  if (!storage_of(e) || storage::load_resource(e, name, ref) != 0) {
    errors_of(e).report_script_fmt(104010, true, std::string_view(name));
    return -1;
  }
  auto record = std::shared_ptr<FrameFile>(new (std::nothrow) FrameFile);
  if (!record) {
    errors_of(e).report_script_fmt(100010, true);
    return -1;
  }
  std::vector<std::uint8_t> bytes(ref.data.get(), ref.data.get() + ref.size);
  ref.data.reset();
  // A file too short for its own header and frame tables cannot be read: it fails like a
  // file that does not load, and the layer keeps its previous frame file.
  if (!open_frame_file(std::move(bytes), *record)) {
    errors_of(e).report_script_fmt(104010, true, std::string_view(name));
    return -1;
  }
  node.layer->frame_file = std::move(record);
  return 0;
}

int layerframe_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdLayerFrame) < 0) return -1;
  bool failed = false;
  LayerNode* node = frame_layer(e, script::kCmdLayerFrame, failed);
  if (failed) return -1;
  if (!node) return 0;  // without a layer name the command has nothing to act on
  if (script::arg_given(e, 2) && attach(e, *node, script::arg_text(e, 2)) != 0) return -1;
  if (script::arg_given(e, 3)) show_layer_frame(*graphics_of(e), *node, script::arg_int(e, 3));
  return 0;
}

int layerframedel_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdLayerFrameDel) < 0) return -1;
  bool failed = false;
  LayerNode* node = frame_layer(e, script::kCmdLayerFrameDel, failed);
  if (failed) return -1;
  if (node) node->layer->frame_file.reset();  // the pixels of the last frame stay
  return 0;
}

int layerframeinfo_command(Engine& e) {
  if (script::evaluate_arguments(e, script::kCmdLayerFrameInfo) < 0) return -1;
  bool failed = false;
  LayerNode* node = frame_layer(e, script::kCmdLayerFrameInfo, failed);
  if (failed) return -1;
  const FrameFile* f = node ? node->layer->frame_file.get() : nullptr;
  if (!f) return script::store_int(e, 2, 0) < 0 ? -1 : 0;
  i64 result = 0;
  if (script::arg_given(e, 3)) result = f->frame_count;
  else if (script::arg_given(e, 4)) result = f->value_a;
  else if (script::arg_given(e, 5)) result = f->value_b;
  else if (script::arg_given(e, 6)) result = f->value_c;
  else return 0;  // no selector: nothing stored
  return script::store_int(e, 2, result) < 0 ? -1 : 0;
}

}  // namespace

void show_layer_frame(Graphics& g, LayerNode& node, i64 k) {
  Layer& l = *node.layer;
  const std::shared_ptr<FrameFile> keep = l.frame_file;  // the record outlives this call
  const FrameFile* f = keep.get();
  if (!f || f->data.empty() || !f->usable()) return;
  const std::int32_t frame = static_cast<std::int32_t>(std::clamp<i64>(k, 0, f->frame_count - 1));
  l.has_alpha = f->alpha_word == 1 ? 1 : 0;

  const FrameDecode colour = decode_frame_colour(f->colour(frame), [&](std::int32_t w, std::int32_t h) -> PixelBuffer* {
    if (l.pixels.empty() || l.pixels.width != w || l.pixels.height != h) {
      mark_changed_everywhere(g, &node);
      if (!allocate_pixels(g, l, w, h, node.name)) return nullptr;
      l.width = w;
      l.height = h;
      mark_changed_everywhere(g, &node);
    }
    return &l.pixels;
  });
  if (colour == FrameDecode::Refused) return;  // reported by the allocation rule
  if (f->alpha_word != 0 && colour == FrameDecode::Done && !l.pixels.empty()) {
    decode_frame_alpha(f->alpha(frame), l.pixels);
  }
  mark_changed_everywhere(g, &node);
}

std::span<const script::CommandBinding> frame_command_bindings() {
  static constexpr script::CommandBinding kBindings[] = {
      {script::kCmdLayerFrame, &layerframe_command},
      {script::kCmdLayerFrameDel, &layerframedel_command},
      {script::kCmdLayerFrameInfo, &layerframeinfo_command},
  };
  return kBindings;
}

}  // namespace tr::graphics
