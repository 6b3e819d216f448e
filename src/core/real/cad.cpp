#include "core/real/cad.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/logic/formula.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/resultant.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::cad {

namespace {

CadOpError cad_error(std::string text) { return CadOpError{cad_op_error::Cad{std::move(text)}}; }
CadOpError poly_error(const PolyExprError& e) { return CadOpError{cad_op_error::Poly{e}}; }
CadOpError logic_error(std::string text) {
  return CadOpError{cad_op_error::Logic{LogicError{std::move(text)}}};
}

constexpr const char* kIncomplete = "root isolation stopped before every root was found";
constexpr const char* kOneVarSymbols =
    "quantifier-free body may only reference the bound variable (constants allowed)";
constexpr const char* kTwoVarSymbols =
    "quantifier-free body may only reference the two bound variables (constants allowed)";
constexpr const char* kTwoVarRefusal =
    "a non-strict atom (=, /=, <=, >=) combined with an irrational projection root of the "
    "eliminated variable would require algebraic-number CAD lifting (full CAD); refusing to "
    "guess rather than risk an unsound answer";
constexpr const char* kForallRefusal =
    "the outer variable has an irrational projection root at which the inner universal "
    "statement may hold while it fails at every rational sample; deciding it needs "
    "algebraic-number CAD lifting (full CAD), so the decision is refused";

// lhs − rhs, folded nowhere.
ExprId difference(ExprId lhs, ExprId rhs, const ExprPool& pool) {
  return pool.add({lhs, pool.mul({pool.integer(-1), rhs})});
}

BigRat floor_of(const BigRat& q) {
  BigInt r;
  mpz_fdiv_q(r.raw(), mpq_numref(q.raw()), mpq_denref(q.raw()));
  return BigRat(r);
}

BigRat midpoint(const BigRat& a, const BigRat& b) { return (a + b) / BigRat(BigInt(2)); }

// A short rational strictly between a and b (a < b): the integer nearest 0
// when one lies between, else the midpoint.
BigRat between(const BigRat& a, const BigRat& b) {
  const BigRat one(BigInt(1));
  if (a.sign() < 0 && b.sign() > 0) return BigRat();
  BigRat k = a.sign() >= 0 ? floor_of(a) + one : floor_of(b);
  if (k == b) k -= one;
  if (k > a && k < b) return k;
  return midpoint(a, b);
}
BigRat below(const BigRat& a) {
  if (a.sign() > 0) return BigRat();
  BigRat k = floor_of(a);
  return k == a ? k - BigRat(BigInt(1)) : k;
}
BigRat above(const BigRat& b) {
  if (b.sign() < 0) return BigRat();
  return floor_of(b) + BigRat(BigInt(1));
}

bool relation_holds(PredicateKind rel, int sign) {
  switch (rel) {
    case PredicateKind::Lt:
      return sign < 0;
    case PredicateKind::Le:
      return sign <= 0;
    case PredicateKind::Gt:
      return sign > 0;
    case PredicateKind::Ge:
      return sign >= 0;
    case PredicateKind::Eq:
      return sign == 0;
    case PredicateKind::Ne:
      return sign != 0;
    default:
      return false;
  }
}

bool is_quantifier(FormulaKind k) { return k == FormulaKind::Forall || k == FormulaKind::Exists; }

bool contains_quantifier(const Formula& f) {
  for (const FormulaNode& n : f.nodes())
    if (is_quantifier(n.kind)) return true;
  return false;
}

// The atoms of a quantifier-free formula in negation normal form, by node.
std::expected<std::vector<std::uint32_t>, CadOpError> atoms_of(const Formula& f,
                                                               std::uint32_t root) {
  // Over the formula's own node indices, not pool nodes: no ExprId walk applies.
  std::vector<std::uint32_t> out, stack{root};
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    const FormulaNode& n = f.node(i);
    switch (n.kind) {
      case FormulaKind::Atom:
        out.push_back(i);
        break;
      case FormulaKind::And:
      case FormulaKind::Or:
        stack.push_back(n.right);
        stack.push_back(n.left);
        break;
      case FormulaKind::Not:
        return std::unexpected(
            cad_error("`Not` expects a relational atom underneath in this CAD fragment"));
      case FormulaKind::Forall:
      case FormulaKind::Exists:
        return std::unexpected(
            cad_error("expected quantifier-free Boolean combination of polynomials"));
      default:
        break;
    }
  }
  return out;
}

