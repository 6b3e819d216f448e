#include "core/matrix/quadratic_zero.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/word.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::zero_test {
namespace {

// 2^8 basis monomials at most, and bounded coefficients and exponents, keep
// every product small.
constexpr std::size_t kMaxGenerators = 8;
constexpr std::uint64_t kMaxExponent = 64;
constexpr std::uint64_t kMaxCoefficientBits = std::uint64_t{1} << 14;
constexpr std::uint64_t kPollEveryNodes = 64;
// The generator standing for i (i² = −1); every other one is √p for a prime p.
constexpr std::uint64_t kImaginary = 0;
// A monomial key: the square-root generators as bits below kCubeShift, the
// exponent (0, 1 or 2) of the one cube root u above.
constexpr std::uint32_t kQuadMask = (1u << kMaxGenerators) - 1;
constexpr std::uint32_t kCubeShift = kMaxGenerators;
constexpr std::uint32_t cube_exp(std::uint32_t key) { return key >> kCubeShift; }

// Basis monomial → its non-zero coefficient.
using Element = std::map<std::uint32_t, BigRat>;

bool in_base_field(const Element& x) {
  for (const auto& [m, c] : x)
    if (cube_exp(m) != 0) return false;
  return true;
}

Element rational(const BigRat& q) {
  Element e;
  if (!q.is_zero()) e.emplace(0u, q);
  return e;
}

class Field {
 public:
  explicit Field(const ExprPool& pool) : pool_(pool) {}

  // With a cube root the ring K[u]/(u³ − A) need not be a field (u³ − A may
  // factor over K), so only a zero it computes is a proof.
  bool used_cube_root() const { return cube_.has_value(); }

  // Shared subexpressions are computed once.
  std::optional<Element> eval(ExprId e) {
    if (const auto it = memo_.find(e); it != memo_.end()) return it->second;
    // A node may cost up to (2^kMaxGenerators)² products of large rationals,
    // and the caller sizes the expression.
    if (++nodes_ % kPollEveryNodes == 0) budget::poll();
    std::optional<Element> v = eval_node(e);
    if (v && oversized(*v)) v.reset();
    memo_.emplace(e, v);
    return v;
  }

 private:
  std::optional<Element> eval_node(ExprId e) {
    if (const BigInt* n = pool_.integer_view(e)) return rational(BigRat(*n));
    if (const BigRat* q = pool_.rational_view(e)) return rational(*q);
    if (pool_.is_imaginary_unit(e)) return monomial(kImaginary);
    if (const auto terms = pool_.as_add(e)) {
      Element sum;
      for (ExprId t : *terms) {
        auto v = eval(t);
        if (!v) return std::nullopt;
        add_to(sum, *v);
      }
      return sum;
    }
    if (const auto factors = pool_.as_mul(e)) {
      Element product = rational(BigRat(BigInt(1)));
      for (ExprId f : *factors) {
        auto v = eval(f);
        if (!v) return std::nullopt;
        product = mul(product, *v);
        if (oversized(product)) return std::nullopt;
      }
      return product;
    }
    if (const auto p = pool_.as_pow(e)) {
      auto base = eval(p->first);
      if (!base) return std::nullopt;
      if (const BigRat* h = pool_.rational_view(p->second)) {
        if (*h == BigRat(BigInt(1), BigInt(2))) return sqrt(*base);
        // A^(k/3) = u^k for the principal cube root u of A.
        if (h->den() == BigInt(3) && h->num().fits_i64()) {
          auto u = cube_root(*base);
          if (!u) return std::nullopt;
          return power(*u, h->num().to_i64());
        }
        return std::nullopt;
      }
      const BigInt* n = pool_.integer_view(p->second);
      if (n == nullptr || !n->fits_i64()) return std::nullopt;
      return power(*base, n->to_i64());
    }
    if (const auto f = pool_.func_view(e); f && f->head == fn::sqrt() && f->args.size() == 1) {
      auto arg = eval(f->args[0]);
      if (!arg) return std::nullopt;
      return sqrt(*arg);
    }
    return std::nullopt;
  }

  static bool oversized(const Element& x) {
    for (const auto& [m, c] : x)
      if (c.bit_length() > kMaxCoefficientBits) return true;
    return false;
  }

