// The Gröbner walk from grevlex to lex or grlex. The orders are stood for by
// integer weight vectors: sigma, inside the grevlex cone of the start basis,
// and tau, which orders the exponents met like lex (for grlex, all ones:
// [tau; lex] is grlex itself, and the walk ends at t = 1). The orders along the
// segment are [u(t); tau; lex] with u(t) = (1 - t)·sigma + t·tau. At each
// point t where the leading term of some basis element ties with another
// term under u(t), the initial forms of the basis under u(t) (a
// u(t)-homogeneous ideal, mostly monomials) get their reduced basis in the
// new order, each new element is written as a combination of the old
// initial forms, and the same combination of the old elements is the new
// basis (then reduced). At t = 1 the basis is reduced for [tau; lex]; when
// its leading terms are also the lex ones it is the lex basis (the two
// leading ideals then share their standard monomials), else the walk goes
// on from tau to a tau of larger base. Each conversion is a small Gröbner
// basis computation of initial forms, where a direct lex run of
// Buchberger's algorithm on the inputs builds lex intermediates of high
// degree.
//
// Weights are 64-bit (kept under 2^40, so the path's point t = p/q, whose
// p and q are differences of weights, and the products a·s + b·t stay well
// inside 128 bits); past that the walk declines.
#include "core/poly/groebner/walk.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/poly/groebner/division.hpp"
#include "core/poly/groebner/groebner.hpp"

namespace vortanix::walk {

namespace {

using i128 = __int128;
constexpr std::int64_t kMaxWeight = std::int64_t{1} << 40;

// The walk leaves the range it computes in; the caller takes another route.
struct Decline {};

struct Path {
  std::vector<std::int64_t> sigma, tau;
};

struct Key {
  Exponents e;
  std::int64_t s = 0;  // sigma·e
  std::int64_t t = 0;  // tau·e
};

struct Term {
  Key k;
  BigRat c;
};
// Terms by decreasing monomial under the order in use.
using Poly = std::vector<Term>;

std::int64_t dot(const std::vector<std::int64_t>& w, const Exponents& e) {
  i128 s = 0;
  for (std::size_t i = 0; i < e.size(); ++i) s += i128{w[i]} * e[i];
  if (s > kMaxWeight) throw Decline{};
  return static_cast<std::int64_t>(s);
}

Key key_of(const Exponents& e, const Path& p) { return Key{e, dot(p.sigma, e), dot(p.tau, e)}; }

Key key_mul(const Key& a, const Key& b) {
  Key out{Exponents(a.e.size()), a.s + b.s, a.t + b.t};
  if (out.s > kMaxWeight || out.t > kMaxWeight) throw Decline{};
  for (std::size_t i = 0; i < a.e.size(); ++i) out.e[i] = groebner::add_exponent(a.e[i], b.e[i]);
  return out;
}

// b / a for a dividing b.
Key key_div(const Key& b, const Key& a) {
  Key out{Exponents(a.e.size()), b.s - a.s, b.t - a.t};
  for (std::size_t i = 0; i < a.e.size(); ++i) out.e[i] = b.e[i] - a.e[i];
  return out;
}

bool divides(const Exponents& a, const Exponents& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] > b[i]) return false;
  return true;
}