std::set<ExprId> symbols_of(const Formula& f, std::uint32_t root, const ExprPool& pool) {
  // Over the formula's own node indices, not pool nodes: no ExprId walk applies.
  std::set<ExprId> out;
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    const FormulaNode& n = f.node(stack.back());
    stack.pop_back();
    if (n.kind == FormulaKind::Atom) {
      multipoly::free_symbols_into(n.lhs, pool, out);
      multipoly::free_symbols_into(n.rhs, pool, out);
    }
    if (is_quantifier(n.kind)) out.insert(n.var);
    if (n.kind == FormulaKind::And || n.kind == FormulaKind::Or) stack.push_back(n.right);
    if (n.kind != FormulaKind::Atom && n.kind != FormulaKind::True && n.kind != FormulaKind::False)
      stack.push_back(n.left);
  }
  return out;
}

bool has_nonstrict_atom(const Formula& f) {
  for (const FormulaNode& n : f.nodes())
    if (n.kind == FormulaKind::Atom &&
        (n.relation == PredicateKind::Le || n.relation == PredicateKind::Ge ||
         n.relation == PredicateKind::Eq))
      return true;
  return false;
}

// Truth of a quantifier-free formula from the sign of each atom's polynomial.
template <class Sign>
bool evaluate(const Formula& f, std::uint32_t i, Sign& sign) {
  const FormulaNode& n = f.node(i);
  switch (n.kind) {
    case FormulaKind::True:
      return true;
    case FormulaKind::False:
      return false;
    case FormulaKind::Atom:
      return relation_holds(n.relation, sign(i));
    case FormulaKind::And:
      return evaluate(f, n.left, sign) && evaluate(f, n.right, sign);
    case FormulaKind::Or:
      return evaluate(f, n.left, sign) || evaluate(f, n.right, sign);
    default:
      return !evaluate(f, n.left, sign);  // Not, absent after the normal form
  }
}

std::expected<UniPoly, CadOpError> combined(ExprId var, const std::vector<UniPoly>& polys) {
  std::optional<UniPoly> acc;
  for (const UniPoly& p : polys) {
    if (p.is_zero() || p.degree() < 1) continue;
    budget::poll();
    acc = acc ? UniPoly::lcm(*acc, p) : p.clone();
  }
  if (!acc) return UniPoly::constant(var, 1);
  return acc->squarefree_part();
}

std::expected<std::vector<RootInterval>, CadOpError> roots_of(const UniPoly& p) {
  if (p.is_zero() || p.degree() < 1) return std::vector<RootInterval>{};
  auto r = real_roots::isolate(p.poly);
  if (!r) return std::unexpected(CadOpError{cad_op_error::RealRoot{std::move(r.error())}});
  if (!r->complete) return std::unexpected(cad_error(kIncomplete));
  return std::move(r->intervals);
}

// A decomposition of the line by the roots of one square-free polynomial:
// a rational sample in every open cell and the roots themselves.
struct Line {
  std::vector<RootInterval> roots;
  std::vector<BigRat> cells;  // roots.size() + 1 samples, ascending
};

Line decompose(std::vector<RootInterval> roots) {
  Line line;
  line.roots = std::move(roots);
  const std::size_t k = line.roots.size();
  if (k == 0) {
    line.cells.push_back(BigRat());
    return line;
  }
  line.cells.push_back(below(line.roots[0].lo));
  for (std::size_t i = 0; i + 1 < k; ++i)
    line.cells.push_back(between(line.roots[i].hi, line.roots[i + 1].lo));
  line.cells.push_back(above(line.roots[k - 1].hi));
  return line;
}

struct OneVar {
  bool truth = false;
  std::optional<BigRat> value;
};

// A bound strictly above |α| for every real root α of p: 2 + Σ_{i<d}|a_i|/|a_d|,
// and 1 for a constant.
BigRat root_bound(const UniPoly& p) {
  if (p.is_zero() || p.degree() < 1) return BigRat(BigInt(1));
  const std::vector<BigInt> c = p.coefficients();
  BigInt sum;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) sum += c[i].abs();
  return BigRat(BigInt(2)) + BigRat(sum, c.back().abs());
}

