#include "core/poly/groebner/packed.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/budget/budget.hpp"

namespace vortanix::groebner::packed {

std::uint32_t Poly::sugar(const Ring& r) const {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < size(); ++i) s = std::max(s, mono(r, i)[0]);
  return s;
}

std::vector<std::uint32_t> pack(const Exponents& e) {
  std::vector<std::uint32_t> m(e.size() + 1);
  std::uint64_t d = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    m[i + 1] = e[i];
    d += e[i];
  }
  if (d > std::numeric_limits<std::uint32_t>::max()) throw ExponentOverflow(d);
  m[0] = static_cast<std::uint32_t>(d);
  return m;
}

Exponents unpack(const std::uint32_t* m, std::size_t n) { return Exponents(m + 1, m + 1 + n); }

Poly from_gb(const GbPoly& p, const Ring& r) {
  const std::size_t w = r.words();
  std::vector<std::vector<std::uint32_t>> monos;
  monos.reserve(p.terms.size());
  for (const auto& [e, c] : p.terms) {
    Exponents padded = e;
    padded.resize(r.n, 0);
    monos.push_back(pack(padded));
  }
  std::vector<std::size_t> idx(monos.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return r.cmp(monos[a].data(), monos[b].data()) > 0;
  });
  std::vector<const BigRat*> coefs;
  coefs.reserve(p.terms.size());
  for (const auto& [e, c] : p.terms) coefs.push_back(&c);
  Poly out;
  out.exps.reserve(w * idx.size());
  out.coefs.reserve(idx.size());
  for (std::size_t i : idx) {
    out.exps.insert(out.exps.end(), monos[i].begin(), monos[i].end());
    out.coefs.push_back(*coefs[i]);
  }
  return out;
}

GbPoly to_gb(const Poly& p, const Ring& r) {
  GbPoly g;
  g.n_vars = r.n;
  for (std::size_t i = 0; i < p.size(); ++i) g.terms.emplace(unpack(p.mono(r, i), r.n), p.coefs[i]);
  return g;
}

void make_monic(Poly& p) {
  if (p.empty() || mpq_cmp_ui(p.coefs[0].raw(), 1, 1) == 0) return;
  BigRat inv;
  mpq_inv(inv.raw(), p.coefs[0].raw());
  for (auto& c : p.coefs) c *= inv;
}

namespace {

struct Stream {
  const Poly* poly;
  std::size_t next;
  std::vector<std::uint32_t> shift;
  BigRat coef;
  std::vector<std::uint32_t> cur;  // monomial of term `next`
};

// Polls every so many heap steps: often enough to stop promptly, rarely
// enough to cost nothing next to the rational arithmetic.
constexpr std::uint32_t kPollEvery = 256;

}  // namespace