int lex_cmp(const Exponents& a, const Exponents& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Weight a·s + b·t, then (when by_target) t, then lex.
struct Ord {
  i128 a = 1, b = 0;
  bool by_target = true;
  i128 weight(const Key& k) const { return a * k.s + b * k.t; }
  int cmp(const Key& x, const Key& y) const {
    const i128 wx = weight(x), wy = weight(y);
    if (wx != wy) return wx < wy ? -1 : 1;
    if (by_target && x.t != y.t) return x.t < y.t ? -1 : 1;
    return lex_cmp(x.e, y.e);
  }
};

// The point t = p/q of the path.
struct Point {
  std::int64_t p = 0, q = 1;
  Ord ord() const { return Ord{i128{q - p}, i128{p}, true}; }
  bool end() const { return p == q; }
};

struct Desc {
  const Ord* o;
  bool operator()(const Key& x, const Key& y) const { return o->cmp(x, y) > 0; }
};
using Acc = std::map<Key, BigRat, Desc>;

void add_to(Acc& acc, const Key& k, const BigRat& c) {
  auto [it, fresh] = acc.try_emplace(k, c);
  if (fresh) return;
  it->second += c;
  if (it->second.is_zero()) acc.erase(it);
}

void sort_under(Poly& f, const Ord& o) {
  std::sort(f.begin(), f.end(), [&](const Term& x, const Term& y) { return o.cmp(x.k, y.k) > 0; });
}

void make_monic(Poly& f) {
  if (f.empty()) return;
  const BigRat lc = f.front().c;
  for (Term& t : f) t.c /= lc;
}

Poly drain(Acc& acc) {
  Poly out;
  out.reserve(acc.size());
  for (auto& [k, c] : acc) out.push_back(Term{k, std::move(c)});
  acc.clear();
  return out;
}

// One quotient term: coefficient c times the monomial m.
struct QTerm {
  Key m;
  BigRat c;
};

// Full division by `d` (all sorted under o, none zero) of what is left in
// `acc`: the leading term goes to the first divisor in list order whose
// leading monomial divides it, polled at every term; the quotient terms go
// into q[i] when q is given (the lift of a conversion reads them).
struct WalkDivision {
  struct Lead {
    Acc::iterator it;
  };
  static constexpr std::uint32_t kPollEvery = 1;
  static constexpr groebner::division::Start kStart = groebner::division::Start::First;
  Acc acc;
  const std::vector<Poly>& d;
  std::vector<std::vector<QTerm>>* q;
  Poly rem;

  static void poll() { budget::poll(); }
  std::size_t divisors() const { return d.size(); }
  bool more() const { return !acc.empty(); }
  groebner::division::Settle lead(Lead& t) {
    t.it = acc.begin();
    return groebner::division::Settle::Term;
  }
  bool accepts(std::size_t i, const Lead& t) const {
    return divides(d[i].front().k.e, t.it->first.e);
  }
  bool remainder(Lead& t) {
    rem.push_back(Term{t.it->first, std::move(t.it->second)});
    acc.erase(t.it);
    return true;
  }
  bool cancel(std::size_t i, Lead& t) {
    const Key m = key_div(t.it->first, d[i].front().k);
    const BigRat c = t.it->second / d[i].front().c;
    acc.erase(t.it);
    for (std::size_t j = 1; j < d[i].size(); ++j)
      add_to(acc, key_mul(m, d[i][j].k), -(c * d[i][j].c));
    if (q) (*q)[i].push_back(QTerm{m, c});
    return true;
  }
  Poly result() { return std::move(rem); }
};

// The remainder of f on full division by `d` under o (all sorted under o,
// none zero); the quotient terms go into q[i] when q is given.
Poly divide(const Poly& f, const std::vector<Poly>& d, const Ord& o,
            std::vector<std::vector<QTerm>>* q) {
  WalkDivision div{Acc{Desc{&o}}, d, q, {}};
  for (const Term& t : f) add_to(div.acc, t.k, t.c);
  return groebner::division::run(div);
}

// A Gröbner basis (monic, sorted under o) made reduced: elements whose
// leading monomial another's divides go, the tails of the rest are reduced.
std::vector<Poly> reduce_basis(std::vector<Poly> g, const Ord& o) {
  std::vector<char> redundant(g.size(), 0);
  for (std::size_t i = 0; i < g.size(); ++i)
    for (std::size_t j = 0; j < g.size() && !redundant[i]; ++j) {
      if (j == i || !divides(g[j].front().k.e, g[i].front().k.e)) continue;
      // Of two equal leading monomials the first stays.
      redundant[i] = g[j].front().k.e != g[i].front().k.e || j < i;
    }
  std::vector<Poly> kept;
  for (std::size_t i = 0; i < g.size(); ++i)
    if (!redundant[i]) kept.push_back(std::move(g[i]));
  std::vector<Poly> out;
  out.reserve(kept.size());
  for (const Poly& f : kept) {
    Poly tail(f.begin() + 1, f.end());
    Poly r = divide(tail, kept, o, nullptr);
    Poly h;
    h.reserve(r.size() + 1);
    h.push_back(f.front());
    for (Term& t : r) h.push_back(std::move(t));
    out.push_back(std::move(h));
  }
  return out;
}

// The reduced basis under o of the ideal of `gens` (each sorted under o).
std::vector<Poly> basis_under(std::vector<Poly> gens, const Ord& o, const Path& path) {
  std::vector<Poly> basis;
  std::vector<Exponents> leads;
  std::vector<std::uint32_t> sugars;
  std::vector<CriticalPair> pending;
  auto append = [&](Poly f) {
    make_monic(f);
    std::uint64_t sugar = 0;
    for (const Term& t : f) sugar = std::max(sugar, groebner::total_degree(t.k.e));
    leads.push_back(f.front().k.e);
    sugars.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(sugar, 0xffffffffu)));
    basis.push_back(std::move(f));
    pairs::update(leads, sugars, pending, basis.size() - 1);
  };
  for (Poly& f : gens)
    if (!f.empty()) append(std::move(f));
  while (!pending.empty()) {
    budget::poll();
    auto best = std::min_element(pending.begin(), pending.end(), pairs::before);
    const CriticalPair pr = *best;
    *best = std::move(pending.back());
    pending.pop_back();
    const Poly& f = basis[pr.first];
    const Poly& g = basis[pr.second];
    Acc acc{Desc{&o}};
    const Key l = key_of(pr.lcm, path);
    const Key uf = key_div(l, f.front().k);
    const Key ug = key_div(l, g.front().k);
    for (std::size_t j = 1; j < f.size(); ++j) add_to(acc, key_mul(uf, f[j].k), f[j].c);
    for (std::size_t j = 1; j < g.size(); ++j) add_to(acc, key_mul(ug, g[j].k), -g[j].c);
    Poly s = drain(acc);
    if (s.empty()) continue;
    Poly r = divide(s, basis, o, nullptr);
    if (r.empty()) continue;
    append(std::move(r));
  }
  return reduce_basis(std::move(basis), o);
}