// The ends of [lo, hi] after at most 60 bisections against L, or the
// rational root met on the way as both ends.
std::pair<BigRat, BigRat> refined(const UniPoly& L, BigRat lo, BigRat hi) {
  const int s_lo = L.eval_rational(lo).sign(), s_hi = L.eval_rational(hi).sign();
  if (s_lo == 0 && s_hi == 0) return {std::move(lo), std::move(hi)};
  const int low_side = s_lo != 0 ? s_lo : -s_hi;
  for (int step = 0; step < 60; ++step) {
    budget::poll();
    BigRat m = midpoint(lo, hi);
    const int v = L.eval_rational(m).sign();
    if (v == 0) return {m, m};
    (v == low_side ? lo : hi) = std::move(m);
  }
  return {std::move(lo), std::move(hi)};
}

bool is_nonstrict(PredicateKind r) {
  return r == PredicateKind::Le || r == PredicateKind::Ge || r == PredicateKind::Eq;
}

// The decision of ∃y φ for a quantifier-free φ in y alone: its atoms as
// polynomials in y, and L, the square-free polynomial of all of them, with
// the isolating intervals of its real roots.
class OneVarDecision {
 public:
  OneVarDecision(ExprId y, const Formula& f) : y_(y), f_(f), all_(UniPoly::constant(y, 1)) {}

  std::expected<OneVar, CadOpError> run(const ExprPool& pool) {
    for (ExprId s : symbols_of(f_, f_.root(), pool))
      if (s != y_) return std::unexpected(cad_error(kOneVarSymbols));
    auto atoms = atoms_of(f_, f_.root());
    if (!atoms) return std::unexpected(std::move(atoms.error()));
    atoms_ = std::move(*atoms);
    for (std::uint32_t a : atoms_) {
      const FormulaNode& n = f_.node(a);
      auto p = UniPoly::from_symbolic_rational(difference(n.lhs, n.rhs, pool), y_, pool);
      if (!p) return std::unexpected(poly_error(std::move(p.error())));
      index_.emplace(a, polys_.size());
      polys_.push_back(std::move(*p));
    }
    auto all = combined(y_, polys_);
    if (!all) return std::unexpected(std::move(all.error()));
    all_ = std::move(*all);
    auto roots = roots_of(all_);
    if (!roots) return std::unexpected(std::move(roots.error()));
    roots_ = std::move(*roots);
    // The non-strict atoms' polynomials, in order, square-free, with their roots.
    for (std::uint32_t a : atoms_) {
      const UniPoly& p = polys_[index_.at(a)];
      if (!is_nonstrict(f_.node(a).relation) || p.is_zero()) continue;
      UniPoly s = p.squarefree_part();
      auto r = roots_of(s);
      if (!r) return std::unexpected(std::move(r.error()));
      nonstrict_.push_back({std::move(s), std::move(*r)});
    }
    for (const BigRat& q : samples()) {
      budget::poll();
      if (eval_qf(q)) return OneVar{true, q};
    }
    // No rational sample holds. Where φ holds off the roots of its non-strict
    // atoms it holds nearby as well (every atom true there stays true), so
    // on an open cell, and a cell's sample would have held: what is left are
    // those roots, each decided exactly.
    for (const auto& [S, intervals] : nonstrict_)
      for (std::size_t k = 0; k < intervals.size(); ++k) {
        budget::poll();
        if (!eval_at_root(S, intervals, k)) continue;
        const BigRat m = midpoint(intervals[k].lo, intervals[k].hi);
        if (eval_qf(m)) return OneVar{true, m};
        return OneVar{true, std::nullopt};
      }
    return OneVar{false, std::nullopt};
  }

 private:
  struct Nonstrict {
    UniPoly poly;
    std::vector<RootInterval> roots;
  };

