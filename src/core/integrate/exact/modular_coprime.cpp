#include "core/integrate/exact/modular_coprime.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/modular/word.hpp"

namespace vortanix::modular_coprime {

namespace {

using u64 = std::uint64_t;
using Image = std::vector<u64>;
// Residues modulo the Mersenne prime 2^61 - 1.
constexpr u64 kP = modular::m61::kPrime;
// Where coefficients in Q(x) are evaluated: away from the small integers
// that radicands and denominators tend to vanish at.
constexpr u64 kPoint = 0x2f1e3d5bu;

using modular::m61::add;
using modular::m61::inv;  // of a nonzero residue
using modular::m61::mul;
using modular::m61::sub;

std::optional<u64> image(const BigRat& q) {
  const u64 d = mpz_fdiv_ui(mpq_denref(q.raw()), kP);
  if (d == 0) return std::nullopt;
  const u64 n = mpz_fdiv_ui(mpq_numref(q.raw()), kP);
  return d == 1 ? n : mul(n, inv(d));
}

void trim(Image& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

std::optional<Image> image(const QList& p) {
  Image out;
  out.reserve(p.size());
  for (const BigRat& c : p) {
    auto v = image(c);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  trim(out);
  return out;
}

std::optional<u64> value_at_point(const QList& p) {
  auto c = image(p);
  if (!c) return std::nullopt;
  u64 v = 0;
  for (std::size_t i = c->size(); i-- > 0;) v = add(mul(v, kPoint), (*c)[i]);
  return v;
}

std::optional<Image> image(const std::vector<RatFn>& p) {
  Image out;
  out.reserve(p.size());
  for (const RatFn& c : p) {
    auto n = value_at_point(c.num), d = value_at_point(c.den);
    if (!n || !d || *d == 0) return std::nullopt;
    out.push_back(mul(*n, inv(*d)));
  }
  trim(out);
  return out;
}

// Euclid over F_p with pseudo-remainders (no inverses): whether the gcd of
// a and b is a nonzero constant.
bool coprime(Image a, Image b) {
  for (;;) {
    if (b.empty()) return a.size() == 1;
    if (b.size() == 1) return true;
    while (a.size() >= b.size()) {
      const u64 la = a.back(), lb = b.back();
      const std::size_t shift = a.size() - b.size();
      for (u64& c : a) c = mul(c, lb);
      for (std::size_t j = 0; j < b.size(); ++j) a[shift + j] = sub(a[shift + j], mul(la, b[j]));
      trim(a);
    }
    std::swap(a, b);
  }
}

std::int64_t degree(const Image& a) { return static_cast<std::int64_t>(a.size()) - 1; }

// The images prove coprimality when one side kept its degree.
bool decide(const std::optional<Image>& a, std::int64_t da, const std::optional<Image>& b,
            std::int64_t db) {
  if (!a || !b) return false;
  if (degree(*a) != da && degree(*b) != db) return false;
  return coprime(*a, *b);
}

std::int64_t degree_of(const std::vector<RatFn>& p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (!p[i - 1].is_zero()) return static_cast<std::int64_t>(i) - 1;
  return -1;
}

}  // namespace

bool certified(const QList& a, const QList& b) {
  return decide(image(a), poly_rde::degree(a), image(b), poly_rde::degree(b));
}

bool certified(const std::vector<RatFn>& a, const std::vector<RatFn>& b) {
  return decide(image(a), degree_of(a), image(b), degree_of(b));
}

}  // namespace vortanix::modular_coprime