  // The index of a generator, added on first use; nothing past the cap.
  std::optional<std::uint32_t> generator(std::uint64_t p) {
    for (std::uint32_t g = 0; g < gens_.size(); ++g)
      if (gens_[g] == p) return g;
    if (gens_.size() >= kMaxGenerators) return std::nullopt;
    gens_.push_back(p);
    return static_cast<std::uint32_t>(gens_.size() - 1);
  }

  std::optional<Element> monomial(std::uint64_t p) {
    const auto g = generator(p);
    if (!g) return std::nullopt;
    Element e;
    e.emplace(1u << *g, BigRat(BigInt(1)));
    return e;
  }

  // The one cube root allowed, of a value of K other than 0.
  std::optional<Element> cube_root(const Element& a) {
    if (a.empty() || !in_base_field(a)) return std::nullopt;
    if (cube_ && *cube_ != a) return std::nullopt;
    cube_ = a;
    Element u;
    u.emplace(1u << kCubeShift, BigRat(BigInt(1)));
    return u;
  }

  BigRat square(std::uint32_t g) const {
    const std::uint64_t p = gens_[g];
    return p == kImaginary ? BigRat(BigInt(-1))
                           : BigRat(BigInt(static_cast<unsigned long long>(p)));
  }

  static void add_term(Element& to, std::uint32_t m, const BigRat& c) {
    auto [it, fresh] = to.try_emplace(m, c);
    if (fresh) return;
    it->second += c;
    if (it->second.is_zero()) to.erase(it);
  }
  static void add_to(Element& to, const Element& x) {
    for (const auto& [m, c] : x) add_term(to, m, c);
  }

  // c·(product of the square-root monomials qa and qb) added to `out` under
  // the cube exponent e < 3.
  void add_product(Element& out, std::uint32_t qa, std::uint32_t qb, BigRat c,
                   std::uint32_t e) const {
    for (std::uint32_t common = qa & qb; common != 0; common &= common - 1)
      c *= square(static_cast<std::uint32_t>(__builtin_ctz(common)));
    add_term(out, (qa ^ qb) | e << kCubeShift, c);
  }

  Element mul(const Element& a, const Element& b) const {
    Element out;
    for (const auto& [ma, ca] : a)
      for (const auto& [mb, cb] : b) {
        const std::uint32_t q = (ma ^ mb) & kQuadMask, e = cube_exp(ma) + cube_exp(mb);
        BigRat c = ca * cb;
        if (e < 3) {
          add_product(out, ma & kQuadMask, mb & kQuadMask, std::move(c), e);
          continue;
        }
        // u³ = A: the square-root part times A, under u^(e − 3).
        for (std::uint32_t common = ma & mb & kQuadMask; common != 0; common &= common - 1)
          c *= square(static_cast<std::uint32_t>(__builtin_ctz(common)));
        for (const auto& [mA, cA] : *cube_) add_product(out, q, mA, c * cA, e - 3);
      }
    return out;
  }

  // x = x₀ + x₁u + x₂u² with the xₖ in K.
  static std::array<Element, 3> split(const Element& x) {
    std::array<Element, 3> parts;
    for (const auto& [m, c] : x) parts[cube_exp(m)].emplace(m & kQuadMask, c);
    return parts;
  }

  // The inverse of y = a + bu + cu² solves y·z = 1, a 3×3 system over K:
  // [a, Ac, Ab; b, a, Ac; c, b, a]·z = (1, 0, 0). Nothing when y is a zero
  // divisor of the ring.
  std::optional<Element> cube_inverse(const Element& y) const {
    const auto [a, b, c] = split(y);
    const Element& A = *cube_;
    std::array<std::array<Element, 4>, 3> m = {{
        {a, mul(A, c), mul(A, b), rational(BigRat(BigInt(1)))},
        {b, a, mul(A, c), Element{}},
        {c, b, a, Element{}},
    }};
    for (std::size_t col = 0; col < 3; ++col) {
      std::size_t piv = col;
      while (piv < 3 && m[piv][col].empty()) ++piv;
      if (piv == 3) return std::nullopt;
      std::swap(m[col], m[piv]);
      const auto inv = inverse(m[col][col]);
      if (!inv) return std::nullopt;
      for (Element& e : m[col]) e = mul(e, *inv);
      for (std::size_t r = 0; r < 3; ++r) {
        if (r == col || m[r][col].empty()) continue;
        const Element f = negate(m[r][col]);
        for (std::size_t k = 0; k < 4; ++k) add_to(m[r][k], mul(f, m[col][k]));
      }
      for (const auto& row : m)
        for (const Element& e : row)
          if (oversized(e)) return std::nullopt;
    }
    Element z;
    for (std::uint32_t k = 0; k < 3; ++k)
      for (const auto& [q, coeff] : m[k][3]) add_term(z, q | k << kCubeShift, coeff);
    return z;
  }

