#pragma once
// Expressions of the source language: parse tree, type check against the variables, and
// the byte code the engine evaluates.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/trcom/lexer.h"

namespace tr::trcom {

enum class Type : std::uint8_t { kInt = 1, kFloat = 2, kText = 3 };

/// A variable as the compiler knows it (user variable or system variable).
struct Variable {
  std::string name;
  int number = 0;                      // 0..999 system, 1000.. user
  Type type = Type::kInt;
  std::vector<std::uint32_t> sizes;    // dimensions
  bool system = false;
  bool writable = true;
  bool indirect = false;               // first index is a reference number
  std::uint8_t scope = 1;              // 1 global, 3 shared, 2 per file
  std::uint8_t klass = 1;
  int file = 0;                        // scope 2
  // Initial value (declaration).
  std::int64_t int_value = 0;
  double float_value = 0.0;
  std::vector<std::uint8_t> text_code;
};

struct Expr {
  enum Kind { kInt, kFloat, kText, kVar, kUnary, kBinary, kConv } kind = kInt;
  std::int64_t ival = 0;
  double fval = 0.0;
  std::string text;     // text literal bytes (CP932), or the variable name
  std::uint8_t prefix = 0;  // '`' or '#'
  bool indexed = false;
  char op = 0;          // unary: '-', '!', '~', '+'; binary: byte-code operator; conv: 's' / 'i'
  std::vector<std::unique_ptr<Expr>> kids;
  std::size_t pos = 0;  // byte offset of the expression's first token
  int depth = 1;        // height of the tree (bounded, so that walking it cannot exhaust the stack)
  // Filled by the type check.
  const Variable* var = nullptr;
  Type type = Type::kInt;
};
using ExprPtr = std::unique_ptr<Expr>;

/// Token cursor shared by the statement parser and the expression parser.
struct Cursor {
  const std::vector<Token>* tokens;
  std::size_t at = 0;
  const SourceLine* line;
  const std::string* file;
  Diagnostics* diag;
  bool ok = true;

  const Token& peek(std::size_t ahead = 0) const {
    const auto& t = *tokens;
    return t[std::min(at + ahead, t.size() - 1)];
  }
  const Token& next() {
    const Token& t = peek();
    if (at < tokens->size() - 1) ++at;
    return t;
  }
  bool is(std::string_view punct, std::size_t ahead = 0) const {
    return peek(ahead).kind == Tok::kPunct && peek(ahead).text == punct;
  }
  bool is_word(std::string_view word, std::size_t ahead = 0) const {
    return peek(ahead).kind == Tok::kIdent && peek(ahead).text == word;
  }
  bool accept(std::string_view punct) {
    if (!is(punct)) return false;
    next();
    return true;
  }
  bool at_end() const { return peek().kind == Tok::kEnd; }
  void error_at(std::size_t pos, const std::string& msg) {
    if (ok) diag->error(*file, line->number, line->column_at(pos), msg);
    ok = false;
  }
  void error(const std::string& msg) { error_at(peek().pos, msg); }
  bool expect(std::string_view punct) {
    if (accept(punct)) return true;
    error("expected '" + std::string(punct) + "'" + describe());
    return false;
  }
  std::string describe() const {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::kEnd: return " at the end of the line";
      case Tok::kIdent: return " before '" + t.text + "'";
      case Tok::kPunct: return " before '" + t.text + "'";
      default: return "";
    }
  }
};

/// Parses one expression; null after a reported error.
ExprPtr parse_expression(Cursor& c);

/// Looks up variables by name for the type check.
using VariableLookup = std::function<const Variable*(const std::string& name)>;

/// Type-checks `e` and resolves its variables. Reports and returns false on a problem.
bool check_expression(Expr& e, const VariableLookup& lookup, Cursor& c);

/// True when evaluating `e` needs float arithmetic (a float value outside index lists).
bool uses_float(const Expr& e);

/// Constant value of an expression built from literals and operators, if it is one.
using Constant = std::variant<std::int64_t, double, std::string>;
std::optional<Constant> fold(const Expr& e);

/// Appends the byte code of `e`.
void emit_expression(const Expr& e, std::vector<std::uint8_t>& out);

/// Byte-code helpers.
void emit_op(std::vector<std::uint8_t>& out, char op, const std::uint8_t* operand = nullptr, std::size_t n = 0);
void emit_int(std::vector<std::uint8_t>& out, std::int64_t v);
void emit_float(std::vector<std::uint8_t>& out, double v);
/// 'M' with '"' delimiters; false when the text is too long for one operation.
bool emit_text(std::vector<std::uint8_t>& out, const std::string& text);
void emit_var(std::vector<std::uint8_t>& out, char op, std::uint8_t prefix, int number);

}  // namespace tr::trcom
