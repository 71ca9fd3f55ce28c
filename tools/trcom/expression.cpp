// Expression parser, type check, constant folding and byte-code generation.

#include "tools/trcom/expression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/sjis.h"

namespace tr::trcom {

namespace {

// Bounds both the parser's recursion (parentheses, indices, unary prefixes) and the tree depth of
// the result. check, fold, uses_float and emit_expression all recurse over kids, so a deep tree
// would exhaust the stack in them even where the parser itself looped.
constexpr int kMaxDepth = 200;  // nesting limit of the recursive parser

// One precedence row: each pair is the operator's token text and the byte-code character
// emit_expression writes for it.
struct Level {
  // Texts within a row are distinct, so at most one entry matches a given token.
  std::vector<std::pair<std::string_view, char>> ops;
};

// Binary operators from the loosest to the tightest, with their byte-code characters.
const Level kLevels[] = {
    {{{"||", '|'}}},
    {{{"&&", '&'}}},
    {{{"|", 'O'}}},
    {{{"^", '^'}}},
    {{{"&", 'A'}}},
    {{{"==", '='}, {"!=", '!'}}},
    {{{"<", '<'}, {">", '>'}, {"<=", 'S'}, {">=", 'Z'}}},
    {{{"+", '+'}, {"-", '-'}}},
    {{{"*", '*'}, {"/", '/'}, {"%", '%'}}},
};
// 9 rows. parse_level at index 9 has no operators left and hands over to parse_unary.
constexpr int kLevelCount = static_cast<int>(std::size(kLevels));

// Declared ahead because parse_level reaches parse_unary, which reaches parse_primary, which comes
// back through parse_expr.
ExprPtr parse_unary(Cursor& c, int depth);

// Precedence climbing: each level parses operands one level tighter and loops over its own
// operators, so chains are left-associative. For example, a-b-c builds ((a-b)-c), and a+b*c puts
// b*c under the '+'.
ExprPtr parse_level(Cursor& c, int level, int depth) {
  if (level == kLevelCount) return parse_unary(c, depth);
  ExprPtr left = parse_level(c, level + 1, depth);
  // A null left operand means an error was already reported; it is passed up unchanged.
  while (left) {
    char op = 0;
    const Token& t = c.peek();
    if (t.kind == Tok::kPunct) {
      for (const auto& [text, code] : kLevels[level].ops) {
        if (t.text == text) op = code;
      }
    }
    if (!op) break;
    // Consumes the operator and keeps its position, so type errors found later point at the
    // operator, not at an operand.
    const std::size_t pos = c.next().pos;
    ExprPtr right = parse_level(c, level + 1, depth);
    // The right side is parsed one level tighter, so another operator of this level ends it and
    // the loop attaches that operator on the left.
    if (!right) return nullptr;
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kBinary;
    e->op = op;
    e->pos = pos;
    // A flat chain grows the tree by one level per operator while the parser only loops. This is
    // what makes 1+1+...+1 fail once its depth passes kMaxDepth.
    e->depth = 1 + std::max(left->depth, right->depth);
    e->kids.push_back(std::move(left));
    e->kids.push_back(std::move(right));
    if (e->depth > kMaxDepth) {
      c.error_at(pos, "this expression is too long; split it into several statements");
      return nullptr;
    }
    left = std::move(e);
  }
  return left;
}

// Entry for every full expression, including those inside parentheses, index lists and
// str()/val(). Each entry counts one nesting level.
ExprPtr parse_expr(Cursor& c, int depth) {
  if (depth > kMaxDepth) {
    c.error("this expression is nested too deeply");
    return nullptr;
  }
  return parse_level(c, 0, depth + 1);
}

// Reads one operand: a literal, a str()/val() conversion, a variable with an optional index list,
// a parenthesised expression, or a reference-prefixed variable. Tokens are consumed only along the
// successful path of each case.
ExprPtr parse_primary(Cursor& c, int depth) {
  const Token& t = c.peek();
  auto e = std::make_unique<Expr>();
  e->pos = t.pos;
  switch (t.kind) {
    case Tok::kInt:
      // The bit pattern of -2^63 can only be written as a negated literal, which parse_unary folds
      // before reaching here. Arriving here unnegated, it has no positive 64-bit value.
      if (static_cast<std::uint64_t>(t.ival) == 9223372036854775808ull) {
        c.error("this number does not fit in 64 bits");
        return nullptr;
      }
      e->kind = Expr::kInt;
      e->ival = t.ival;
      c.next();
      return e;
    case Tok::kFloat:
      e->kind = Expr::kFloat;
      e->fval = t.fval;
      c.next();
      return e;
    case Tok::kText:
      e->kind = Expr::kText;
      e->text = t.text;
      c.next();
      return e;
    case Tok::kIdent: {
      // str and val count as conversions only when '(' follows directly. Otherwise they are
      // ordinary variable names.
      if ((t.text == "str" || t.text == "val") && c.is("(", 1)) {
        e->kind = Expr::kConv;
        // 's' and 'i' double as the byte-code characters emit_expression writes after the operand.
        e->op = t.text == "str" ? 's' : 'i';
        c.next();
        c.next();
        ExprPtr inner = parse_expr(c, depth + 1);
        if (!inner || !c.expect(")")) return nullptr;
        e->depth = inner->depth + 1;
        e->kids.push_back(std::move(inner));
        return e;
      }
      e->kind = Expr::kVar;
      e->text = t.text;
      c.next();
      // An index list is comma-separated; the node's depth becomes the deepest index plus one.
      if (c.accept("[")) {
        e->indexed = true;
        do {
          ExprPtr index = parse_expr(c, depth + 1);
          if (!index) return nullptr;
          e->depth = std::max(e->depth, index->depth + 1);
          e->kids.push_back(std::move(index));
        } while (c.accept(","));
        if (!c.expect("]")) return nullptr;
      }
      return e;
    }
    case Tok::kPunct:
      if (t.text == "(") {
        c.next();
        ExprPtr inner = parse_expr(c, depth + 1);
        if (!inner || !c.expect(")")) return nullptr;
        return inner;
      }
      // Both prefixes mark a reference. The prefix byte becomes the first operand byte in
      // emit_var.
      if (t.text == "`" || t.text == "#") {
        const std::uint8_t prefix = static_cast<std::uint8_t>(t.text[0]);
        c.next();
        // Requiring an identifier right after the prefix rejects doubled prefixes and prefixed
        // literals before any recursion.
        if (c.peek().kind != Tok::kIdent) {
          c.error("a variable name must follow the reference prefix '" + std::string(1, static_cast<char>(prefix)) + "'");
          return nullptr;
        }
        // Parsing through parse_primary lets a prefixed name keep an index list, as in `a[1].
        ExprPtr v = parse_primary(c, depth + 1);
        if (!v) return nullptr;
        if (v->kind != Expr::kVar) {
          c.error_at(v->pos, "a reference prefix applies to a variable only");
          return nullptr;
        }
        v->prefix = prefix;
        // Error positions for the whole reference then point at the prefix rather than at the
        // name.
        v->pos = e->pos;
        return v;
      }
      // Reached when '=' stands where an operand is expected. No level treats a lone '=' as an
      // operator, so the hint names the likely intent.
      if (t.text == "=") {
        c.error("use '==' to compare two values");
        return nullptr;
      }
      // Any other punctuation falls through to the generic message below.
      break;
    case Tok::kEnd:
      c.error("a value is missing at the end of the line");
      return nullptr;
  }
  c.error("expected a value" + c.describe());
  return nullptr;
}

// Prefix operators nest to the right, and each one adds a recursion level, so ----x counts four
// levels toward kMaxDepth.
ExprPtr parse_unary(Cursor& c, int depth) {
  if (depth > kMaxDepth) {
    c.error("this expression is nested too deeply");
    return nullptr;
  }
  const Token& t = c.peek();
  if (t.kind == Tok::kPunct && (t.text == "-" || t.text == "!" || t.text == "~" || t.text == "+")) {
    const char op = t.text[0];
    const std::size_t pos = c.next().pos;
    // A negated integer literal is one literal (so that -9223372036854775808 is reachable).
    if (op == '-' && c.peek().kind == Tok::kInt) {
      auto e = std::make_unique<Expr>();
      e->kind = Expr::kInt;
      e->pos = pos;
      // Negates through unsigned arithmetic, which wraps modulo 2^64. For example, 5 becomes
      // 2^64-5, read back as -5; the literal 2^63 becomes 2^63, read back as INT64_MIN. Something
      // like - -5 still goes through a kUnary node around the literal -5.
      e->ival = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(c.next().ival));
      return e;
    }
    ExprPtr inner = parse_unary(c, depth + 1);
    if (!inner) return nullptr;
    auto e = std::make_unique<Expr>();
    e->kind = Expr::kUnary;
    e->op = op;
    e->pos = pos;
    e->depth = inner->depth + 1;
    e->kids.push_back(std::move(inner));
    return e;
  }
  return parse_primary(c, depth);
}

// Anything that is neither integer nor float is named as text.
const char* type_name(Type t) { return t == Type::kInt ? "an integer" : t == Type::kFloat ? "a float" : "a text"; }

// Walks the tree bottom-up, setting each node's type and binding each variable node to its
// declaration. It stops at the first error it reports, so a later fold or emit can rely on types
// and var pointers along every checked path.
bool check(Expr& e, const VariableLookup& lookup, Cursor& c, bool in_index) {
  switch (e.kind) {
    case Expr::kInt: e.type = Type::kInt; return true;
    case Expr::kFloat: e.type = Type::kFloat; return true;
    case Expr::kText:
      // The limit applies to the literal's bytes before emit_text adds quotes and escapes.
      if (e.text.size() > 65000) {
        c.error_at(e.pos, "this text is longer than 65000 bytes");
        return false;
      }
      e.type = Type::kText;
      return true;
    case Expr::kVar: {
      const Variable* v = lookup(e.text);
      if (!v) {
        c.error_at(e.pos, "unknown variable '" + e.text + "'");
        return false;
      }
      e.var = v;
      // Indirect variables accept any index count, because the first index is a reference number.
      // Every other variable needs exactly its declared dimension count: with sizes {3,4}, a[1]
      // reports 'a' has 2 dimensions, not 1.
      if (e.indexed) {
        const std::size_t want = v->sizes.size();
        if (v->indirect) {
          // The indirect accessors take a reference number, then the element's indices.
        } else if (want == 0) {
          c.error_at(e.pos, "'" + e.text + "' is not an array");
          return false;
        } else if (e.kids.size() != want) {
          c.error_at(e.pos, "'" + e.text + "' has " + std::to_string(want) + " dimension" + (want == 1 ? "" : "s") +
                                ", not " + std::to_string(e.kids.size()));
          return false;
        }
        for (std::size_t k = 0; k < e.kids.size(); ++k) {
          Expr& index = *e.kids[k];
          if (!check(index, lookup, c, true)) return false;
          if (index.type == Type::kText) {
            c.error_at(index.pos, "an index must be a number, not a text");
            return false;
          }
          // Only integer constants are range-checked; variable or float indices are left to the
          // engine. With sizes[0] = 3, a[3] reports index 3 lies outside 0..2, and a[-1] fails the
          // same way.
          if (!v->indirect && k < v->sizes.size()) {
            if (auto value = fold(index); value && std::holds_alternative<std::int64_t>(*value)) {
              const std::int64_t i = std::get<std::int64_t>(*value);
              if (i < 0 || static_cast<std::uint64_t>(i) >= v->sizes[k]) {
                c.error_at(index.pos, "index " + std::to_string(i) + " lies outside 0.." +
                                          std::to_string(static_cast<std::int64_t>(v->sizes[k]) - 1));
                return false;
              }
            }
          }
        }
      } else if (!v->sizes.empty() && e.prefix == 0) {
        c.error_at(e.pos, "'" + e.text + "' is an array: give its indices");
        return false;
      }
      // A reference yields an integer whatever the variable's own type.
      e.type = e.prefix ? Type::kInt : v->type;
      return true;
    }
    case Expr::kUnary: {
      Expr& k = *e.kids[0];
      if (!check(k, lookup, c, in_index)) return false;
      if (k.type == Type::kText) {
        c.error_at(e.pos, std::string("'") + e.op + "' needs a number, not a text");
        return false;
      }
      // Sign operators keep the operand's type; '!' and '~' always yield an integer.
      e.type = (e.op == '-' || e.op == '+') ? k.type : Type::kInt;
      return true;
    }
    case Expr::kConv: {
      Expr& k = *e.kids[0];
      if (!check(k, lookup, c, in_index)) return false;
      if (e.op == 's') {
        if (k.type == Type::kText) {
          c.error_at(e.pos, "str() turns a number into a text; this is already a text");
          return false;
        }
        e.type = Type::kText;
      } else {
        if (k.type != Type::kText) {
          c.error_at(e.pos, "val() turns a text into a number; this is already a number");
          return false;
        }
        e.type = Type::kInt;
      }
      return true;
    }
    case Expr::kBinary: {
      Expr& l = *e.kids[0];
      Expr& r = *e.kids[1];
      if (!check(l, lookup, c, in_index) || !check(r, lookup, c, in_index)) return false;
      const bool lt = l.type == Type::kText, rt = r.type == Type::kText;
      // '+' takes two texts or two numbers, and '==' and '!=' compare like with like. Other
      // operators take numbers only. Among them '-', '*' and '/' become float when either side is,
      // while comparisons, logic, '%' and bitwise operators yield integers: 1 + 2.0 is a float,
      // but 1 < 2.0 is an integer.
      switch (e.op) {
        case '+':
          if (lt != rt) {
            c.error_at(e.pos, std::string("'+' joins two texts or adds two numbers; here it has ") + type_name(l.type) +
                                  " and " + type_name(r.type) + " (use str() or val())");
            return false;
          }
          e.type = lt ? Type::kText
                      : (l.type == Type::kFloat || r.type == Type::kFloat ? Type::kFloat : Type::kInt);
          return true;
        case '=':
        case '!':
          if (lt != rt) {
            c.error_at(e.pos, std::string("a text can only be compared with a text; here it is compared with a number"));
            return false;
          }
          e.type = Type::kInt;
          return true;
        default:
          if (lt || rt) {
            c.error_at(e.pos, "this operator needs numbers, not texts");
            return false;
          }
          if (e.op == '-' || e.op == '*' || e.op == '/') {
            e.type = (l.type == Type::kFloat || r.type == Type::kFloat) ? Type::kFloat : Type::kInt;
          } else {
            e.type = Type::kInt;
          }
          return true;
      }
    }
  }
  // Not reached for any kind handled above.
  return false;
}

// Operators that the engine evaluates only in integer arithmetic.
bool integer_only(const Expr& e) {
  return e.kind == Expr::kBinary && (e.op == '%' || e.op == 'A' || e.op == 'O' || e.op == '^');
}

// Depth-first and left to right, so *where receives the first integer-only operator in source
// order. Index lists are skipped.
bool find_integer_only(const Expr& e, const Expr** where) {
  if (e.kind == Expr::kVar) return false;  // index lists always compute in integers
  if (integer_only(e) || (e.kind == Expr::kUnary && e.op == '~')) {
    *where = &e;
    return true;
  }
  for (const auto& k : e.kids) {
    if (find_integer_only(*k, where)) return true;
  }
  return false;
}

// Writes the low 16 bits little-endian: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// Starts at depth 0; a successful result must still pass check_expression before fold or emit may
// use it.
ExprPtr parse_expression(Cursor& c) { return parse_expr(c, 0); }

// Type-checks the tree, then rejects mixing floats with integer-only operators. For example, with
// f a float variable, f & 1 is reported at the '&'.
bool check_expression(Expr& e, const VariableLookup& lookup, Cursor& c) {
  if (!check(e, lookup, c, false)) {
    c.ok = false;
    return false;
  }
  // One evaluation uses one arithmetic: a float anywhere switches all of it to floats, in
  // which the remainder and the bitwise operators leave their left operand unchanged.
  const Expr* where = nullptr;
  // uses_float also descends into conversions, so str(1.5) anywhere in the expression counts as
  // float arithmetic.
  if (uses_float(e) && find_integer_only(e, &where)) {
    c.error_at(where->pos, "'%', '&', '|', '^' and '~' work on integers, but this expression computes in floats");
    return false;
  }
  return true;
}

// A prefixed variable is a reference number, not a float. An unbound variable (var still null)
// counts as not float.
bool uses_float(const Expr& e) {
  switch (e.kind) {
    case Expr::kFloat: return true;
    case Expr::kVar: return e.prefix == 0 && e.var && e.var->type == Type::kFloat;
    default:
      for (const auto& k : e.kids) {
        if (uses_float(*k)) return true;
      }
      return false;
  }
}

// Folds literal-only subtrees. Variables, conversions, comparisons, logic and bitwise binary
// operators give no constant. Integer +, -, * wrap modulo 2^64 through unsigned arithmetic.
// Division by 0 yields 0, and division by -1 is done as a wrapping negation, so INT64_MIN / -1
// gives INT64_MIN. Mixed operands fold as doubles, and /0.0 yields 0.0.
std::optional<Constant> fold(const Expr& e) {
  switch (e.kind) {
    case Expr::kInt: return Constant(e.ival);
    case Expr::kFloat: return Constant(e.fval);
    case Expr::kText: return Constant(e.text);
    case Expr::kUnary: {
      auto k = fold(*e.kids[0]);
      if (!k || std::holds_alternative<std::string>(*k)) return std::nullopt;
      if (e.op == '+') return k;
      if (auto* i = std::get_if<std::int64_t>(&*k)) {
        const auto u = static_cast<std::uint64_t>(*i);
        if (e.op == '-') return Constant(static_cast<std::int64_t>(0 - u));
        // '!' gives 1 for zero and 0 for anything else.
        if (e.op == '!') return Constant(std::int64_t{*i == 0});
        // The remaining operator is '~'; its operand's bits are flipped.
        return Constant(static_cast<std::int64_t>(~u));
      }
      const double d = std::get<double>(*k);
      if (e.op == '-') return Constant(-d);
      // Float operands fold only under sign operators.
      return std::nullopt;
    }
    case Expr::kBinary: {
      auto l = fold(*e.kids[0]);
      auto r = fold(*e.kids[1]);
      if (!l || !r) return std::nullopt;
      if (std::holds_alternative<std::string>(*l) || std::holds_alternative<std::string>(*r)) {
        if (e.op == '+' && std::holds_alternative<std::string>(*l) && std::holds_alternative<std::string>(*r))
          return Constant(std::get<std::string>(*l) + std::get<std::string>(*r));
        return std::nullopt;
      }
      if (std::holds_alternative<std::int64_t>(*l) && std::holds_alternative<std::int64_t>(*r)) {
        const auto a = static_cast<std::uint64_t>(std::get<std::int64_t>(*l));
        const auto b = static_cast<std::uint64_t>(std::get<std::int64_t>(*r));
        const auto sa = std::get<std::int64_t>(*l), sb = std::get<std::int64_t>(*r);
        switch (e.op) {
          case '+': return Constant(static_cast<std::int64_t>(a + b));
          case '-': return Constant(static_cast<std::int64_t>(a - b));
          case '*': return Constant(static_cast<std::int64_t>(a * b));
          case '/':
            if (sb == 0) return Constant(std::int64_t{0});
            if (sb == -1) return Constant(static_cast<std::int64_t>(0 - a));
            return Constant(sa / sb);
          case '%':
            // A divisor of 0 or -1 gives remainder 0, which also avoids INT64_MIN % -1.
            if (sb == 0 || sb == -1) return Constant(std::int64_t{0});
            return Constant(sa % sb);
          default: return std::nullopt;
        }
      }
      const double a = std::holds_alternative<double>(*l) ? std::get<double>(*l)
                                                          : static_cast<double>(std::get<std::int64_t>(*l));
      const double b = std::holds_alternative<double>(*r) ? std::get<double>(*r)
                                                          : static_cast<double>(std::get<std::int64_t>(*r));
      switch (e.op) {
        case '+': return Constant(a + b);
        case '-': return Constant(a - b);
        case '*': return Constant(a * b);
        case '/': return Constant(b == 0.0 ? 0.0 : a / b);
        default: return std::nullopt;
      }
    }
    default: return std::nullopt;
  }
}

// Every instruction is the op character, a 16-bit little-endian operand length, then the operand
// bytes. For example, the integer 5 becomes 'B' 01 00 05.
void emit_op(std::vector<std::uint8_t>& out, char op, const std::uint8_t* operand, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(op));
  put16(out, n);
  if (n) out.insert(out.end(), operand, operand + n);
}

