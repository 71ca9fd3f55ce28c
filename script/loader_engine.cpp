// The compiled-script loaders on the engine: files come from the storage layer (the
// compiler's file list, packs, the game folder), handlers from the engine's command table.

#include "platform/files.h"
#include "script/loader.h"
#include "script/runtime.h"
#include "storage/storage.h"

namespace tr::script {

namespace {

constexpr int kErrNotFound = 104060;
constexpr int kErrLabel = 108180;
constexpr std::string_view kStartLabel = "SYSTEM_START";

// Reads a trbin file through the storage lookup. The storage layer reports its own
// detailed failures while loading, and such a failure is not reported again; only a
// failure it left unreported (a short read of a folder file) gets the file-level message.
ReadStatus read_through_storage(Engine& engine, std::string_view name, std::vector<std::uint8_t>& out) {
  storage::ResourceRef ref;
  const int found = storage::find_resource(engine, ref, name);
  if (found == -2) return ReadStatus::kPackError;
  if (found <= 0) return ReadStatus::kNotFound;
  const int reports_before = errors_of(engine).report_count();
  if (storage::load_resource(engine, ref, name) != 0) {
    return errors_of(engine).report_count() != reports_before ? ReadStatus::kReported : ReadStatus::kReadError;
  }
  const auto bytes = ref.bytes();
  out.assign(bytes.begin(), bytes.end());
  return ReadStatus::kOk;
}

// Without a storage object (tools, early tests): the game folder, looked up with storage's
// case-insensitive folder walk as loose game files always are.
ReadStatus read_from_folder(Engine& engine, std::string_view name, std::vector<std::uint8_t>& out) {
  std::string folder = game_folder_option(engine).empty() ? program_folder(engine) : game_folder_option(engine);
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  const std::optional<std::string> path = storage::find_folder_file(folder, name);
  if (!path || !platform::is_file(*path)) return ReadStatus::kNotFound;
  auto bytes = platform::read_file(*path);
  if (!bytes) return ReadStatus::kReadError;
  out = std::move(*bytes);
  return ReadStatus::kOk;
}

FileReader engine_reader(Engine& engine) {
  return [&engine](std::string_view name, std::vector<std::uint8_t>& out) {
    out.clear();
    return storage_of(engine) ? read_through_storage(engine, name, out) : read_from_folder(engine, name, out);
  };
}

}  // namespace

LoadContext engine_load_context(Engine& engine) {
  LoadContext ctx{runtime_of(engine)->program, errors_of(engine), engine_reader(engine),
                  [&engine](int id) { return command_handler(engine, id); }};
  return ctx;
}

ScriptFile* load_body(Engine& engine, int number) {
  if (!runtime_of(engine)) return nullptr;
  LoadContext ctx = engine_load_context(engine);
  ScriptFile* body = load_body(ctx, number);
  if (body) bind_specialised(engine, number, *body);
  return body;
}

void bind_specialised(Engine& engine, int file, ScriptFile& body) {
  Program& program = runtime_of(engine)->program;
  if (file < 0) return;
  if (program.bound.size() <= static_cast<std::size_t>(file)) program.bound.resize(static_cast<std::size_t>(file) + 1);
  std::vector<BoundInstruction>& records = program.bound[static_cast<std::size_t>(file)];
  if (records.size() == body.count) return;  // bound already
  records.assign(body.count, BoundInstruction{});
  const bool on = runtime_of(engine)->specialised;
  for (std::size_t i = 0; i < body.count; ++i) {
    BoundInstruction& b = records[i];
    const CommandHandler installed = body.handlers[1][i];
    CommandHandler special = specialise_let(engine, installed, body, i, b);
    if (!special) special = specialise_flow(engine, installed, body, i, b);
    if (!special) {
      b = BoundInstruction{};
      continue;
    }
    b.general = installed;
    b.special = special;
    if (!on) continue;
    // The gate array holds the gate, or the command's handler when there is no gate.
    if (body.handlers[0][i] == installed) body.handlers[0][i] = special;
    body.handlers[1][i] = special;
  }
}

void set_specialised(Engine& engine, bool on) {
  Program& program = runtime_of(engine)->program;
  runtime_of(engine)->specialised = on;
  for (std::size_t f = 0; f < program.bound.size() && f < program.files.size(); ++f) {
    ScriptFile* body = program.files[f].get();
    if (!body) continue;
    const std::vector<BoundInstruction>& records = program.bound[f];
    for (std::size_t i = 0; i < records.size() && i < body->count; ++i) {
      const BoundInstruction& b = records[i];
      if (!b.special) continue;
      const CommandHandler from = on ? b.general : b.special, to = on ? b.special : b.general;
      if (body->handlers[0][i] == from) body->handlers[0][i] = to;
      body->handlers[1][i] = to;
    }
  }
}

int find_label(const Engine& engine, std::string_view name) {
  return runtime_of(engine) ? runtime_of(engine)->program.labels.find(name) : -1;
}

int read_engine_config(Engine& engine) {
  if (!runtime_of(engine)) return -1;
  Program scratch;
  LoadContext ctx{scratch, errors_of(engine), engine_reader(engine), nullptr};
  std::vector<std::uint8_t> image;
  if (!request_file(ctx, "trbin\\trcfg.tbn", image)) return -1;
  int desktop_width = 1920, desktop_height = 1080;
  if (backend_of(engine)) {
    const platform::Rect r = backend_of(engine)->display_bounds(0);
    if (r.width() > 0 && r.height() > 0) {
      desktop_width = r.width();
      desktop_height = r.height();
    }
  }
  return parse_engine_config(image, runtime_of(engine)->config, errors_of(engine), desktop_width, desktop_height);
}

int load_scripts(Engine& engine) {
  // A failure ends the run: start-up then asks the main window to close.
  if (!runtime_of(engine)) return -1;
  LoadContext ctx = engine_load_context(engine);
  if (load_startup_files(ctx) < 0) return -1;
  const Program& program = runtime_of(engine)->program;
  const int label = program.labels.find(kStartLabel);
  if (label < 0) {
    errors_of(engine).report_fmt(kErrLabel, true, kStartLabel);
    return -1;
  }
  const int file = program.labels.labels[label].file;
  if (!load_body(ctx, file)) {
    errors_of(engine).report_fmt(kErrNotFound, true, std::string_view(body_file_name(file)));
    return -1;
  }
  if (start_system_task(engine, label) < 0) return -1;
  return 0;
}

}  // namespace tr::script
