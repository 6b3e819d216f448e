#pragma once
// Inside the LaTeX and Unicode writers: the explicit stack they share and the
// facts about a node that both decide before writing it (precedence, sign,
// the split of a product into coefficient, numerator and denominator).
// Only latex.cpp and unicode.cpp include this.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::display::detail {

// The Greek letters' names, omicron left out; each writer spells them its way.
inline constexpr std::string_view kGreek[] = {
    "alpha", "beta",  "gamma",   "delta", "epsilon", "zeta", "eta",  "theta",
    "iota",  "kappa", "lambda",  "mu",    "nu",      "xi",   "pi",   "rho",
    "sigma", "tau",   "upsilon", "phi",   "chi",     "psi",  "omega"};

// How a node is asked for: its written text, or, as a term of a sum, the
// text of its magnitude (Integer, Rational and Mul drop their sign).
enum class Mode : std::uint8_t { Written, Magnitude };

// The precedence of the written text; it depends on the kind alone.
unsigned precedence(const ExprPool& pool, ExprId id);
// The sign a sum gives the term (Integer, Rational, Mul), +1 for the rest.
int term_sign(const ExprPool& pool, ExprId id);

// x^(-n) for an Integer n >= 1 within 64 bits: the base and n in decimal.
struct Reciprocal {
  ExprId base;
  std::string n;
};
std::optional<Reciprocal> as_reciprocal_power(const ExprPool& pool, ExprId factor);

// A product: the exact coefficient of its number factors (multiplied up
// without reduction, sign taken out) and its other factors in stored order,
// each either over or under the fraction bar.
struct MulPlan {
  struct Factor {
    ExprId id;
    std::optional<Reciprocal> below;  // set: under the fraction bar
  };
  int sign = 1;
  BigInt num{1};
  BigInt den{1};
  std::vector<Factor> factors;
  std::size_t numerator_count = 0;
  std::size_t denominator_count = 0;
  bool has_coefficient() const { return !(num == 1L && den == 1L); }
};
MulPlan plan_mul(const ExprPool& pool, std::span<const ExprId> factors);

// The base of a root for 1/q (q the denominator), when the exponent is a
// Rational with numerator 1.
std::optional<BigInt> unit_fraction_denominator(const ExprPool& pool, ExprId exp);

// The fixed texts of the forms both writers lay out alike: sums, piecewise
// expressions, predicates, quantifiers, the order symbol and root sums.
struct Spelling {
  std::string_view cases_open, cases_if, cases_next, cases_otherwise;  // piecewise
  std::string_view predicate_ops[8];  // <, <=, >, >=, =, !=, and, or: in PredicateKind order
  std::string_view not_prefix, not_empty, top, bottom;
  std::string_view forall, exists, bound_body;                     // forall x . body
  std::string_view big_o_open, big_o_close;                        // O(arg)
  std::string_view root_sum_open, root_sum_colon, root_sum_close;  // sum over roots v of p
};

// The pending pieces of one rendering. A writer expands a node into a
// sequence of texts and child nodes (seq_*), then commit() puts the sequence
// on the stack; run() writes until the stack is empty. The walk over node
// kinds is here; each writer supplies the forms that differ in layout.
class TextWriter {
 public:
  TextWriter(const ExprPool& pool, std::string& out, const Spelling& spelling)
      : pool_(pool), out_(out), spelling_(spelling) {}
  virtual ~TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Writes `id` and everything below it.
  void write(ExprId id, Mode mode = Mode::Written);
  void run();

  void add(std::span<const ExprId> terms);
  void piecewise(std::span<const node::Branch> branches, ExprId default_value);
  void predicate(PredicateKind kind, std::span<const ExprId> args);
  // The text of the product without its sign.
  virtual void mul(MulPlan plan) = 0;
  virtual void pow(ExprId base, ExprId exp) = 0;
  virtual void func(std::string_view name, std::span<const ExprId> args) = 0;

 protected:
  virtual std::string symbol(std::string_view name) const = 0;
  // The positive fraction num/den, den > 1.
  virtual std::string fraction(const BigInt& num, const BigInt& den) const = 0;

  // A literal that outlives the rendering (static text, pool or interner text).
  void seq_text(std::string_view lit);
  void seq_owned(std::string text);
  void seq_node(ExprId id, Mode mode = Mode::Written);
  // The node, between open and close when `wrap`.
  void seq_wrapped(ExprId id, bool wrap, std::string_view open, std::string_view close);
  // items[0] sep items[1] ... as nodes.
  void seq_joined(std::span<const ExprId> ids, std::string_view sep);
  void commit();

  const ExprPool& pool_;
  std::string& out_;

 private:
  void expand(ExprId id, Mode mode);

  struct Task {
    ExprId id = 0;
    Mode mode = Mode::Written;
    bool is_node = false;
    std::string_view lit{};
    std::string own{};
  };
  const Spelling& spelling_;
  std::vector<Task> tasks_;
  std::vector<Task> seq_;
};

}  // namespace vortanix::display::detail
