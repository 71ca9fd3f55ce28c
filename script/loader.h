#pragma once
// Loaders of the compiled-script files of the trbin folder.
//
// Start-up order (load_startup_files): tre.tbn (messages), trc.tbn (command
// definitions), trt.tbn (version, variable count), trt_list.tbn (source names), trv.tbn
// (declarations), the global variables' initialisation, trl.tbn (labels). trcfg.tbn is
// read earlier (parse_engine_config). Bodies trt%05d.tbn load on demand (load_body).
//
// The loaders work on a Program and an ErrorReporter only, with the file source passed in,
// so that tools and tests can use them without an engine; the Engine-level wrappers at the
// end read through the storage layer.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devsupport/errors.h"
#include "script/config.h"
#include "script/program.h"

namespace tr {
class Engine;
}

namespace tr::script {

/// Result of asking for a file of the trbin folder.
// kReported: the read failed and the storage layer has already said why (a damaged pack
// entry, a file it could not open); the loader adds no second report.
enum class ReadStatus { kOk, kNotFound, kReadError, kPackError, kReported };

/// Reads a whole file by its game name ("trbin\\tre.tbn").
using FileReader = std::function<ReadStatus(std::string_view name, std::vector<std::uint8_t>& out)>;

/// Resolves the handler of a command id (array 1 of a body); never null.
using HandlerLookup = std::function<CommandHandler(int id)>;

struct LoadContext {
  Program& program;
  devsupport::ErrorReporter& errors;
  FileReader read;
  HandlerLookup handler;                           // null: bodies bind null handlers (tools, tests)
  std::array<std::uint8_t, 4> key = script_key();  // body descrambling key
};

/// Reads one file, reporting 104060 / 104010 / 901040 with its name. True when read.
bool request_file(LoadContext& ctx, std::string_view name, std::vector<std::uint8_t>& out);

// One loader per start-up file. Each returns 0, or -1 after reporting.
int load_messages(LoadContext& ctx, std::span<const std::uint8_t> file);       // tre.tbn
int load_commands(LoadContext& ctx, std::span<const std::uint8_t> file);       // trc.tbn
int load_version(LoadContext& ctx, std::span<const std::uint8_t> file);        // trt.tbn
int load_source_list(LoadContext& ctx, std::span<const std::uint8_t> file);    // trt_list.tbn
int load_declarations(LoadContext& ctx, std::span<const std::uint8_t> file);   // trv.tbn
int load_labels(LoadContext& ctx, std::span<const std::uint8_t> file);         // trl.tbn

/// The whole start-up sequence, in order, through ctx.read. 0 ok, -1 failure (reported).
/// Calls program.init_global_variables (when set) between trv.tbn and trl.tbn.
int load_startup_files(LoadContext& ctx);

/// Loads, descrambles, binds and resolves body `number` unless it is already loaded, then
/// runs program.init_file_variables for it. Returns the body, or null when it cannot be
/// found, read or parsed (nothing is reported: the caller decides).
ScriptFile* load_body(LoadContext& ctx, int number);

/// Parses a body image (descrambled in place) into a ScriptFile. Null when malformed.
std::unique_ptr<ScriptFile> parse_body(std::vector<std::uint8_t> image, const std::array<std::uint8_t, 4>& key);

/// Binds a parsed body: handler arrays, and the load-time label resolution of GOTO and
/// GOSUB targets.
void bind_body(const Program& program, ScriptFile& body, const HandlerLookup& handler);

/// Parses trcfg.tbn into `config` with every check. `desktop_width/height` replace a 0x0
/// size. 0 ok, -1 after reporting 901020 or 901000.
int parse_engine_config(std::span<const std::uint8_t> file, EngineConfig& config,
                        devsupport::ErrorReporter& errors, int desktop_width, int desktop_height);

// Engine-level entry points (script/runtime.h declares read_engine_config and load_scripts).

/// Load context reading through the engine's storage, binding with its command table.
LoadContext engine_load_context(Engine& engine);
/// The body of a script file number, loaded on first use; null when unavailable.
ScriptFile* load_body(Engine& engine, int number);
/// Label index of a name, or -1.
int find_label(const Engine& engine, std::string_view name);

}  // namespace tr::script
