#include "core/eval/eval_const.hpp"

#include <cmath>
#include <compare>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/eval/recursion.hpp"

namespace vortanix::eval_const {
namespace {

// A numeric operand of a relation. Exact numbers keep their exact value so
// that comparisons never pass through a lossy double.
struct NumberView {
  const BigRat* exact = nullptr;    // Rational node
  const BigInt* integer = nullptr;  // Integer node
  const BigFloat* floating = nullptr;
};

std::optional<NumberView> number_view(ExprId id, const ExprPool& pool) {
  const ExprData& d = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&d))
    return NumberView{nullptr, &i->value, nullptr};
  if (const auto* r = std::get_if<node::Rational>(&d))
    return NumberView{&r->value, nullptr, nullptr};
  if (const auto* f = std::get_if<node::Float>(&d)) return NumberView{nullptr, nullptr, &f->value};
  return std::nullopt;
}

bool finite_as_double(const BigFloat& f) { return std::isfinite(f.to_double()); }

// Sign of (Float - exact number), computed without rounding.
int cmp_float_exact(const BigFloat& f, const NumberView& v) {
  if (v.integer != nullptr) return mpfr_cmp_z(f.inner(), v.integer->raw());
  return mpfr_cmp_q(f.inner(), v.exact->raw());
}

int cmp_exact(const NumberView& a, const NumberView& b) {
  if (a.integer != nullptr && b.integer != nullptr)
    return mpz_cmp(a.integer->raw(), b.integer->raw());
  if (a.integer != nullptr) return -mpq_cmp_z(b.exact->raw(), a.integer->raw());
  if (b.integer != nullptr) return mpq_cmp_z(a.exact->raw(), b.integer->raw());
  return mpq_cmp(a.exact->raw(), b.exact->raw());
}

// Sign of a - b, or nothing when the comparison is not decided here.
std::optional<int> compare_numbers(const NumberView& a, const NumberView& b) {
  if ((a.floating != nullptr && !finite_as_double(*a.floating)) ||
      (b.floating != nullptr && !finite_as_double(*b.floating)))
    return std::nullopt;
  if (a.floating != nullptr && b.floating != nullptr)
    return mpfr_cmp(a.floating->inner(), b.floating->inner());
  if (a.floating != nullptr) return cmp_float_exact(*a.floating, b);
  if (b.floating != nullptr) return -cmp_float_exact(*b.floating, a);
  return cmp_exact(a, b);
}

Truth from_bool(bool b) { return b ? Truth::True : Truth::False; }

Truth eval_relation(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  // Relations with fewer than two arguments can only come from direct
  // interning; they are left undecided.
  if (args.size() < 2) return Truth::Unknown;
  const auto a = number_view(args[0], pool);
  if (!a) return Truth::Unknown;
  const auto b = number_view(args[1], pool);
  if (!b) return Truth::Unknown;
  const auto c = compare_numbers(*a, *b);
  if (!c) return Truth::Unknown;
  switch (kind) {
    case PredicateKind::Lt:
      return from_bool(*c < 0);
    case PredicateKind::Le:
      return from_bool(*c <= 0);
    case PredicateKind::Gt:
      return from_bool(*c > 0);
    case PredicateKind::Ge:
      return from_bool(*c >= 0);
    case PredicateKind::Eq:
      return from_bool(*c == 0);
    case PredicateKind::Ne:
      return from_bool(*c != 0);
    default:
      internal_fault("eval_relation: not a relation");
  }
}

Truth eval_node(ExprId id, const ExprPool& pool, RecursionGuard& guard);

Truth eval_kind(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool,
                RecursionGuard& guard) {
  switch (kind) {
    case PredicateKind::Lt:
    case PredicateKind::Le:
    case PredicateKind::Gt:
    case PredicateKind::Ge:
    case PredicateKind::Eq:
    case PredicateKind::Ne:
      return eval_relation(kind, args, pool);
    case PredicateKind::And:
      for (ExprId a : args)
        if (Truth t = eval_node(a, pool, guard); t != Truth::True) return t;
      return Truth::True;
    case PredicateKind::Or:
      for (ExprId a : args)
        if (Truth t = eval_node(a, pool, guard); t != Truth::False) return t;
      return Truth::False;
    case PredicateKind::Not: {
      if (args.empty()) return Truth::Unknown;
      const Truth t = eval_node(args[0], pool, guard);
      if (t == Truth::Unknown) return t;
      return t == Truth::True ? Truth::False : Truth::True;
    }
    case PredicateKind::True:
      return Truth::True;
    case PredicateKind::False:
      return Truth::False;
  }
  internal_fault("eval_predicate: unknown predicate kind");
}

