#include "core/simplify/logexp_rules.hpp"

#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix::rules {
namespace {

// Adapts a stateless rewrite to the rule interface. A rewrite that gives the
// node back is no firing: the engines restart the list after every firing.
template <class R>
class Rule final : public SimplifyRule {
 public:
  std::string_view name() const override { return R::kName; }
  std::uint16_t kinds() const override { return R::kKinds; }
  std::optional<RuleFiring> apply(ExprId id, const ExprPool& pool) const override {
    const std::optional<ExprId> out = R::rewrite(id, pool);
    if (!out || *out == id) return std::nullopt;
    return fired(R::kName, id, *out);
  }
};

struct Heads {
  FunctionId exp = fn::exp();
  FunctionId log = fn::log();
  FunctionId ln{"ln"};
  FunctionId sqrt = fn::sqrt();
  // Real only on part of the real line, so never taken as real.
  FunctionId partial[8] = {FunctionId("asin"),    FunctionId("acos"),   FunctionId("acosh"),
                           FunctionId("atanh"),   FunctionId("arcsin"), FunctionId("arccos"),
                           FunctionId("arccosh"), FunctionId("arctanh")};
};
const Heads& heads() {
  static const Heads h;
  return h;
}

std::optional<ExprId> unary_arg(const ExprPool& pool, ExprId id, FunctionId head) {
  const auto f = pool.func_view(id);
  if (!f || f->head != head || f->args.size() != 1) return std::nullopt;
  return f->args[0];
}

// -1, 0 or 1 for a number node (a NaN Float compares as neither); nothing
// for anything else.
std::optional<int> number_sign(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return n->sign();
  if (const BigRat* q = pool.rational_view(id)) return q->sign();
  return std::nullopt;
}

bool is_positive_atom(const ExprPool& pool, ExprId id) {
  if (const auto s = pool.symbol_view(id)) return s->domain == Domain::Positive;
  if (const BigFloat* f = pool.float_view(id)) return f->to_double() > 0.0;
  const auto sign = number_sign(pool, id);
  return sign && *sign > 0;
}

bool is_nonnegative_atom(const ExprPool& pool, ExprId id) {
  if (const auto s = pool.symbol_view(id))
    return s->domain == Domain::Positive || s->domain == Domain::NonNegative;
  if (const BigFloat* f = pool.float_view(id)) return f->to_double() >= 0.0;
  const auto sign = number_sign(pool, id);
  return sign && *sign >= 0;
}

bool is_integer_number(const ExprPool& pool, ExprId id) {
  if (pool.integer_view(id) != nullptr) return true;
  const BigRat* q = pool.rational_view(id);
  return q != nullptr && q->is_integer();
}

// Whether one node is real given that the nodes it pushes are; pushes the
// nodes its realness depends on.
bool locally_real(const ExprPool& pool, ExprId id, std::vector<ExprId>& todo) {
  const auto push = [&](std::span<const ExprId> ids) {
    todo.insert(todo.end(), ids.begin(), ids.end());
    return true;
  };
  const auto push_all = [&](auto... ids) {
    (todo.push_back(ids), ...);
    return true;
  };
  return visit(
      pool, id, [](const view::Symbol& s) { return s.domain != Domain::Complex; },
      [](const view::Integer&) { return true; }, [](const view::Rational&) { return true; },
      [](const view::Float&) { return true; }, [&](const view::Add& a) { return push(a.terms); },
      [&](const view::Mul& m) { return push(m.factors); },
      [&](const view::Pow& p) {
        todo.push_back(p.base);
        todo.push_back(p.exp);
        return is_integer_number(pool, p.exp) || is_nonnegative_atom(pool, p.base);
      },
      [&](const view::Func& f) {
        const Heads& h = heads();
        if (f.head == h.ln || f.head == h.log)
          return f.args.size() == 1 && is_positive_atom(pool, f.args[0]);
        if (f.head == h.sqrt) return f.args.size() == 1 && is_nonnegative_atom(pool, f.args[0]);
        for (const FunctionId p : h.partial)
          if (f.head == p) return false;
        return push(f.args);
      },
      [&](const view::Piecewise& pw) {
        for (const auto& [cond, value] : pw.branches) {
          todo.push_back(cond);
          todo.push_back(value);
        }
        todo.push_back(pw.default_value);
        return true;
      },
      [&](const view::Predicate& p) { return push(p.args); },
      [&](const view::Forall& q) { return push_all(q.var, q.body); },
      [&](const view::Exists& q) { return push_all(q.var, q.body); },
      [&](const view::BigO& o) { return push_all(o.arg); },
      [&](const view::RootSum& r) { return push_all(r.poly, r.var, r.body); });
}

// Real-valued by structure: every node reached must be real on its own. The
// walk visits each shared node once and stops at the first node that is not
// real, so deep or heavily shared arguments cost neither stack nor repeated
// work.
bool is_real_valued(const ExprPool& pool, ExprId root) {
  struct NotReal {};
  walk::Memo<bool> seen;
  return walk::post_order(
             root, seen, [] {},
             [&](ExprId id, std::vector<ExprId>& kids) -> std::expected<void, NotReal> {
               if (!locally_real(pool, id, kids)) return std::unexpected(NotReal{});
               return {};
             },
             [](ExprId) { return true; })
      .has_value();
}

struct LogOfExp {
  static constexpr std::string_view kName = "log_of_exp";
  static constexpr std::uint16_t kKinds = kind_bit::All;
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto g = unary_arg(pool, id, heads().log);
    if (!g) return std::nullopt;
    const auto u = unary_arg(pool, *g, heads().exp);
    if (!u || !is_real_valued(pool, *u)) return std::nullopt;
    return *u;
  }
};

