#include "core/integrate/exact/modular_coprime.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/modular/modular.hpp"
#include "core/modular/word.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"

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

void trim(Image& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

std::optional<Image> image(const QList& p) {
  Image out;
  out.reserve(p.size());
  for (const BigRat& c : p) {
    auto v = modular::reduce_rational(c, kP);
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

// F_p as the dense layer's field, with the Mersenne reduction.
struct M61CoprimeField {
  using Elem = u64;
  static Elem zero() { return 0; }
  static Elem one() { return 1; }
  static bool is_zero(Elem a) { return a == 0; }
  static Elem add(Elem a, Elem b) { return modular::m61::add(a, b); }
  static Elem sub(Elem a, Elem b) { return modular::m61::sub(a, b); }
  static Elem neg(Elem a) { return modular::m61::sub(0, a); }
  static Elem mul(Elem a, Elem b) { return modular::m61::mul(a, b); }
  static std::optional<Elem> inv(Elem a) {
    if (a == 0) return std::nullopt;
    return modular::m61::inv(a);
  }
};

// Whether the gcd of a and b over F_p is a nonzero constant: the layer's
// Euclid, unpolled (the images are as long as the caller's polynomials).
bool coprime(const Image& a, const Image& b) {
  auto g = dense::list::gcd(M61CoprimeField{}, a, b, {});
  return g && g->size() == 1;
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