  // −B, every root interval's ends and refined ends, B; then the midpoints
  // of neighbours and of every root interval of a non-strict atom. Every open
  // cell of L and every rational root of L is among them.
  std::vector<BigRat> samples() const {
    const BigRat B = root_bound(all_);
    std::vector<BigRat> v{-B, B};
    for (const RootInterval& iv : roots_) {
      v.push_back(iv.lo);
      v.push_back(iv.hi);
      auto [a, b] = refined(all_, iv.lo, iv.hi);
      v.push_back(std::move(a));
      v.push_back(std::move(b));
    }
    ascending(v);
    std::vector<BigRat> out = v;
    for (std::size_t i = 0; i + 1 < v.size(); ++i) out.push_back(midpoint(v[i], v[i + 1]));
    for (const Nonstrict& n : nonstrict_)
      for (const RootInterval& iv : n.roots) out.push_back(midpoint(iv.lo, iv.hi));
    ascending(out);
    return out;
  }

  static void ascending(std::vector<BigRat>& v) {
    std::sort(v.begin(), v.end(), [](const BigRat& a, const BigRat& b) { return a < b; });
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }

  bool eval_qf(const BigRat& q) const {
    auto sign = [&](std::uint32_t a) { return polys_[index_.at(a)].eval_rational(q).sign(); };
    return evaluate(f_, f_.root(), sign);
  }

  // φ at the k-th root α of S (square-free, dividing L). A rational root is
  // evaluated as it stands. An irrational one is the root of L strictly
  // inside one of L's isolating intervals, whose ends are no roots of L: an
  // atom vanishes at α exactly when its gcd with L changes sign across that
  // interval, and otherwise has its sign at the ends.
  bool eval_at_root(const UniPoly& S, const std::vector<RootInterval>& intervals,
                    std::size_t k) const {
    const RootInterval& J = intervals[k];
    if (J.lo == J.hi) return eval_qf(J.lo);
    std::size_t rank = 0;
    for (const RootInterval& I : roots_) {
      const bool of_s = I.lo == I.hi
                            ? S.eval_rational(I.lo).is_zero()
                            : S.eval_rational(I.lo).sign() * S.eval_rational(I.hi).sign() < 0;
      if (!of_s) continue;
      if (rank++ < k) continue;
      if (I.lo == I.hi) return eval_qf(I.lo);
      auto sign = [&](std::uint32_t a) {
        const UniPoly& p = polys_[index_.at(a)];
        if (p.is_zero()) return 0;
        if (p.degree() >= 1) {
          auto g = UniPoly::gcd(all_, p);
          if (g && g->degree() >= 1 &&
              g->eval_rational(I.lo).sign() * g->eval_rational(I.hi).sign() < 0)
            return 0;
        }
        return p.eval_rational(I.lo).sign();
      };
      return evaluate(f_, f_.root(), sign);
    }
    internal_fault("CAD: a root of an atom is not a root of the combined polynomial");
  }

  ExprId y_;
  const Formula& f_;
  std::vector<std::uint32_t> atoms_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
  std::vector<UniPoly> polys_;
  UniPoly all_;
  std::vector<RootInterval> roots_;
  std::vector<Nonstrict> nonstrict_;
};

std::expected<OneVar, CadOpError> exists_one(ExprId y, const Formula& f, const ExprPool& pool) {
  return OneVarDecision(y, f).run(pool);
}

std::expected<Formula, CadOpError> substitute(const Formula& f, ExprId x, const BigRat& c,
                                              const ExprPool& pool) {
  const ExprId e = pool.substitute(formula_to_expr(f, pool), {{x, pool.number(c)}});
  auto g = Formula::from_expr(pool, e);
  if (!g) return std::unexpected(logic_error(std::move(g.error())));
  return std::move(*g);
}

Formula negated_nnf(const Formula& f) { return logic::nnf(Formula::negate(f.clone())); }

// The x-line of a two-variable body: the leading coefficient in y and the
// discriminant of the square-free product of the atoms that contain y (so
// that over every open cell the y-roots neither meet nor escape), and the
// atoms free of y.
struct OuterLine {
  std::vector<BigRat> points;  // cells and exact roots, ascending
  bool irrational_root_seen = false;
};

std::expected<UniPoly, CadOpError> in_x(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = UniPoly::from_symbolic_rational(e, x, pool);
  if (!p) return std::unexpected(poly_error(std::move(p.error())));
  return std::move(*p);
}

