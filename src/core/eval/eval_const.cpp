#include "core/eval/eval_const.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <unordered_map>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/kernel/visit.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::eval_const {
namespace {

// A numeric operand of a relation. Exact numbers keep their exact value so
// that comparisons never pass through a lossy double.
struct NumberView {
  const BigRat* exact = nullptr;    // Rational node
  const BigInt* integer = nullptr;  // Integer node
  const BigFloat* floating = nullptr;
};

std::optional<NumberView> number_view(const ExprPool& pool, ExprId id) {
  if (const BigInt* i = pool.integer_view(id)) return NumberView{nullptr, i, nullptr};
  if (const BigRat* r = pool.rational_view(id)) return NumberView{r, nullptr, nullptr};
  if (const BigFloat* f = pool.float_view(id)) return NumberView{nullptr, nullptr, f};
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

Truth eval_relation(const ExprPool& pool, PredicateKind kind, std::span<const ExprId> args) {
  // Relations with fewer than two arguments can only come from direct
  // interning; they are left undecided.
  if (args.size() < 2) return Truth::Unknown;
  const auto a = number_view(pool, args[0]);
  if (!a) return Truth::Unknown;
  const auto b = number_view(pool, args[1]);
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

bool is_relation(PredicateKind k) {
  return k == PredicateKind::Lt || k == PredicateKind::Le || k == PredicateKind::Gt ||
         k == PredicateKind::Ge || k == PredicateKind::Eq || k == PredicateKind::Ne;
}

Truth negate(Truth t) {
  if (t == Truth::Unknown) return t;
  return t == Truth::True ? Truth::False : Truth::True;
}

// Connectives nest without bound in nodes built directly, so they are walked
// with an explicit stack: one frame per open And, Or or Not.
class PredicateWalk {
 public:
  explicit PredicateWalk(const ExprPool& pool) : pool_(pool) {}

  Truth run(PredicateKind kind, std::span<const ExprId> args) {
    std::optional<Truth> r = open(kind, args);
    for (;;) {
      while (!r) r = next_child();
      frames_.pop_back();
      if (frames_.empty()) return *r;
      r = feed(*r);
    }
  }

  Truth run_node(ExprId id) {
    const auto p = pool_.predicate_view(id);
    if (!p) return Truth::Unknown;
    return run(p->kind, p->args);
  }

 private:
  struct Frame {
    PredicateKind kind;
    std::span<const ExprId> args;
    std::size_t next = 0;
  };

  // Pushes a frame for the kind; a value ready at once is returned with the
  // frame still pushed, so that run() pops exactly one frame per value.
  std::optional<Truth> open(PredicateKind kind, std::span<const ExprId> args) {
    frames_.push_back({kind, args});
    switch (kind) {
      case PredicateKind::True:
        return Truth::True;
      case PredicateKind::False:
        return Truth::False;
      case PredicateKind::Not:
        if (args.empty()) return Truth::Unknown;
        return std::nullopt;
      case PredicateKind::And:
      case PredicateKind::Or:
        return std::nullopt;
      default:
        return eval_relation(pool_, kind, args);
    }
  }

  // Opens the top frame's next argument, or finishes the frame.
  std::optional<Truth> next_child() {
    Frame& f = frames_.back();
    if (f.next == f.args.size())
      return f.kind == PredicateKind::Or ? Truth::False : Truth::True;  // And() is true
    const ExprId arg = f.args[f.next++];
    const auto p = pool_.predicate_view(arg);
    if (!p) return feed(Truth::Unknown);
    return open(p->kind, p->args);
  }

  // Hands a finished argument's truth to the top frame. A decided frame
  // returns its value (to be popped); otherwise it wants its next argument.
  std::optional<Truth> feed(Truth t) {
    const Frame& f = frames_.back();
    switch (f.kind) {
      case PredicateKind::Not:
        return negate(t);
      case PredicateKind::And:
        if (t != Truth::True) return t;
        return std::nullopt;
      case PredicateKind::Or:
        if (t != Truth::False) return t;
        return std::nullopt;
      default:
        internal_fault("eval_predicate: only connectives take predicate arguments");
    }
  }

  const ExprPool& pool_;
  std::vector<Frame> frames_;
};

// Truth of an argument that has already been folded: folding turns every
// decided predicate into True or False, so anything else is undecided.
Truth folded_truth(const ExprPool& pool, ExprId id) {
  const auto p = pool.predicate_view(id);
  if (!p) return Truth::Unknown;
  if (p->kind == PredicateKind::True) return Truth::True;
  if (p->kind == PredicateKind::False) return Truth::False;
  return Truth::Unknown;
}

Truth eval_folded(const ExprPool& pool, PredicateKind kind, std::span<const ExprId> args) {
  if (is_relation(kind)) return eval_relation(pool, kind, args);
  switch (kind) {
    case PredicateKind::And:
      for (ExprId a : args)
        if (Truth t = folded_truth(pool, a); t != Truth::True) return t;
      return Truth::True;
    case PredicateKind::Or:
      for (ExprId a : args)
        if (Truth t = folded_truth(pool, a); t != Truth::False) return t;
      return Truth::False;
    case PredicateKind::Not:
      return args.empty() ? Truth::Unknown : negate(folded_truth(pool, args[0]));
    case PredicateKind::True:
      return Truth::True;
    case PredicateKind::False:
      return Truth::False;
    default:
      internal_fault("fold: unknown predicate kind");
  }
}

// Bottom-up rebuild with an explicit stack (substitution results may nest far
// deeper than any input), children in order so that new nodes are interned in
// the order a recursive pass would intern them. Folding is a pure function of
// the node, so the memo changes nothing but the cost on shared subexpressions.
class Folder {
 public:
  explicit Folder(const ExprPool& pool) : pool_(pool) {}

  ExprId run(ExprId root) {
    tasks_.push_back({Stage::Enter, root, root});
    while (!tasks_.empty()) {
      const Task t = tasks_.back();
      tasks_.pop_back();
      switch (t.stage) {
        case Stage::Enter:
          enter(t.id);
          break;
        case Stage::Build:
          build(t.id);
          break;
        case Stage::Alias:
          memo_.emplace(t.id, folded(t.target));
          break;
      }
    }
    return folded(root);
  }

 private:
  enum class Stage : std::uint8_t { Enter, Build, Alias };
  struct Task {
    Stage stage;
    ExprId id;
    ExprId target;  // Alias: the node whose folding is also this node's
  };

  // Atoms, quantifiers, BigO and root sums stay as they are.
  bool rebuilt(ExprId id) const {
    return visit(
        pool_, id, [](const view::Add&) { return true; }, [](const view::Mul&) { return true; },
        [](const view::Pow&) { return true; }, [](const view::Func&) { return true; },
        [](const view::Predicate&) { return true; }, [](const view::Piecewise&) { return true; },
        [](const auto&) { return false; });
  }

  void enter(ExprId id) {
    if (memo_.contains(id)) return;
    if (!rebuilt(id)) {
      memo_.emplace(id, id);  // atoms, quantifiers, BigO and root sums stay
      return;
    }
    tasks_.push_back({Stage::Build, id, id});
    // Pushed last child first, so that children are entered in order.
    kids_.clear();
    expr::append_all_children(pool_, id, kids_);
    for (auto it = kids_.rbegin(); it != kids_.rend(); ++it)
      if (!memo_.contains(*it)) tasks_.push_back({Stage::Enter, *it, *it});
  }

  ExprId folded(ExprId id) const {
    const auto it = memo_.find(id);
    if (it == memo_.end()) internal_fault("fold: child not folded before its parent");
    return it->second;
  }
  std::vector<ExprId> folded_all(std::span<const ExprId> ids) const {
    std::vector<ExprId> out;
    out.reserve(ids.size());
    for (ExprId c : ids) out.push_back(folded(c));
    return out;
  }

  // Every child of `id` is folded by now.
  void build(ExprId id) {
    visit(
        pool_, id, [&](const view::Piecewise& p) { build_piecewise(id, p); },
        [&](const view::Predicate& p) { build_predicate(id, p); },
        [&](const view::Add& a) { memo_.emplace(id, pool_.add(folded_all(a.terms))); },
        [&](const view::Mul& m) { memo_.emplace(id, pool_.mul(folded_all(m.factors))); },
        [&](const view::Pow& p) { memo_.emplace(id, pool_.pow(folded(p.base), folded(p.exp))); },
        [&](const view::Func& f) { memo_.emplace(id, pool_.func(f.head, folded_all(f.args))); },
        [](const auto&) { internal_fault("fold: node kind is not rebuilt"); });
  }

  void build_piecewise(ExprId id, const view::Piecewise& n) {
    std::vector<node::Branch> branches;
    branches.reserve(n.branches.size());
    for (const auto& [cond, value] : n.branches) branches.emplace_back(folded(cond), folded(value));
    const ExprId yes = pool_.pred_true();
    // The first decided-true branch wins even behind undecided ones; its
    // folded value is folded once more.
    for (const auto& [c, v] : branches) {
      if (c != yes) continue;
      if (memo_.contains(v)) {
        memo_.emplace(id, folded(v));
      } else {
        tasks_.push_back({Stage::Alias, id, v});
        tasks_.push_back({Stage::Enter, v, v});
      }
      return;
    }
    const ExprId no = pool_.pred_false();
    std::erase_if(branches, [&](const node::Branch& b) { return b.first == no; });
    const ExprId dflt = folded(n.default_value);
    memo_.emplace(id, branches.empty() ? dflt : pool_.piecewise(std::move(branches), dflt));
  }

  void build_predicate(ExprId id, const view::Predicate& n) {
    std::vector<ExprId> args = folded_all(n.args);
    ExprId out;
    switch (eval_folded(pool_, n.kind, args)) {
      case Truth::True:
        out = pool_.pred_true();
        break;
      case Truth::False:
        out = pool_.pred_false();
        break;
      case Truth::Unknown:
        out = pool_.predicate(n.kind, std::move(args));
        break;
    }
    memo_.emplace(id, out);
  }

  const ExprPool& pool_;
  std::vector<Task> tasks_;
  std::vector<ExprId> kids_;  // scratch list of one node's children
  std::unordered_map<ExprId, ExprId> memo_;
};

}  // namespace

std::optional<double> number_to_f64(const ExprPool& pool, ExprId id) {
  if (const BigInt* i = pool.integer_view(id)) return i->to_double();
  if (const BigRat* r = pool.rational_view(id)) {
    const double n = mpz_get_d(mpq_numref(r->raw()));
    const double den = mpz_get_d(mpq_denref(r->raw()));
    // Parts beyond the double range would give inf/inf; the exact quotient
    // is then the only meaningful double.
    if (!std::isfinite(n) || !std::isfinite(den)) return r->to_double();
    return n / den;
  }
  if (const BigFloat* f = pool.float_view(id)) return f->to_double(MPFR_RNDN);
  return std::nullopt;
}

Truth eval_predicate(const ExprPool& pool, PredicateKind kind, std::span<const ExprId> args) {
  return PredicateWalk(pool).run(kind, args);
}

Truth eval_predicate_node(const ExprPool& pool, ExprId id) {
  return PredicateWalk(pool).run_node(id);
}

ExprId fold(const ExprPool& pool, ExprId id) { return Folder(pool).run(id); }

}  // namespace vortanix::eval_const
