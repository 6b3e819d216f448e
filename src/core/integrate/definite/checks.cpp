// Numeric searches of the fundamental-theorem route: a blow-up of the
// integrand, a stretch where the antiderivative is undefined, and a jump of
// the antiderivative. Heuristics on fixed grids; single failed evaluations
// are skipped.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/integrate/definite/definite.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::engine {

namespace {

// Cells per grid. blow_up_point samples the 257 midpoints, the stretch searches the 258 cell ends,
// and jump_search compares the two ends of each cell.
constexpr int kCells = 257;

// π and x are written after the copy, so they replace entries the caller may have bound for them.
jit::sampler::Bindings at(const NumericBindings& base, ExprId x, double t, const ExprPool& pool) {
  jit::sampler::Bindings b(base.begin(), base.end());
  b[residue_theorem::pi_symbol(pool)] = M_PI;
  b[x] = t;
  return b;
}

// An expression flattened once into registers in post-order, each distinct
// node once, so the thousands of evaluations of a check walk an array instead
// of the tree with a fresh memo per point. Its values are those of the tree
// sampler: the same folds in operand order, the same pow and primitives, no
// value as soon as a node has none. Nodes outside this set (piecewise,
// predicates, root sums) leave the expression to the tree sampler.
class Tape {
 public:
  // Square and Reciprocal are powers with the exponents 2 and −1. They still record both operands,
  // but run reads only the base.
  enum class Op : std::uint8_t { Const, Var, Add, Mul, Pow, Square, Reciprocal, Func };
  // Const uses value, Var uses var, Func uses fn; the operators and Func find their operands in
  // the slice of args_ that starts at first and holds count entries.
  struct Node {
    Op op;
    double value = 0;
    // Points into the binding map given to compile, which must outlive the tape and keep its
    // entries in place.
    const double* var = nullptr;
    const PrimitiveFunction* fn = nullptr;
    std::uint32_t first = 0, count = 0;  // operand registers in args_
  };

  // Absent when the expression holds a node the tape does not cover.
  static std::optional<Tape> compile(ExprId e, const jit::sampler::Bindings& bind,
                                     const ExprPool& pool) {
    Tape t;
    // Never: the tape is made but gives no value (an unbound symbol, an
    // unknown function); Uncovered: the tree sampler takes the expression.
    enum class Stop : std::uint8_t { Never, Uncovered };
    using Step = std::expected<void, Stop>;
    using Reg = std::expected<std::uint32_t, Stop>;
    std::array<ExprId, 2> pair{};
    auto operands = [&](ExprId id) { return walk::operands(pool, id, pair); };
    // Each node once its operands have registers, in post-order.
    walk::Memo<std::uint32_t> reg;
    // Names the operands that need registers before id does. Unbound symbols are refused here,
    // before combine would look them up.
    auto expand = [&](ExprId id, std::vector<ExprId>& kids) -> Step {
      auto leaf = [](const auto&) -> Step { return {}; };
      auto inner = [&](const auto&) -> Step {
        const auto ops = operands(id);
        kids.assign(ops.begin(), ops.end());
        return {};
      };
      return visit(
          pool, id, [&](const view::Integer& v) { return leaf(v); },
          [&](const view::Rational& v) { return leaf(v); },
          [&](const view::Float& v) { return leaf(v); },
          [&](const view::Symbol&) -> Step {
            if (bind.find(id) == bind.end()) return std::unexpected(Stop::Never);
            return {};
          },
          [&](const view::Add& v) { return inner(v); },
          [&](const view::Mul& v) { return inner(v); },
          [&](const view::Pow& v) { return inner(v); },
          [&](const view::Func& v) { return inner(v); },
          [](const auto&) -> Step { return std::unexpected(Stop::Uncovered); });
    };
    // Appends the operands' registers to args_ as one contiguous slice; post-order guarantees that
    // reg.at finds them. If 3 + 2·x is walked left to right, the registers are 3, 2, x, 2·x and
    // the sum, and args_ holds 1, 2, 0, 3: the product reads the first two entries, the sum the
    // last two.
    auto emit = [&](Node n, std::span<const ExprId> kids) -> Reg {
      n.first = static_cast<std::uint32_t>(t.args_.size());
      n.count = static_cast<std::uint32_t>(kids.size());
      for (ExprId c : kids) t.args_.push_back(reg.at(c));
      return t.push(n);
    };
    auto combine = [&](ExprId id) -> Reg {
      auto number = [&](const auto&) -> Reg {
        return t.push({Op::Const, jit::sampler::number_to_double(pool, id)});
      };
      return visit(
          pool, id, [&](const view::Integer& v) { return number(v); },
          [&](const view::Rational& v) { return number(v); },
          [&](const view::Float& v) { return number(v); },
          [&](const view::Symbol&) -> Reg {
            Node n{Op::Var};
            // expand has already refused unbound symbols, so the lookup succeeds. Keeping the
            // address instead of the value lets a later write to x reach run without a new
            // compilation.
            n.var = &bind.find(id)->second;
            return t.push(n);
          },
          [&](const view::Add& a) { return emit(Node{Op::Add}, a.terms); },
          [&](const view::Mul& m) { return emit(Node{Op::Mul}, m.factors); },
          [&](const view::Pow& p) {
            // Both are correctly rounded, as pow is to within its last bit, and
            // pow of a small integral power dominates the checks otherwise.
            Node n{Op::Pow};
            const BigInt* g = pool.integer_view(p.exp);
            if (g != nullptr && *g == 2L) n.op = Op::Square;
            if (g != nullptr && *g == -1L) n.op = Op::Reciprocal;
            return emit(n, operands(id));
          },
          [&](const view::Func& f) -> Reg {
            Node n{Op::Func};
            n.fn = plain_default_registry().get(f.head.name());
            if (n.fn == nullptr) return std::unexpected(Stop::Never);
            return emit(n, f.args);
          },
          [](const auto&) -> Reg { return std::unexpected(Stop::Uncovered); });
    };
    // After Stop::Never the tape may be half built; never_ keeps run from touching its nodes.
    // Uncovered returns no tape at all, which sends the caller to the tree sampler.
    if (auto r = walk::post_order(e, reg, [] {}, expand, combine); !r) {
      if (r.error() == Stop::Uncovered) return std::nullopt;
      t.never_ = true;
    }
    return t;
  }