// The polynomial in x that a term map stands for, x in the given slot and no
// other variable present; a degree past the converters' bound is refused as
// they refuse it.
std::expected<UniPoly, CadOpError> in_x(const TermMap& t, std::size_t slot, ExprId x) {
  std::vector<BigInt> c;
  for (const auto& [e, v] : t) {
    const std::size_t d = slot < e.size() ? e[slot] : 0;
    if (d >= support::kMaxBits)
      return std::unexpected(poly_error(PolyExprError(poly_expr_error::ExponentTooLarge{})));
    budget::poll_size(d);
    if (c.size() <= d) c.resize(d + 1);
    c[d] += v;
  }
  return UniPoly(FlintPoly::from_integers(c), x);
}

// Over the variables (y, x): the degree in y and the coefficient of its top power.
std::uint32_t degree_in_y(const MultiPoly& f) {
  std::uint32_t top = 0;
  for (const auto& [e, c] : f.terms()) top = std::max(top, e.empty() ? 0u : e[0]);
  return top;
}

std::expected<UniPoly, CadOpError> leading_in_y(const MultiPoly& f, ExprId x) {
  const std::uint32_t top = degree_in_y(f);
  TermMap lead;
  for (const auto& [e, c] : f.terms()) {
    if ((e.empty() ? 0u : e[0]) != top) continue;
    ExpVec rest = e;
    if (!rest.empty()) rest[0] = 0;
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
    lead.emplace(std::move(rest), c);
  }
  return in_x(lead, 1, x);
}

std::expected<OuterLine, CadOpError> outer_line(ExprId x, ExprId y, const Formula& f,
                                                const ExprPool& pool) {
  for (ExprId s : symbols_of(f, f.root(), pool))
    if (s != x && s != y) return std::unexpected(cad_error(kTwoVarSymbols));
  auto atoms = atoms_of(f, f.root());
  if (!atoms) return std::unexpected(std::move(atoms.error()));
  const std::vector<ExprId> vars{y, x};
  std::vector<UniPoly> xs;
  std::optional<MultiPoly> product;
  for (std::uint32_t a : *atoms) {
    const FormulaNode& n = f.node(a);
    const ExprId d = difference(n.lhs, n.rhs, pool);
    std::set<ExprId> syms;
    multipoly::free_symbols_into(d, pool, syms);
    if (!syms.contains(y)) {
      auto p = in_x(d, x, pool);
      if (!p) return std::unexpected(std::move(p.error()));
      xs.push_back(std::move(*p));
      continue;
    }
    auto frac = cancel::to_fraction(d, vars, pool);
    if (!frac) return std::unexpected(poly_error(std::move(frac.error())));
    auto m = MultiPoly::from_symbolic(frac->first, vars, pool);
    if (!m) return std::unexpected(poly_error(std::move(m.error())));
    if (m->is_zero()) continue;
    if (!product) {
      product = std::move(*m);
    } else {
      auto r = MultiPoly::mul(std::move(*product), std::move(*m));
      if (!r) return std::unexpected(poly_error(std::move(r.error())));
      product = std::move(*r);
    }
  }
  if (product) {
    // The leading coefficient of the whole product also carries the factors
    // free of y, which the square-free step divides out with the gcd.
    auto lc_all = leading_in_y(*product, x);
    if (!lc_all) return std::unexpected(std::move(lc_all.error()));
    xs.push_back(std::move(*lc_all));
    MultiPoly F = std::move(*product);
    // FLINT's gcd may fail (MultiPoly::gcd answers nothing); F then keeps
    // its repeated factors and its discriminant can vanish: a refusal of the
    // decision, not a fault.
    bool squarefree = true;
    if (auto g = MultiPoly::gcd(F, F.derivative(0)); g && !g->as_constant()) {
      if (auto q = MultiPoly::exact_div_flint(F, *g))
        F = std::move(*q);
      else
        squarefree = false;
    } else if (!g && degree_in_y(F) >= 1) {
      squarefree = false;
    }
    auto lc = leading_in_y(F, x);
    if (!lc) return std::unexpected(std::move(lc.error()));
    xs.push_back(std::move(*lc));
    if (degree_in_y(F) >= 1) {
      auto r = resultant::resultant(F, F.derivative(0), 0);
      if (!r) return std::unexpected(CadOpError{cad_op_error::Resultant{std::move(r.error())}});
      auto disc = in_x(r->terms(), 0, x);
      if (!disc) return std::unexpected(std::move(disc.error()));
      if (disc->is_zero()) {
        if (squarefree)
          internal_fault("CAD: the discriminant of a square-free polynomial vanished");
        return std::unexpected(cad_error(
            "the square-free part of the polynomials in the inner variable could not be formed"));
      }
      xs.push_back(std::move(*disc));
    }
  }
  auto all = combined(x, xs);
  if (!all) return std::unexpected(std::move(all.error()));
  auto roots = roots_of(*all);
  if (!roots) return std::unexpected(std::move(roots.error()));
  const Line line = decompose(std::move(*roots));
  OuterLine out;
  for (std::size_t i = 0; i < line.cells.size(); ++i) {
    out.points.push_back(line.cells[i]);
    if (i >= line.roots.size()) continue;
    if (line.roots[i].lo == line.roots[i].hi)
      out.points.push_back(line.roots[i].lo);
    else
      out.irrational_root_seen = true;
  }
  return out;
}