// One conversion: g, reduced under `from`, becomes reduced under `to`. The
// leading term under `from` of every element lies in its initial form under
// `to`'s weight: the walk stops at the first point where another term ties.
void convert(std::vector<Poly>& g, const Ord& from, const Ord& to, const Path& path) {
  std::vector<Poly> in(g.size());
  bool monomials = true;
  for (std::size_t i = 0; i < g.size(); ++i) {
    const i128 top = to.weight(g[i].front().k);
    for (const Term& t : g[i]) {
      const i128 w = to.weight(t.k);
      if (w > top) throw Decline{};  // the point left the cone: never by the choice of points
      if (w == top) in[i].push_back(t);
    }
    monomials = monomials && in[i].size() == 1;
  }
  if (monomials) {
    for (Poly& f : g) sort_under(f, to);
    return;
  }
  // The initial forms are a basis under `from`; their reduced basis under `to`.
  std::vector<Poly> gens = in;
  for (Poly& f : gens) sort_under(f, to);
  std::vector<Poly> h = basis_under(std::move(gens), to, path);
  std::vector<Poly> lifted;
  lifted.reserve(h.size());
  for (Poly& e : h) {
    sort_under(e, from);
    std::vector<std::vector<QTerm>> q(in.size());
    if (!divide(e, in, from, &q).empty()) throw Decline{};
    Acc acc{Desc{&to}};
    for (std::size_t i = 0; i < in.size(); ++i)
      for (const QTerm& m : q[i])
        for (const Term& t : g[i]) add_to(acc, key_mul(m.m, t.k), m.c * t.c);
    Poly f = drain(acc);
    if (f.empty()) throw Decline{};
    make_monic(f);
    lifted.push_back(std::move(f));
  }
  g = reduce_basis(std::move(lifted), to);
}

// The next point after `at` where a leading term of g (sorted under at's
// order) ties with another term, or none before the end.
std::optional<Point> next_point(const std::vector<Poly>& g, const Point& at) {
  std::optional<Point> best;
  for (const Poly& f : g) {
    budget::poll();
    const Key& a = f.front().k;
    for (std::size_t j = 1; j < f.size(); ++j) {
      const std::int64_t ds = a.s - f[j].k.s, dt = a.t - f[j].k.t;
      if (dt >= 0) continue;  // tau keeps the leading term ahead up to the end
      // (1 - t)·ds + t·dt = 0 at t = ds / (ds - dt).
      if (ds <= 0) throw Decline{};
      Point c{ds, ds - dt};
      const std::int64_t k = std::gcd(c.p, c.q);
      c.p /= k;
      c.q /= k;
      // Only points past `at`: the order at `at` put the leading term first.
      if (i128{c.p} * at.q <= i128{at.p} * c.q) throw Decline{};
      if (!best || i128{c.p} * best->q < i128{best->p} * c.q) best = c;
    }
  }
  return best;
}

// Powers of base that stand for the grevlex rows (total degree, then minus
// the last exponent, minus the one before, ...).
std::vector<std::int64_t> grevlex_weight(std::uint64_t n, std::int64_t base) {
  std::vector<i128> pw(n, 1);
  for (std::size_t i = 1; i < n; ++i) pw[i] = pw[i - 1] * base;
  for (const i128 v : pw)
    if (v > kMaxWeight) throw Decline{};
  std::vector<std::int64_t> w(n, static_cast<std::int64_t>(pw[n - 1]));
  // Row k (k = 1 .. n-1) is -e_{n-k} (0-based) with weight base^(n-1-k).
  for (std::size_t k = 1; k < n; ++k) w[n - k] -= static_cast<std::int64_t>(pw[n - 1 - k]);
  return w;
}