struct ProductOfExps {
  static constexpr std::string_view kName = "product_of_exps";
  static constexpr std::uint16_t kKinds = kind_bit::Mul;
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto factors = pool.as_mul(id);
    if (!factors || factors->size() < 2) return std::nullopt;
    std::vector<ExprId> exponents, rest;
    // exp(a)·exp(b) = exp(a + b) needs a and b to commute: exponentials of
    // non-commutative arguments stay where they are.
    for (const ExprId f : *factors) {
      const auto a = unary_arg(pool, f, heads().exp);
      if (a && pool.is_commutative(*a))
        exponents.push_back(*a);
      else
        rest.push_back(f);
    }
    if (exponents.size() < 2) return std::nullopt;
    const ExprId s = pool.add(std::move(exponents));
    const ExprId t = pool.func(heads().exp, {s});
    if (rest.empty()) return t;
    rest.push_back(t);
    return pool.mul(std::move(rest));
  }
};

struct PowOfExp {
  static constexpr std::string_view kName = "pow_of_exp";
  static constexpr std::uint16_t kKinds = kind_bit::Pow;
  static std::optional<ExprId> rewrite(ExprId id, const ExprPool& pool) {
    const auto p = pool.as_pow(id);
    if (!p || !is_integer_number(pool, p->second)) return std::nullopt;
    const auto u = unary_arg(pool, p->first, heads().exp);
    if (!u) return std::nullopt;
    const ExprId m = pool.mul({p->second, *u});
    return pool.func(heads().exp, {m});
  }
};

}  // namespace

std::unique_ptr<const SimplifyRule> make_log_of_exp() {
  return std::make_unique<const Rule<LogOfExp>>();
}
std::unique_ptr<const SimplifyRule> make_product_of_exps() {
  return std::make_unique<const Rule<ProductOfExps>>();
}
std::unique_ptr<const SimplifyRule> make_pow_of_exp() {
  return std::make_unique<const Rule<PowOfExp>>();
}

}  // namespace vortanix::rules
