#pragma once
// The SMT-LIB 2 term and formula writer: connectives, relations and
// quantifiers of a Formula and the arithmetic terms inside them, with the
// sort (Int or Real) of every term, "(to_real …)" where the two meet, integer
// powers expanded into products, and the features the logic is chosen from.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"
#include "core/smt/smt_error.hpp"

namespace vortanix::smtlib {

// The largest absolute exponent a power may have.
inline constexpr std::int64_t MAX_POW_EXPANSION = 128;
// Shared subexpressions are written at each occurrence and powers expanded,
// so a small expression can stand for a huge text: beyond this many bytes
// the export is refused before anything is written.
inline constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 28;

enum class Sort : std::uint8_t { Int, Real };

// The state of one export.
struct SmtWriter {
  explicit SmtWriter(const ExprPool& p) : pool(p) {}

  const ExprPool& pool;
  std::vector<std::string> bound_names;  // innermost last
  std::set<std::string> bound_set;       // every name a quantifier binds
  bool int_used = false;
  bool real_used = false;
  bool nonlinear = false;
  bool quantified = false;
  bool mixed_sorts = false;  // set before writing: Int text in Real places is coerced

  // Per node, computed once: sort, whether a symbol occurs below, and a bound
  // on the written text.
  struct Info {
    std::uint64_t size = 0;
    Sort sort = Sort::Int;
    bool has_symbol = false;
  };
  std::unordered_map<ExprId, Info> info;
};

std::expected<std::string, SmtExportError> write_quantified_formula(SmtWriter& w, const Formula& f);
// Formula::from_expr, then write_quantified_formula; a conversion failure is
// NotAFormula with the conversion's reason.
std::expected<std::string, SmtExportError> write_predicate_expr(SmtWriter& w, ExprId id);
std::expected<std::pair<std::string, Sort>, SmtExportError> write_term(SmtWriter& w, ExprId id);

// The assertion a symbol's domain makes: (> x 0), (>= x 0), (not (= x 0)), or
// nothing for Real, Integer and Complex.
std::optional<std::string> domain_constraint(bool mixed_sorts, std::string_view quoted_name,
                                             Domain d, bool sort_is_real);
std::string coerce_to_real(const SmtWriter& w, std::string text, bool is_real, bool real_wanted);
std::string_view one_literal(bool mixed_sorts);
std::string_view zero_literal(bool mixed_sorts);

// The prefix of a name renamed because it would clash with a word or a
// theory symbol of SMT-LIB; the document says so in a comment.
inline constexpr std::string_view kRenamePrefix = "vx_";
// Whether quote_symbol renames the name: a reserved word, a theory symbol, a
// solver-internal name ('@', '.') or a name that starts with the prefix.
bool renamed_symbol(std::string_view name);
// The name (renamed when it must be) bare when it is a simple symbol, else
// between vertical bars; a name holding '|', '\' or a control character
// other than tab cannot be quoted and is refused (SymbolConflict).
std::expected<std::string, SmtExportError> quote_symbol(std::string_view name);
// Decimal digits; a negative value as "(- <magnitude>)".
std::string integer_literal(const BigInt& v);
// Whether a Symbol occurs anywhere in the expression.
bool mentions_symbol(const ExprPool& pool, ExprId id);
// "a symbol", "an integer", …
std::string_view kind_description(NodeKind k);

}  // namespace vortanix::smtlib