Truth eval_node(ExprId id, const ExprPool& pool, RecursionGuard& guard) {
  const auto* p = std::get_if<node::Predicate>(&pool.get(id));
  if (p == nullptr) return Truth::Unknown;
  RecursionGuard::Level level(guard);
  return eval_kind(p->kind, p->args, pool, guard);
}

class Folder {
 public:
  explicit Folder(const ExprPool& pool) : pool_(pool) {}

  ExprId fold(ExprId id) {
    // Folding is a pure function of the node, so a memo changes nothing but
    // the cost on graphs with shared subexpressions.
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    RecursionGuard::Level level(guard_);
    const ExprId out = std::visit([&](const auto& n) { return fold_node(id, n); }, pool_.get(id));
    memo_.emplace(id, out);
    return out;
  }

 private:
  std::vector<ExprId> fold_all(const std::vector<ExprId>& ids) {
    std::vector<ExprId> out;
    out.reserve(ids.size());
    for (ExprId c : ids) out.push_back(fold(c));
    return out;
  }

  ExprId fold_node(ExprId, const node::Add& n) { return pool_.add(fold_all(n.terms)); }
  ExprId fold_node(ExprId, const node::Mul& n) { return pool_.mul(fold_all(n.factors)); }
  ExprId fold_node(ExprId, const node::Pow& n) {
    const ExprId base = fold(n.base);
    const ExprId exp = fold(n.exp);
    return pool_.intern(node::Pow{base, exp});
  }
  ExprId fold_node(ExprId, const node::Func& n) {
    return pool_.intern(node::Func{n.name, fold_all(n.args)});
  }
  ExprId fold_node(ExprId, const node::Predicate& n) {
    std::vector<ExprId> args = fold_all(n.args);
    switch (eval_kind(n.kind, args, pool_, guard_)) {
      case Truth::True:
        return pool_.pred_true();
      case Truth::False:
        return pool_.pred_false();
      case Truth::Unknown:
        break;
    }
    return pool_.intern(node::Predicate{n.kind, std::move(args)});
  }
  ExprId fold_node(ExprId, const node::Piecewise& n) {
    std::vector<node::Branch> branches;
    branches.reserve(n.branches.size());
    for (const auto& [cond, value] : n.branches) {
      const ExprId c = fold(cond);
      const ExprId v = fold(value);
      branches.emplace_back(c, v);
    }
    const ExprId dflt = fold(n.default_value);
    const ExprId yes = pool_.pred_true();
    const ExprId no = pool_.pred_false();
    // The first decided-true branch wins even behind undecided ones.
    for (const auto& [c, v] : branches)
      if (c == yes) return fold(v);
    std::erase_if(branches, [&](const node::Branch& b) { return b.first == no; });
    if (branches.empty()) return dflt;
    return pool_.intern(node::Piecewise{std::move(branches), dflt});
  }
  template <class Leaf>
  ExprId fold_node(ExprId id, const Leaf&) {
    return id;  // atoms, quantifiers, BigO and root sums stay as they are
  }

  const ExprPool& pool_;
  RecursionGuard guard_;
  std::unordered_map<ExprId, ExprId> memo_;
};

}  // namespace

std::optional<double> number_to_f64(ExprId id, const ExprPool& pool) {
  const ExprData& d = pool.get(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return i->value.to_double();
  if (const auto* r = std::get_if<node::Rational>(&d)) {
    const double n = mpz_get_d(mpq_numref(r->value.raw()));
    const double den = mpz_get_d(mpq_denref(r->value.raw()));
    // Parts beyond the double range would give inf/inf; the exact quotient
    // is then the only meaningful double.
    if (!std::isfinite(n) || !std::isfinite(den)) return r->value.to_double();
    return n / den;
  }
  if (const auto* f = std::get_if<node::Float>(&d)) return f->value.to_double(MPFR_RNDN);
  return std::nullopt;
}

Truth eval_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool) {
  RecursionGuard guard;
  return eval_kind(kind, args, pool, guard);
}

Truth eval_predicate_node(ExprId id, const ExprPool& pool) {
  RecursionGuard guard;
  return eval_node(id, pool, guard);
}

ExprId fold(ExprId id, const ExprPool& pool) { return Folder(pool).fold(id); }

}  // namespace vortanix::eval_const
