#pragma once
// Tokens of one statement (or of an expression inside a message line). The lexer walks
// CP932 bytes and never splits a double-byte character.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/trcom/diagnostics.h"
#include "tools/trcom/source_text.h"

namespace tr::trcom {

enum class Tok { kEnd, kIdent, kInt, kFloat, kText, kPunct };

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;        // identifier, punctuation, or the decoded text literal
  std::int64_t ival = 0;
  double fval = 0.0;
  std::size_t pos = 0;     // byte offset in the line
};

/// Tokenises bytes [begin, end) of `line`. A "//" outside a text ends the statement.
/// Problems are reported; the returned list always ends with a kEnd token.
std::vector<Token> tokenize(const SourceLine& line, std::size_t begin, std::size_t end, const std::string& file,
                            Diagnostics& diag, bool& ok);

}  // namespace tr::trcom