std::vector<std::int64_t> lex_weight(std::uint64_t n, std::int64_t base) {
  std::vector<std::int64_t> w(n, 1);
  for (std::size_t i = n - 1; i-- > 0;) {
    const i128 v = i128{w[i + 1]} * base;
    if (v > kMaxWeight) throw Decline{};
    w[i] = static_cast<std::int64_t>(v);
  }
  return w;
}

std::uint32_t max_exponent(const std::vector<Poly>& g) {
  std::uint32_t m = 0;
  for (const Poly& f : g)
    for (const Term& t : f)
      for (const std::uint32_t e : t.k.e) m = std::max(m, e);
  return m;
}

std::vector<GbPoly> walk(std::span<const GbPoly> start, std::uint64_t n, MonomialOrder target) {
  const bool graded = target == MonomialOrder::GrLex;
  std::uint64_t dmax = 0;
  std::uint32_t emax = 0;
  for (const GbPoly& f : start)
    for (const auto& [e, c] : f.terms) {
      dmax = std::max(dmax, groebner::total_degree(e));
      for (const std::uint32_t v : e) emax = std::max(emax, v);
    }
  if (dmax > kMaxWeight) throw Decline{};
  // sigma: inside the grevlex cone of the start basis (checked: every
  // leading monomial strictly heaviest in its element).
  Path path;
  std::int64_t lex_base = 2 * std::int64_t{emax} + 2;
  std::vector<Poly> g;
  for (std::int64_t base = static_cast<std::int64_t>(dmax) + 2;; base *= 2) {
    path.sigma = grevlex_weight(n, base);
    // grlex is [1, ..., 1; lex] itself, the order at the end of the path.
    path.tau = graded ? std::vector<std::int64_t>(n, 1) : lex_weight(n, lex_base);
    g.clear();
    bool inside = true;
    for (const GbPoly& f : start) {
      const Exponents lead = *GbPoly::leading_monomial(f, MonomialOrder::GRevLex);
      Poly p;
      for (const auto& [e, c] : f.terms) {
        Exponents padded = e;
        padded.resize(n, 0);
        p.push_back(Term{key_of(padded, path), c});
      }
      const std::int64_t top = dot(path.sigma, lead);
      for (const Term& t : p) inside = inside && (t.k.e == lead || t.k.s < top);
      g.push_back(std::move(p));
    }
    if (inside) break;
  }
  Point at;
  Ord from = at.ord();
  for (Poly& f : g) {
    sort_under(f, from);
    make_monic(f);
  }
  for (int round = 0;; ++round) {
    for (;;) {
      const Ord to = at.ord();
      convert(g, from, to, path);
      from = to;
      if (at.end()) break;
      at = next_point(g, at).value_or(Point{1, 1});
    }
    // Reduced under [tau; lex]: grlex, or the lex basis when lex picks the
    // same leading terms.
    bool lex = true;
    if (graded) break;
    for (const Poly& f : g)
      for (std::size_t j = 1; j < f.size() && lex; ++j) lex = lex_cmp(f.front().k.e, f[j].k.e) > 0;
    if (lex) break;
    if (round == 8) throw Decline{};
    // On from tau to a tau of larger base; the basis is reduced for
    // [old tau; lex], the start order of the next segment.
    lex_base = std::max<std::int64_t>(2 * lex_base, 2 * std::int64_t{max_exponent(g)} + 2);
    path.sigma = path.tau;
    path.tau = lex_weight(n, lex_base);
    for (Poly& f : g)
      for (Term& t : f) t.k = key_of(t.k.e, path);
    at = Point{};
    from = Ord{1, 0, false};
  }
  std::vector<GbPoly> out;
  out.reserve(g.size());
  for (const Poly& f : g) {
    GbPoly p;
    p.n_vars = n;
    for (const Term& t : f) p.terms.emplace(t.k.e, t.c);
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [&](const GbPoly& a, const GbPoly& b) {
    return monomial_order::compare(target, *GbPoly::leading_monomial(a, target),
                                   *GbPoly::leading_monomial(b, target)) < 0;
  });
  return out;
}

}  // namespace

std::optional<std::vector<GbPoly>> from_grevlex(std::span<const GbPoly> grevlex, std::uint64_t n,
                                                MonomialOrder target) {
  if (n < 2 || grevlex.empty() || target == MonomialOrder::GRevLex) return std::nullopt;
  try {
    return walk(grevlex, n, target);
  } catch (const Decline&) {
    return std::nullopt;
  }
}

}  // namespace vortanix::walk