using Witness = std::map<ExprId, BigRat>;

std::expected<Decision, CadOpError> exists_exists(ExprId x, ExprId y, const Formula& body,
                                                  const ExprPool& pool) {
  auto line = outer_line(x, y, body, pool);
  if (!line) return std::unexpected(std::move(line.error()));
  for (const BigRat& c : line->points) {
    budget::poll();
    auto inner = substitute(body, x, c, pool);
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto r = exists_one(y, *inner, pool);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!r->truth) continue;
    Witness w{{x, c}};
    if (r->value) w.emplace(y, *r->value);
    return Decision{true, std::move(w)};
  }
  // The truth set of a body of strict atoms is open, so it meets a cell when
  // it is not empty; a non-strict atom may confine it to an irrational x.
  if (line->irrational_root_seen && has_nonstrict_atom(body))
    return std::unexpected(cad_error(kTwoVarRefusal));
  return Decision{false, std::nullopt};
}

std::expected<Decision, CadOpError> exists_forall(ExprId x, ExprId y, const Formula& body,
                                                  const ExprPool& pool) {
  auto line = outer_line(x, y, body, pool);
  if (!line) return std::unexpected(std::move(line.error()));
  for (const BigRat& c : line->points) {
    budget::poll();
    auto inner = substitute(body, x, c, pool);
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto r = exists_one(y, negated_nnf(*inner), pool);
    if (!r) return std::unexpected(std::move(r.error()));
    if (!r->truth) return Decision{true, Witness{{x, c}}};
  }
  // ∀y ψ may hold exactly at an irrational root (∃x ∀y ((x² − 2)·y < 1)).
  if (line->irrational_root_seen) return std::unexpected(cad_error(kForallRefusal));
  return Decision{false, std::nullopt};
}

Decision negation(std::expected<Decision, CadOpError>&& d) { return {!d->truth, std::nullopt}; }

