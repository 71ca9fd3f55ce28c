#pragma once
// Helpers of the compiler tests: compile sources with trcom, load the result with the
// engine's loaders (no engine needed), and render expression byte code readably.

#include <memory>
#include <string>
#include <vector>

#include "devsupport/errors.h"
#include "script/loader.h"
#include "tests/support/project_fixture.h"

namespace tr::test {

struct Compiled {
  std::unique_ptr<TempProject> project;
  CompileResult result;
  std::uint8_t quit = 0;
  std::unique_ptr<devsupport::ErrorReporter> errors;
  script::Program program;
  int reads = 0;  // files read through the reader

  script::LoadContext context();
  /// Loads the start-up files; 0 or -1.
  int load();
  /// Loads (and binds) body `n`.
  script::ScriptFile* body(int n);
};

/// Compiles `sources` (name -> text); the project file is `project`.
std::unique_ptr<Compiled> compile(const std::map<std::string, std::string>& sources,
                                  const std::string& project = kDefaultProject);
/// Compiles one main.trs that starts with ":label SYSTEM_START".
std::unique_ptr<Compiled> compile_main(const std::string& body, const std::string& project = kDefaultProject);

/// "B5 H1000 +" style rendering of expression byte code.
std::string disassemble(const std::uint8_t* code, std::size_t length);
/// The expression of an argument record of a body.
std::string expression_of(const script::ScriptFile& body, const script::ArgumentRecord& r);

/// "NAME id:form:op=expr ..." rendering of one instruction (targets as "->N").
std::string instruction_text(const script::ScriptFile& body, std::size_t index);
/// All instructions, one per line.
std::string listing(const script::ScriptFile& body);

}  // namespace tr::test
