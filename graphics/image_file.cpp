// Loading the image a script names: find it through storage (with the image extension
// fall-back), read it, decode it, report failures, apply the transparent fill.

#include <string>

#include "core/sjis.h"
#include "devsupport/errors.h"
#include "graphics/graphics.h"
#include "graphics/image_load.h"
#include "platform/platform.h"
#include "storage/storage.h"

namespace tr::graphics {

namespace {

constexpr int kResolveImage = 0;
constexpr int kResolveAnyFile = 9;

using sjis::cp932;  // core/sjis.h

// Empty name, or nothing found under any candidate extension: one pixel, all bytes 0.
int single_empty_pixel(ImageLoad& out) {
  DecodedImage& img = out.image;
  if (!img.pixels.allocate(1, 1)) return -1;
  img.width = img.height = 1;
  img.has_alpha = false;
  img.opaque = false;
  img.gif.reset();
  return 0;
}

void report(devsupport::ErrorReporter& errors, ImageFailure failure, const std::string& name, const DecodedImage& img) {
  if (const char* text = failure_message(failure)) {
    errors.message_box("", cp932(text), std::string_view(name));
    return;
  }
  const int number = failure_number(failure);
  switch (failure) {
    case ImageFailure::UnknownType:
    case ImageFailure::TooLarge:
      errors.report_fmt(number, true, std::string_view(name));
      break;
    case ImageFailure::OutOfMemory:
      errors.report_fmt(number, true, std::string_view(name), std::int64_t{img.width}, std::int64_t{img.height});
      break;
    case ImageFailure::None:
    case ImageFailure::Storage:
      break;
    default:
      errors.report(number, true);
      break;
  }
}

// ".psb": the layer gets its 2 x 2 placeholder; with the animation driver, the file is
// handed to a new player for the layer.
int load_animation(storage::Storage& storage, storage::ResourceRef& ref, const std::string& resolved,
                   ImageLoad& out, const LoadOptions& options) {
  devsupport::ErrorReporter& errors = storage.errors();
  const ImageFailure placeholder = decode_image({}, ImageType::Psb, out.image);
  if (placeholder != ImageFailure::None) {
    report(errors, placeholder, resolved, out.image);
    return -1;
  }
  out.animation = true;
  AnimationTarget* target = options.animation;
  if (!target || !target->driver_loaded()) return 0;  // shows nothing useful, but loads

  target->release_player();
  if (storage.load_resource(ref, resolved) != 0) {
    errors.message_box("", cp932(kPsbLoadErrorText));
    return -1;
  }
  target->mark_animation_sprite();
  target->register_file(ref.bytes(), options.saturation);
  const PlayerCreation created = target->create_player(ref.bytes());
  if (created != PlayerCreation::Created) {
    const char* why = created == PlayerCreation::AlreadyHasPlayer ? kPlayerExistsText
                      : created == PlayerCreation::TableFull      ? kPlayerTableFullText
                                                                  : kPlayerFailedText;
    errors.message_box(nullptr, cp932(why));
    errors.message_box("", cp932(kEmoteLoadFailedText), std::string_view(resolved));
    return -1;
  }
  ref.data.reset();  // the driver has its own copy now
  ref.size = 0;
  target->start_player();
  return 0;
}

}  // namespace

int load_image(storage::Storage& storage, std::string_view name, ImageLoad& out, const LoadOptions& options) {
  devsupport::ErrorReporter& errors = storage.errors();
  out.source_name.clear();
  out.resolved_name.clear();
  out.animation = false;
  out.load_time = 0;
  out.timed = false;
  if (name.empty()) return single_empty_pixel(out);

  // ".tcg" and ".psd" are not among the endings the image fall-back treats as complete
  // (it would look for "x.tcg.png" and so on and never find the file): such names are
  // looked up as they are.
  const ImageType named = image_type_of(name);
  const int kind = (named == ImageType::Tcg || named == ImageType::Psd) ? kResolveAnyFile : kResolveImage;
  std::string work(name);
  std::string resolved;
  storage::ResourceRef ref;
  const int found = storage.resolve_resource_name(ref, resolved, work, kind);
  if (found < 0) return -1;
  if (found == 1) {
    // A misspelt name would otherwise pass unnoticed as a one-pixel layer; debug runs
    // say which name found nothing.
    if (errors.debug_mode && errors.debug_mode())
      devsupport::debug_log(sjis::to_utf8_lossy("[" + std::string(name) + "] ") +
                            "画像ファイルが見つかりません (no image file or pack entry has this name; the "
                            "layer gets one empty pixel)");
    return single_empty_pixel(out);
  }
  out.resolved_name = resolved;

  int result = 0;
  const ImageType type = image_type_of(resolved);
  if (type == ImageType::Psb) {
    result = load_animation(storage, ref, resolved, out, options);
  } else if (type == ImageType::Psd || type == ImageType::Unknown) {
    report(errors, type == ImageType::Psd ? ImageFailure::Psd : ImageFailure::UnknownType, resolved, out.image);
    return -1;
  } else {
    if (storage.load_resource(ref, resolved) != 0) return -1;  // storage reported it
    DecodeOptions decode;
    decode.webp_available = storage.codecs().webp;
    decode.parallel = options.render_workers > 1;
    decode.fill = true;
    const ImageFailure failure = decode_image(ref.bytes(), type, out.image, decode);
    if (failure != ImageFailure::None) {
      report(errors, failure, resolved, out.image);
      return -1;
    }
  }
  if (result != 0) return -1;

  if (!out.image.opaque && !out.image.filled) apply_transparent_fill(out.image.pixels);
  out.source_name = std::string(name);
  out.load_time = platform::tick_ms();
  out.timed = true;
  return 0;
}

int load_image(Engine& engine, std::string_view name, ImageLoad& out, const LoadOptions& options) {
  if (!storage_of(engine)) return -1;
  return load_image(*storage_of(engine), name, out, options);
}

}  // namespace tr::graphics