std::expected<Decision, CadOpError> one_quantifier(bool forall, ExprId x, const Formula& body,
                                                   const ExprPool& pool) {
  auto r = exists_one(x, forall ? negated_nnf(body) : body, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  if (forall) return Decision{!r->truth, std::nullopt};
  if (!r->truth || !r->value) return Decision{r->truth, std::nullopt};
  return Decision{true, Witness{{x, *r->value}}};
}

Formula subtree(const Formula& f, std::uint32_t i) {
  Formula g;
  g.set_root(g.graft(f, i));
  return g;
}

// Two operands of one resultant, over one list, and the place of the
// eliminated variable in it.
struct MultiPolyPair {
  MultiPoly first;
  MultiPoly second;
  std::size_t k = 0;
};

// The inputs of a projection as polynomials, each read once, when first used,
// over the sorted symbols it contains and the eliminated variable; a pair is
// taken over the union of its two lists, as the resultant of the two
// expressions would read them.
class ProjectionInputs {
 public:
  ProjectionInputs(std::span<const ExprId> polys, ExprId x, const ExprPool& pool)
      : polys_(polys), x_(x), pool_(pool), lists_(polys.size()), read_(polys.size()) {
    for (std::size_t i = 0; i < polys.size(); ++i) {
      std::set<ExprId> syms{x};
      multipoly::free_symbols_into(polys[i], pool, syms);
      lists_[i].assign(syms.begin(), syms.end());
    }
  }

  // The first input that is not a polynomial, refused as its pair would be.
  std::expected<void, CadOpError> read_all() {
    for (std::size_t i = 0; i < polys_.size(); ++i)
      if (auto f = read(i); !f) return std::unexpected(std::move(f.error()));
    return {};
  }

  std::expected<MultiPolyPair, CadOpError> with_derivative(std::size_t i) {
    auto f = read(i);
    if (!f) return std::unexpected(std::move(f.error()));
    const std::size_t k = slot(lists_[i], x_);
    MultiPoly p(lists_[i], **f);
    MultiPoly dp = p.derivative(k);
    return MultiPolyPair{std::move(p), std::move(dp), k};
  }

  std::expected<MultiPolyPair, CadOpError> pair(std::size_t i, std::size_t j) {
    std::vector<ExprId> list;
    std::ranges::set_union(lists_[i], lists_[j], std::back_inserter(list));
    auto f = read(i);
    if (!f) return std::unexpected(std::move(f.error()));
    auto g = read(j);
    if (!g) return std::unexpected(std::move(g.error()));
    MultiPoly p(list, widened(**f, lists_[i], list));
    MultiPoly q(list, widened(**g, lists_[j], list));
    return MultiPolyPair{std::move(p), std::move(q), slot(list, x_)};
  }

 private:
  static std::size_t slot(const std::vector<ExprId>& list, ExprId v) {
    return static_cast<std::size_t>(std::ranges::find(list, v) - list.begin());
  }

  std::expected<const TermMap*, CadOpError> read(std::size_t i) {
    if (!read_[i]) {
      auto t = MultiPoly::from_expr(polys_[i], lists_[i], pool_);
      if (!t)
        return std::unexpected(
            CadOpError{cad_op_error::Resultant{resultant_op_error::NotPolynomial{t.error()}}});
      read_[i] = std::move(*t);
    }
    return &*read_[i];
  }

  // The terms over `from` rewritten over `to`, a sorted list containing it;
  // the order of the terms is kept.
  static TermMap widened(const TermMap& t, const std::vector<ExprId>& from,
                         const std::vector<ExprId>& to) {
    if (from == to) return t;
    std::vector<std::size_t> at(from.size());
    for (std::size_t c = 0; c < from.size(); ++c) at[c] = slot(to, from[c]);
    TermMap out;
    for (const auto& [e, c] : t) {
      ExpVec v(e.empty() ? 0 : at[e.size() - 1] + 1, 0);
      for (std::size_t c2 = 0; c2 < e.size(); ++c2) v[at[c2]] = e[c2];
      out.emplace_hint(out.end(), std::move(v), c);
    }
    return out;
  }

  std::span<const ExprId> polys_;
  ExprId x_;
  const ExprPool& pool_;
  std::vector<std::vector<ExprId>> lists_;
  std::vector<std::optional<TermMap>> read_;
};

}  // namespace

std::expected<Decision, CadOpError> decide(ExprId sentence, const ExprPool& pool) {
  auto parsed = Formula::from_expr(pool, sentence);
  if (!parsed) return std::unexpected(logic_error(std::move(parsed.error())));
  const Formula g = logic::simplify(logic::nnf(*parsed));
  const FormulaNode& top = g.node(g.root());
  if (!is_quantifier(top.kind)) {
    if (contains_quantifier(g))
      return std::unexpected(
          cad_error("sentence must begin with forall/exists after quantifiers are outermost"));
    if (!symbols_of(g, g.root(), pool).empty())
      return std::unexpected(cad_error("closed formula unexpectedly contains free symbols"));
    auto d = one_quantifier(false, pool.symbol("__cad_iv_local", Domain::Real), g, pool);
    if (!d) return d;
    return Decision{d->truth, std::nullopt};
  }
  const bool outer_forall = top.kind == FormulaKind::Forall;
  const ExprId x = top.var;
  Formula body = subtree(g, top.left);
  const FormulaNode& next = body.node(body.root());
  if (!is_quantifier(next.kind)) {
    if (contains_quantifier(body))
      return std::unexpected(cad_error("quantifier prefixes of length > 2 are not implemented"));
    return one_quantifier(outer_forall, x, body, pool);
  }
  const bool inner_forall = next.kind == FormulaKind::Forall;
  const ExprId y = next.var;
  Formula psi = subtree(body, next.left);
  if (contains_quantifier(psi))
    return std::unexpected(cad_error("quantifier prefixes of length > 2 are not implemented"));
  // The outer quantifier binds nothing the inner one does not rebind.
  if (x == y) return one_quantifier(inner_forall, y, psi, pool);
  if (!outer_forall) {
    return inner_forall ? exists_forall(x, y, psi, pool) : exists_exists(x, y, psi, pool);
  }
  auto d = inner_forall ? exists_exists(x, y, negated_nnf(psi), pool)
                        : exists_forall(x, y, negated_nnf(psi), pool);
  if (!d) return std::unexpected(std::move(d.error()));
  return negation(std::move(d));
}

