#pragma once
// Script variables: numbered slots 0..V. Numbers below 1000 are system variables whose
// values the engine computes when read; from 1000 on they are the game's own.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tr {
class Engine;
}

namespace tr::script {

inline constexpr int kFirstUserVariable = 1000;
inline constexpr std::uint64_t kMaxElements = 4000000;

enum ValueType : std::uint8_t { kNoType = 0, kInteger = 1, kFloat = 2, kText = 3 };

struct VariableRecord {
  std::uint8_t klass = 0;       // 1..4: selects the variable for resets and group saves
  std::uint8_t type = kNoType;  // 0 while undeclared
  std::uint8_t dim_count = 0;   // 0 = a single value
  std::array<std::uint32_t, 8> sizes{};
  std::uint64_t count = 0;      // product of the sizes (1 for a single value)
  std::vector<std::int64_t> ints;
  std::vector<double> floats;
  std::vector<std::string> texts;
};

/// Truncates toward zero the way the processor's conversion does: NaN and values
/// outside the 64-bit range give the "integer indefinite" value INT64_MIN.
inline std::int64_t to_i64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

/// Variable table access. All of these are silent about elements out of range: a store
/// does nothing, a load gives 0, 0.0 or the empty text (the evaluator reports bad indices
/// when it computes them).
class Variables {
 public:
  void create(std::size_t count) {
    records_.assign(count, VariableRecord{});
    size_ = records_.size();
    ++generation_;
  }
  /// Changes whenever the table is created anew (pointers to records become invalid).
  std::uint64_t generation() const { return generation_; }
  std::size_t size() const { return size_; }
  bool exists(std::int64_t v) const { return static_cast<std::uint64_t>(v) < size_; }
  VariableRecord& operator[](std::size_t v) { return records_[v]; }
  const VariableRecord& operator[](std::size_t v) const { return records_[v]; }

 private:
  std::vector<VariableRecord> records_;
  std::size_t size_ = 0;  // records_.size(), kept for the run pass's checks
  std::uint64_t generation_ = 0;
};

/// Stores into a user variable's element. Number into text or text into number: 101140.
/// Return 0, or -1 after a report.
int store_int(tr::Engine& e, VariableRecord& v, std::int64_t element, std::int64_t value);
int store_float(tr::Engine& e, VariableRecord& v, std::int64_t element, double value);
int store_text(tr::Engine& e, VariableRecord& v, std::int64_t element, std::string_view value);

/// Initialises a whole variable with one value in `type`: checks the element count
/// (101100 above 4000000, 101110 for none), replaces the storage, fills every element.
int initialise(tr::Engine& e, VariableRecord& v, std::uint8_t type, std::int64_t i, double f,
               std::string_view text);

/// Element count of the current sizes, or -1 when it leaves 1..4000000 (reported).
std::int64_t checked_count(tr::Engine& e, const VariableRecord& v);

/// Selection of the reset of VARUTIL: [type 1..3 - 1][class 1..4 - 1].
using Selection = std::array<std::array<bool, 4>, 3>;

/// Applies the declarations of trv.tbn. Without `select`: the global ones (scopes 1 and
/// 3), or with `file_scope` the scope-2 ones of script file `file`. With `select`: the
/// scope-1 declarations whose (type, class) is selected, and every one whose class is
/// outside 1..4. 0, or -1 after a report (the walk stops).
int apply_declarations(tr::Engine& e, bool file_scope, int file, const Selection* select = nullptr);

/// The 18 assignment routines of LET: index 0..8 integer, 9..17 float.
using IntAssign = void (*)(std::int64_t& element, std::int64_t operand);
using FloatAssign = void (*)(double& element, double operand);
extern const std::array<IntAssign, 9> kIntAssign;
extern const std::array<FloatAssign, 9> kFloatAssign;

}  // namespace tr::script