  // Operands have lower registers than the nodes that use them, so one forward pass suffices and
  // the last register is the root's. Infinity and NaN are passed on as values; only a primitive
  // without a result, or never_, gives nothing. The searches below depend on that difference.
  std::optional<double> run() {
    if (never_) return std::nullopt;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const Node& n = nodes_[i];
      const std::uint32_t* a = args_.data() + n.first;
      double v = 0;
      switch (n.op) {
        case Op::Const: v = n.value; break;
        case Op::Var: v = *n.var; break;
        case Op::Add:
          v = 0.0;
          for (std::uint32_t j = 0; j < n.count; ++j) v = v + regs_[a[j]];
          break;
        case Op::Mul:
          v = 1.0;
          for (std::uint32_t j = 0; j < n.count; ++j) v = v * regs_[a[j]];
          break;
        case Op::Pow: v = std::pow(regs_[a[0]], regs_[a[1]]); break;
        case Op::Square: v = regs_[a[0]] * regs_[a[0]]; break;
        case Op::Reciprocal: v = 1.0 / regs_[a[0]]; break;
        case Op::Func: {
          scratch_.clear();
          for (std::uint32_t j = 0; j < n.count; ++j) scratch_.push_back(regs_[a[j]]);
          auto r = n.fn->eval_f64(scratch_);
          if (!r) return std::nullopt;
          v = *r;
          break;
        }
      }
      regs_[i] = v;
    }
    return regs_.back();
  }

 private:
  // Grows nodes_ and regs_ together, so that node i writes register i.
  std::uint32_t push(Node n) {
    nodes_.push_back(n);
    regs_.push_back(0);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> args_;
  std::vector<double> regs_, scratch_;
  bool never_ = false;
};

// One binding map per check, x rebound at each point, and each expression
// compiled once: the checks make thousands of evaluations.
class Sampler {
 public:
  Sampler(const NumericBindings& base, ExprId x, const ExprPool& pool)
      : bind_(at(base, x, 0.0, pool)), slot_(&bind_[x]), pool_(pool) {}
  // Writes x through slot_, which both the tapes and the tree sampler read, so no map is rebuilt
  // between points.
  std::optional<double> operator()(ExprId e, double t) {
    *slot_ = t;
    if (Tape* tape = tape_for(e)) return tape->run();
    return jit::sampler::eval_at(e, bind_, pool_);
  }
  // Separates "no value" (Unsupported) from "infinite or NaN" (NonFinite).
  std::expected<double, jit::sampler::SampleError> checked(ExprId e, double t) {
    const auto v = (*this)(e, t);
    if (!v) return std::unexpected(jit::sampler::SampleError::Unsupported);
    // The comparison is negated because NaN fails every comparison and has to land in this branch
    // too.
    if (!(std::fabs(*v) <= std::numeric_limits<double>::max()))
      return std::unexpected(jit::sampler::SampleError::NonFinite);
    return *v;
  }