// Any other expression would be read as an opaque name: a polynomial of x + 1
// "in x + 1" has no x-degree, and the projection would be empty.
static std::optional<CadOpError> require_symbol(ExprId v, std::string_view role,
                                                const ExprPool& pool) {
  if (pool.symbol_view(v)) return std::nullopt;
  return CadOpError(cad_op_error::Cad{fmt::format("the {} must be a symbol", role)});
}

std::expected<std::vector<ExprId>, CadOpError> project(std::span<const ExprId> polys, ExprId x,
                                                       const ExprPool& pool) {
  if (auto bad = require_symbol(x, "eliminated variable", pool)) return std::unexpected(*bad);
  if (polys.empty()) return std::vector<ExprId>{};
  ProjectionInputs inputs(polys, x, pool);
  // Every input is read as a polynomial first: one that is not was refused
  // only when a pair reached it (one free of x was dropped and answered
  // for), after its derivative was formed, and differentiating a deep
  // non-polynomial input costs far more than refusing it.
  if (auto r = inputs.read_all(); !r) return std::unexpected(std::move(r.error()));
  auto is_zero = [&](ExprId p) {
    auto u = UniPoly::from_symbolic(p, x, pool);
    return u && u->is_zero();
  };
  std::vector<ExprId> found;
  std::set<ExprId> seen;
  auto keep = [&](const std::expected<MultiPolyPair, CadOpError>& pair)
      -> std::expected<void, CadOpError> {
    if (!pair) return std::unexpected(pair.error());
    auto r = resultant::resultant(pair->first, pair->second, pair->k);
    if (!r) return std::unexpected(CadOpError{cad_op_error::Resultant{std::move(r.error())}});
    // Written at once, in the order of the pairs: the output runs by id.
    const ExprId e = r->to_expr(pool);
    if (seen.insert(e).second) found.push_back(e);
    return {};
  };
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const ExprId f = polys[i];
    // The derivative as an expression only decides, as it always has, which
    // pairs take part (and reports what cannot be differentiated); the
    // resultant takes the derivative of f's polynomial.
    auto d = diff::diff(f, x, pool);
    if (!d) return std::unexpected(CadOpError{cad_op_error::Diff{std::move(d.error())}});
    const bool f_zero = is_zero(f);
    if (!f_zero && !is_zero(d->value)) {
      budget::poll();
      if (auto r = keep(inputs.with_derivative(i)); !r) return std::unexpected(std::move(r.error()));
    }
    for (std::size_t j = i + 1; j < polys.size(); ++j)
      if (!f_zero && !is_zero(polys[j])) {
        budget::poll();
        if (auto r = keep(inputs.pair(i, j)); !r) return std::unexpected(std::move(r.error()));
      }
  }
  // Each resultant is written over the sorted symbols of its pair, which
  // prints it as it reads over all the other symbols: no second pass.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::expected<std::vector<RootInterval>, CadOpError> lift(std::span<const ExprId> polys,
                                                          ExprId main_var, const ExprPool& pool) {
  if (auto bad = require_symbol(main_var, "main variable", pool)) return std::unexpected(*bad);
  std::vector<UniPoly> ps;
  for (ExprId p : polys) {
    auto u = UniPoly::from_symbolic(p, main_var, pool);
    if (!u) return std::unexpected(poly_error(std::move(u.error())));
    ps.push_back(std::move(*u));
  }
  auto all = combined(main_var, ps);
  if (!all) return std::unexpected(std::move(all.error()));
  return roots_of(*all);
}

}  // namespace vortanix::cad