// Picks the narrowest signed width holding v and writes its low bytes little-endian: 300 becomes
// 'W' 02 00 2C 01, and -1 becomes 'B' 01 00 FF.
void emit_int(std::vector<std::uint8_t>& out, std::int64_t v) {
  std::uint8_t b[8];
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  if (v >= -128 && v <= 127) emit_op(out, 'B', b, 1);
  else if (v >= -32768 && v <= 32767) emit_op(out, 'W', b, 2);
  else if (v >= INT32_MIN && v <= INT32_MAX) emit_op(out, 'I', b, 4);
  else emit_op(out, 'L', b, 8);
}

// Writes the double's 8 bytes in the host's own byte order.
void emit_float(std::vector<std::uint8_t>& out, double v) {
  std::uint8_t b[8];
  std::memcpy(b, &v, 8);
  emit_op(out, 'F', b, 8);
}

// For example, a"b becomes "a\"b", 6 bytes. A lead byte at the very end has no trail byte and is
// handled as a single byte.
bool emit_text(std::vector<std::uint8_t>& out, const std::string& text) {
  // The evaluator reads up to the next delimiter and drops a backslash before any byte
  // ("\\n" and "\\t" become line feed and tab); both bytes of a double-byte character are
  // copied together, so only single-byte backslashes and quotes need escaping.
  std::vector<std::uint8_t> body;
  body.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (sjis::is_lead_byte(c) && i + 1 < text.size()) {
      body.push_back(c);
      body.push_back(static_cast<std::uint8_t>(text[i + 1]));
      i += 2;
      continue;
    }
    if (c == '\\' || c == '"') body.push_back('\\');
    body.push_back(c);
    ++i;
  }
  body.push_back('"');
  // Nothing is written when the quoted body exceeds the 16-bit length field; the false return lets
  // callers fall back.
  if (body.size() > 0xFFFF) return false;
  emit_op(out, 'M', body.data(), body.size());
  return true;
}