  static Element negate(const Element& x) {
    Element out;
    for (const auto& [m, c] : x) out.emplace(m, -c);
    return out;
  }

  // The image under the automorphism that negates generator g.
  static Element conjugate(const Element& x, std::uint32_t g) {
    Element out;
    for (const auto& [m, c] : x) out.emplace(m, (m >> g & 1u) != 0 ? -c : c);
    return out;
  }

  // x⁻¹ = (product of the conjugates taken) / norm; multiplying by the
  // conjugate under g leaves an element free of g and of every generator
  // already removed. Nothing for 0.
  std::optional<Element> inverse(const Element& x) const {
    if (x.empty()) return std::nullopt;
    if (!in_base_field(x)) return cube_inverse(x);
    Element num = rational(BigRat(BigInt(1)));
    Element cur = x;
    for (std::uint32_t g = 0; g < gens_.size(); ++g) {
      const Element c = conjugate(cur, g);
      if (c == cur) continue;
      num = mul(num, c);
      cur = mul(cur, c);
      if (oversized(cur) || oversized(num)) return std::nullopt;
    }
    if (cur.size() != 1 || cur.begin()->first != 0)
      internal_fault("quadratic zero test: a norm left a generator");
    const BigRat inv = BigRat(BigInt(1)) / cur.begin()->second;
    return mul(num, rational(inv));
  }

  std::optional<Element> power(const Element& x, std::int64_t n) {
    const std::uint64_t m =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (m > kMaxExponent) return std::nullopt;
    Element acc = rational(BigRat(BigInt(1)));
    Element sq = x;
    for (std::uint64_t k = m; k != 0; k >>= 1) {
      if ((k & 1) != 0) acc = mul(acc, sq);
      if (k > 1) sq = mul(sq, sq);
      if (oversized(acc) || oversized(sq)) return std::nullopt;
    }
    return n < 0 ? inverse(acc) : std::optional(std::move(acc));
  }

  // The principal square root of a rational value: √(a/b) = (s/b)·√m with
  // a·b = s²·m and m squarefree, √m the product of its primes' roots, and
  // a factor i for a negative value. Nothing for an irrational argument or
  // one whose a·b passes one machine word.
  std::optional<Element> sqrt(const Element& x) {
    if (x.empty()) return Element{};
    if (x.size() != 1 || x.begin()->first != 0) return std::nullopt;
    const BigRat& q = x.begin()->second;
    const BigInt n = q.num().abs() * q.den();
    if (mpz_fits_ulong_p(n.raw()) == 0) return std::nullopt;
    BigInt s(1);
    std::uint32_t mask = 0;
    for (const flint::WordPrimePower& f : flint::word_factor(mpz_get_ui(n.raw()))) {
      s *= BigInt(static_cast<unsigned long long>(f.prime)).pow(f.exponent / 2);
      if (f.exponent % 2 == 0) continue;
      const auto g = generator(f.prime);
      if (!g) return std::nullopt;
      mask |= 1u << *g;
    }
    if (q.sign() < 0) {
      const auto g = generator(kImaginary);
      if (!g) return std::nullopt;
      mask |= 1u << *g;
    }
    Element out;
    out.emplace(mask, BigRat(s, q.den()));
    return out;
  }

  const ExprPool& pool_;
  std::vector<std::uint64_t> gens_;
  std::optional<Element> cube_;  // A, once a cube root is met
  std::uint64_t nodes_ = 0;
  std::unordered_map<ExprId, std::optional<Element>> memo_;
};

}  // namespace

std::optional<ZeroVerdict> quadratic_verdict(const ExprPool& pool, ExprId expr) {
  if (!pool.check_depth(expr)) return std::nullopt;
  Field field(pool);
  const auto v = field.eval(expr);
  if (!v) return std::nullopt;
  if (v->empty()) return ZeroVerdict::Zero;
  if (field.used_cube_root()) return std::nullopt;
  return ZeroVerdict::NonZero;
}

}  // namespace vortanix::zero_test