 private:
  // A linear search is enough, as a check samples only F and f. A failed compilation is stored as
  // well, so it is not tried again at each point. The returned pointer holds until the next
  // emplace_back, hence it is used at once.
  Tape* tape_for(ExprId e) {
    for (auto& [id, tape] : tapes_)
      if (id == e) return tape ? &*tape : nullptr;
    tapes_.emplace_back(e, Tape::compile(e, bind_, pool_));
    return tapes_.back().second ? &*tapes_.back().second : nullptr;
  }
  // Must be declared before slot_, which is initialised from it. The tapes also keep addresses
  // into this map, so its entries must not be removed while they are in use.
  jit::sampler::Bindings bind_;
  double* slot_;
  const ExprPool& pool_;
  std::vector<std::pair<ExprId, std::optional<Tape>>> tapes_;
};

// The shortest scientific form that reads back as the same double; 17 significant digits are
// enough for any finite one. 0.25 fails with one digit and gives "2.5e-01" with two.
std::string shortest_mantissa(double v) {
  char buf[64];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// "d.ddde+XX" → "d.ddd" "e" "XX" without a plus sign or leading zeros.
std::string tidy_exponent(const std::string& s) {
  // Needs an 'e' in s, which the callers ensure by sending infinities and NaN to plain_decimal
  // first. atoi reads the sign and skips leading zeros: "+03" gives 3.
  const auto e = s.find('e');
  std::string mant = s.substr(0, e);
  int ex = std::atoi(s.c_str() + e + 1);
  return fmt::format("{}e{}", mant, ex);
}

// True only where f is finite and F evaluates to an infinity or NaN. An F without any value does
// not count, because that may only mean that the evaluator cannot handle it.
bool antiderivative_undefined_at(Sampler& sample, ExprId f, ExprId F, double t) {
  auto fv = sample.checked(f, t);
  if (!fv) return false;
  auto Fv = sample.checked(F, t);
  return !Fv && Fv.error() == jit::sampler::SampleError::NonFinite;
}

// Compares |F(q) − F(p)| with |q − p| times the largest sampled |f|, and returns that ratio and
// the increment. By the mean value theorem a true antiderivative stays at or below 1, up to
// rounding and to peaks of f the samples miss. For atan(1/x) on [−0.1, 0.1] the increment is about
// 2.94 and the bound 0.2, a ratio near 14.7.
std::optional<std::pair<double, double>> ratio_with(Sampler& sample, ExprId F, ExprId f, double p,
                                                    double q) {
  auto Fp = sample(F, p), Fq = sample(F, q);
  if (!Fp || !Fq || !std::isfinite(*Fp) || !std::isfinite(*Fq)) return std::nullopt;
  std::optional<double> B;
  for (int i = 0; i <= 8; ++i) {
    // Nine points, both ends included; those without a finite value are left out of the maximum.
    auto v = sample(f, p + i * (q - p) * 0.125);
    if (v && std::isfinite(*v)) B = std::max(B.value_or(0.0), std::abs(*v));
  }
  if (!B) return std::nullopt;
  const double G = std::abs(*Fq - *Fp), den = std::abs(q - p) * *B;
  // An f that is zero at each usable sample gives no bound to divide by, so there is no ratio.
  if (!std::isfinite(G) || !(den > 0) || !std::isfinite(den)) return std::nullopt;
  return std::pair{G / den, G};
}

}  // namespace

std::string exponent_form(double v) {
  if (!std::isfinite(v)) return plain_decimal(v);
  return tidy_exponent(shortest_mantissa(v));
}

// Fixed number of decimals instead of the shortest form: 12345.678 with 3 gives "1.235e4".
std::string exponent_form(double v, int decimals) {
  if (!std::isfinite(v)) return plain_decimal(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", decimals, v);
  return tidy_exponent(buf);
}

// Finds the largest |f| on the grid, then closes in on that point with ever finer steps. The
// bounds may come in either order. Nothing is returned when a bound has no finite value or the
// interval has no width.
std::optional<std::string> blow_up_point(ExprId f, ExprId x, ExprId a, ExprId b,
                                         const NumericBindings& bindings, const ExprPool& pool) {
  auto ya = finite_value(a, pool), yb = finite_value(b, pool);
  if (!ya || !yb) return std::nullopt;
  const double lo = std::min(*ya, *yb), hi = std::max(*ya, *yb), w = hi - lo;
  if (!(w > 0) || !std::isfinite(w)) return std::nullopt;
  // Keeps 0.1% of the width clear at both ends, so a singularity at a bound is not reported as an
  // inner one: 1/√x on [0, 1] is sampled from 0.001 on, where it is at most about 32.
  const double o = w * 0.001, lo2 = lo + o, hi2 = hi - o;
  if (!(hi2 > lo2)) return std::nullopt;
  Sampler sample(bindings, x, pool);
  std::vector<double> kept;
  double best = 0;
  std::optional<double> point;
  for (int i = 0; i < kCells; ++i) {
    const double t = lo2 + (i + 0.5) * (hi2 - lo2) / kCells;
    auto v = sample(f, t);
    // A pole hit exactly gives an infinity and is skipped; the large values beside it still lead
    // the refinement there.
    if (!v || !std::isfinite(std::abs(*v))) continue;
    kept.push_back(std::abs(*v));
    if (std::abs(*v) > best) {
      best = std::abs(*v);
      point = t;
    }
  }
  if (kept.empty() || !point || best <= 0) return std::nullopt;
  std::ranges::sort(kept);
  // The median of |f| serves as its ordinary size, held at the smallest positive normal double or
  // above so that a mostly zero integrand does not make the scale zero.
  const double floor = std::max(kept[kept.size() / 2], 2.2250738585072014e-308);
  double u = (hi2 - lo2) / kCells;
  // Without clamping, R − L is 2u, so each pass cuts the step to a third and samples five inner
  // points. Once u drops below the spacing of doubles around the point, L and R coincide and the
  // loop ends.
  for (int pass = 0; pass < 60; ++pass) {
    const double R = std::min(*point + u, hi2), L = std::max(*point - u, lo2);
    if (!(R > L)) break;
    u = (R - L) / 6;
    if (!(u > 0)) break;
    for (int k = 1; k <= 5; ++k) {
      const double t = L + k * u;
      auto v = sample(f, t);
      if (v && std::isfinite(std::abs(*v)) && std::abs(*v) > best) {
        best = std::abs(*v);
        point = t;
      }
    }
  }
  // Both tests are needed: a constant integrand of 1e15 exceeds 1e13 but not 1e12 times its own
  // median.
  if (!(best > 1e13 && best > floor * 1e12)) return std::nullopt;
  return fmt::format(
      "improper integral: the integrand blows up at {} ≈ {}, strictly inside the interval of "
      "integration [{}, {}] (|integrand| exceeds {} there). The fundamental-theorem difference "
      "F(b) - F(a) is not the value of this integral — it diverges, or converges only as a "
      "principal value",
      plain_text(pool, x), plain_decimal(*point), plain_decimal(lo), plain_decimal(hi),
      exponent_form(best));
}

std::optional<std::string> undefined_stretch(ExprId F, ExprId f, ExprId x, double lo, double hi,
                                             const NumericBindings& bindings,
                                             const ExprPool& pool) {
  Sampler sample(bindings, x, pool);
  int run = 0;
  double prev = lo;
  for (int d = 0; d <= kCells; ++d) {
    const double t = lo + d * (hi - lo) / kCells;
    // Counts consecutive undefined grid points; one point where F is defined, or f is not finite,
    // sets it back to 0.
    run = antiderivative_undefined_at(sample, f, F, t) ? run + 1 : 0;
    // Two neighbours and the point halfway between them must all fail, so an isolated pole of F
    // does not pass for a stretch.
    if (run >= 2 && antiderivative_undefined_at(sample, f, F, (prev + t) * 0.5))
      return fmt::format(
          "improper application of the fundamental theorem: the antiderivative {} is undefined "
          "across [{}, {}] ⊆ [{}, {}], where the integrand {} is an ordinary finite real. F is "
          "therefore not continuous on the interval of integration, and F(b) - F(a) is not the "
          "value of this integral",
          plain_text(pool, F), plain_decimal(prev), plain_decimal(t), plain_decimal(lo),
          plain_decimal(hi), plain_text(pool, f));
    prev = t;
  }
  return std::nullopt;
}

std::optional<std::string> non_real_stretch(ExprId f, ExprId x, double lo, double hi,
                                            const NumericBindings& bindings,
                                            const ExprPool& pool) {
  Sampler sample(bindings, x, pool);
  // Only NaN counts. An infinity is left to other checks, and a missing value says nothing about
  // f.
  auto not_real = [&](double t) {
    const auto v = sample(f, t);
    return v && std::isnan(*v);
  };
  int run = 0;
  double prev = lo;
  for (int d = 0; d <= kCells; ++d) {
    const double t = lo + d * (hi - lo) / kCells;
    run = not_real(t) ? run + 1 : 0;
    // The same three-point test as in undefined_stretch. x^(1/2) on [−1, 1] is reported at d = 1,
    // since −1, the next grid point and their midpoint all give NaN.
    if (run >= 2 && not_real((prev + t) * 0.5))
      return fmt::format(
          "the integrand {} has no real value across [{}, {}] ⊆ [{}, {}]; the fundamental "
          "theorem's limits at the bounds are taken on the real line, so F(b) - F(a) is not "
          "returned for it",
          plain_text(pool, f), plain_decimal(prev), plain_decimal(t), plain_decimal(lo),
          plain_decimal(hi));
    prev = t;
  }
  return std::nullopt;
}

// Builds a new Sampler, and so compiles both expressions, on each call; a search over many
// brackets should share one, as jump_search does.
std::optional<std::pair<double, double>> jump_ratio(ExprId F, ExprId f, ExprId x, double p,
                                                    double q, const NumericBindings& bindings,
                                                    const ExprPool& pool) {
  Sampler sample(bindings, x, pool);
  return ratio_with(sample, F, f, p, q);
}

std::string discontinuity_message(ExprId F, ExprId x, double l, double r, double lo, double hi,
                                  double ratio, const ExprPool& pool) {
  return fmt::format(
      "improper application of the fundamental theorem: the antiderivative {} is discontinuous "
      "at {} ≈ {}, strictly inside [{}, {}] (its increment there exceeds the integrand's own "
      "bound by a factor of {}, and grows as the bracket shrinks). F(b) - F(a) therefore skips "
      "the jump and is not the value of this integral",
      plain_text(pool, F), plain_text(pool, x), plain_decimal((l + r) * 0.5), plain_decimal(lo),
      plain_decimal(hi), exponent_form(ratio, 3));
}

// Picks the cell with the largest ratio and bisects towards the half that keeps it. Across a true
// jump the increment of F stays while the width halves, so the ratio about doubles with each step;
// for a continuous antiderivative it stays near 1 or below.
std::optional<std::string> jump_search(ExprId F, ExprId f, ExprId x, double lo, double hi,
                                       const NumericBindings& bindings, const ExprPool& pool) {
  Sampler sample(bindings, x, pool);
  // Shadows the function of the same name, so each bracket below goes through the one Sampler and
  // its compiled tapes.
  auto jump_ratio = [&](ExprId F_, ExprId f_, ExprId, double p, double q, const NumericBindings&,
                        const ExprPool&) { return ratio_with(sample, F_, f_, p, q); };
  const double w = hi - lo;
  double best = 0, l = 0, r = 0;
  bool found = false;
  for (int j = 0; j < kCells; ++j) {
    const double p = lo + j * w / kCells, q = lo + (j + 1) * w / kCells;
    auto jr = jump_ratio(F, f, x, p, q, bindings, pool);
    if (jr && jr->first > best) {
      best = jr->first;
      l = p;
      r = q;
      found = true;
    }
  }
  // A ratio slightly above 1 may only mean that nine samples missed a peak of f, so bisection
  // starts at 8. atan(1/x) on [−1, 1] has about 403 in its middle cell.
  if (!found || best < 8) return std::nullopt;
  for (int step = 0; step < 50; ++step) {
    const double m = (l + r) * 0.5;
    // Fails once l and r are neighbouring doubles and no midpoint lies between them.
    if (!(l < m && m < r)) break;
    auto left = jump_ratio(F, f, x, l, m, bindings, pool);
    auto right = jump_ratio(F, f, x, m, r, bindings, pool);
    bool take_right;
    // A half without a ratio loses to one that has it, and a tie goes left. With neither, the
    // search ends on the evidence gathered so far.
    if (left)
      take_right = right && left->first < right->first;
    else if (right)
      take_right = true;
    else
      break;
    const double nl = take_right ? m : l, nr = take_right ? r : m;
    auto chosen = jump_ratio(F, f, x, nl, nr, bindings, pool);
    if (!chosen) break;
    // Keeps the largest ratio seen, so a later bracket spoiled by rounding cannot take it back.
    if (!std::isnan(chosen->first)) best = std::max(best, chosen->first);
    l = nl;
    r = nr;
  }
  // Starting from 8, the ratio has to double 17 times to pass this (8·2¹⁷ = 1048576), which a
  // narrow but finite peak of f rarely imitates.
  if (!(best > 1e6)) return std::nullopt;
  return discontinuity_message(F, x, l, r, lo, hi, best, pool);
}

}  // namespace vortanix::engine