// The operand is the prefix byte followed by the low 16 bits of the variable number,
// little-endian.
void emit_var(std::vector<std::uint8_t>& out, char op, std::uint8_t prefix, int number) {
  const std::uint8_t operand[3] = {prefix, static_cast<std::uint8_t>(number & 0xFF),
                                   static_cast<std::uint8_t>((number >> 8) & 0xFF)};
  emit_op(out, op, operand, 3);
}

// Emits postfix code: operands first, then their operator. Variables must already be bound by
// check_expression, since e.var is dereferenced here. A plain variable is one 'H'. An indexed one
// is 'V', then its indices separated by ',' and closed by ')'.
void emit_expression(const Expr& e, std::vector<std::uint8_t>& out) {
  switch (e.kind) {
    case Expr::kInt: emit_int(out, e.ival); return;
    case Expr::kFloat: emit_float(out, e.fval); return;
    case Expr::kText: emit_text(out, e.text); return;
    case Expr::kVar:
      if (!e.indexed) {
        emit_var(out, 'H', e.prefix, e.var->number);
        return;
      }
      emit_var(out, 'V', e.prefix, e.var->number);
      for (std::size_t k = 0; k < e.kids.size(); ++k) {
        if (k) emit_op(out, ',');
        emit_expression(*e.kids[k], out);
      }
      emit_op(out, ')');
      return;
    case Expr::kUnary:
      emit_expression(*e.kids[0], out);
      // '-' has its own opcode. '!' is emitted as a comparison with 0, '~' as an exclusive-or with
      // -1, and unary '+' emits nothing.
      if (e.op == '-') {
        emit_op(out, 'R');
      } else if (e.op == '!') {
        emit_int(out, 0);
        emit_op(out, '=');
      } else if (e.op == '~') {
        emit_int(out, -1);
        emit_op(out, '^');
      }
      return;
    case Expr::kBinary:
      // Joined text literals become one literal (label names stay constant this way).
      if (e.op == '+') {
        // If the joined text does not fit, emit_text writes nothing and both sides are emitted
        // separately with a runtime '+'.
        if (auto value = fold(e); value && std::holds_alternative<std::string>(*value) &&
                                  emit_text(out, std::get<std::string>(*value)))
          return;
      }
      emit_expression(*e.kids[0], out);
      emit_expression(*e.kids[1], out);
      emit_op(out, e.op);
      return;
    case Expr::kConv:
      // The conversion's 's' or 'i' follows its operand like any other operator.
      emit_expression(*e.kids[0], out);
      emit_op(out, e.op);
      return;
  }
}

}  // namespace tr::trcom