namespace {

// A stream that moves on to its next term stays at the top of the heap and
// sinks from there, one descent instead of a removal and an insertion; the
// divisor masks skip most divisors without reading their exponents.
template <MonomialOrder O>
Poly reduce_in(const Ring& r, std::vector<Summand> summands,
               std::span<const Poly* const> divisors) {
  const std::size_t w = r.words();
  const std::size_t n = r.n;
  std::vector<Stream> streams;
  std::vector<std::size_t> heap;
  auto less = [&](std::size_t a, std::size_t b) {
    return cmp_in<O>(streams[a].cur.data(), streams[b].cur.data(), n) < 0;
  };
  auto load = [&](Stream& s) -> bool {
    if (s.next >= s.poly->size()) return false;
    mono_mul(s.poly->mono(r, s.next), s.shift.data(), s.cur.data(), w);
    return true;
  };
  auto sink_top = [&] {
    const std::size_t size = heap.size();
    const std::size_t top = heap[0];
    const std::uint32_t* key = streams[top].cur.data();
    std::size_t hole = 0;
    while (true) {
      std::size_t child = 2 * hole + 1;
      if (child >= size) break;
      if (child + 1 < size && less(heap[child], heap[child + 1])) ++child;
      if (cmp_in<O>(key, streams[heap[child]].cur.data(), n) >= 0) break;
      heap[hole] = heap[child];
      hole = child;
    }
    heap[hole] = top;
  };
  auto add_stream = [&](const Poly* p, std::size_t first, std::vector<std::uint32_t> shift,
                        BigRat coef) {
    Stream s{p, first, std::move(shift), std::move(coef), std::vector<std::uint32_t>(w)};
    if (!load(s)) return;
    streams.push_back(std::move(s));
    heap.push_back(streams.size() - 1);
    std::push_heap(heap.begin(), heap.end(), less);
  };
  for (auto& s : summands) add_stream(s.poly, s.first, std::move(s.shift), std::move(s.coef));

  Poly rem;
  std::vector<std::uint32_t> m(w);
  BigRat c, t;
  std::size_t start = 0;
  std::uint32_t steps = 0;
  const std::size_t k = divisors.size();
  std::vector<std::uint64_t> masks;
  masks.reserve(k);
  for (const Poly* d : divisors) masks.push_back(d->empty() ? 0 : exp_mask(d->lm(), n));
  while (!heap.empty()) {
    if (++steps % kPollEvery == 0) budget::poll();
    std::copy_n(streams[heap.front()].cur.data(), w, m.data());
    mpq_set_ui(c.raw(), 0, 1);
    while (!heap.empty() && cmp_in<O>(streams[heap.front()].cur.data(), m.data(), n) == 0) {
      Stream& s = streams[heap.front()];
      mpq_mul(t.raw(), s.coef.raw(), s.poly->coefs[s.next].raw());
      mpq_add(c.raw(), c.raw(), t.raw());
      ++s.next;
      if (load(s)) {
        sink_top();
      } else {
        std::pop_heap(heap.begin(), heap.end(), less);
        heap.pop_back();
      }
    }
    if (c.is_zero()) continue;
    const Poly* g = nullptr;
    const std::uint64_t mm = exp_mask(m.data(), n);
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t j = start + i < k ? start + i : start + i - k;
      const Poly* d = divisors[j];
      if (d->empty() || (masks[j] & ~mm) != 0 || !Ring::divides(d->lm(), m.data(), n)) continue;
      g = d;
      start = j;
      break;
    }
    if (g == nullptr) {
      rem.exps.insert(rem.exps.end(), m.begin(), m.end());
      rem.coefs.push_back(c);
      continue;
    }
    std::vector<std::uint32_t> shift(w);
    mono_div(m.data(), g->lm(), shift.data(), w);
    BigRat a = -c;
    if (mpq_cmp_ui(g->coefs[0].raw(), 1, 1) != 0) a /= g->coefs[0];
    add_stream(g, 1, std::move(shift), std::move(a));
  }
  return rem;
}

}  // namespace

Poly reduce(const Ring& r, std::vector<Summand> summands, std::span<const Poly* const> divisors) {
  switch (r.order) {
    case MonomialOrder::Lex:
      return reduce_in<MonomialOrder::Lex>(r, std::move(summands), divisors);
    case MonomialOrder::GrLex:
      return reduce_in<MonomialOrder::GrLex>(r, std::move(summands), divisors);
    case MonomialOrder::GRevLex:
      break;
  }
  return reduce_in<MonomialOrder::GRevLex>(r, std::move(summands), divisors);
}

Poly sub_mul(const Ring& r, const Poly& a, const BigRat& c, const std::uint32_t* shift,
             const Poly& b) {
  const std::size_t w = r.words();
  Poly out;
  out.exps.reserve(w * (a.size() + b.size()));
  std::vector<std::uint32_t> mb(w);
  std::size_t i = 0, j = 0;
  BigRat t;
  auto load_b = [&] {
    if (j < b.size()) mono_mul(b.mono(r, j), shift, mb.data(), w);
  };
  load_b();
  while (i < a.size() || j < b.size()) {
    int side = i >= a.size() ? 1 : j >= b.size() ? -1 : -r.cmp(a.mono(r, i), mb.data());
    if (side < 0) {
      out.exps.insert(out.exps.end(), a.mono(r, i), a.mono(r, i) + w);
      out.coefs.push_back(a.coefs[i]);
      ++i;
    } else if (side > 0) {
      mpq_mul(t.raw(), c.raw(), b.coefs[j].raw());
      mpq_neg(t.raw(), t.raw());
      out.exps.insert(out.exps.end(), mb.begin(), mb.end());
      out.coefs.push_back(t);
      ++j;
      load_b();
    } else {
      mpq_mul(t.raw(), c.raw(), b.coefs[j].raw());
      mpq_sub(t.raw(), a.coefs[i].raw(), t.raw());
      if (!t.is_zero()) {
        out.exps.insert(out.exps.end(), mb.begin(), mb.end());
        out.coefs.push_back(t);
      }
      ++i;
      ++j;
      load_b();
    }
  }
  return out;
}

}  // namespace vortanix::groebner::packed
