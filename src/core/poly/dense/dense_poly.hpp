#pragma once
// DensePoly<F>: dense univariate polynomials over a coefficient field given by
// the policy F (fields.hpp), coefficient of x^i at position i. Every result is
// trimmed; degree() skips trailing zeros all the same, so an untrimmed list
// a caller built reads as its trimmed value. The members need F's element
// operations only; gcd uses F::poly_gcd where the field has a faster route
// than Euclid. Bodies in dense_poly_impl.hpp, instantiated in a few .cpp
// files (instances.cpp); stateful fields (F_p, F[t]/(m)) use the free
// functions of that header with the field object.
//
// The conventions of this layer, for DensePoly, its coefficient lists
// (list:: in dense_poly_impl.hpp) and the Q[x] lists (qlist.hpp):
// - zero is the empty list; a list with trailing zeros reads as its trimmed
//   value, and every result is trimmed;
// - a division by zero, or a step whose field inverse does not exist, is an
//   absent result (nullopt) in list::; the wrappers that cannot meet one
//   (DensePoly, qlist) turn it into an internal fault;
// - gcd is monic, and gcd(0, 0) = 0;
// - xgcd answers Xgcd{g, s, t} with s·a + t·b = g, g monic; for a = b = 0
//   it is {0, 1, 0}.
// RatUniPoly (dense_q.hpp) keeps its own documented order, (s, t, g), and
// faults in place of absent results.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vortanix::dense {

// A bare coefficient list over F, constant term first: DensePoly's storage,
// and the element type of F[t]/(m) (QuotientField).
template <class F>
using Coeffs = std::vector<typename F::Elem>;

// An extended gcd: s·a + t·b = g.
template <class P>
struct Xgcd {
  P g;
  P s;
  P t;
  friend bool operator==(const Xgcd&, const Xgcd&) = default;
};

// A dense result of `size` entries: refused (false) past the absolute cap,
// otherwise checked against the budget (a refusal is thrown as budget::Stop).
bool admit_size(std::uint64_t size);

template <class F>
struct DensePoly {
  using Field = F;
  using Elem = typename F::Elem;

  std::vector<Elem> coeffs;

  static DensePoly zero() { return {}; }
  static DensePoly one();
  // The variable.
  static DensePoly var();
  static DensePoly constant(Elem c);
  static DensePoly trim(DensePoly p);

  // -1 for zero.
  std::int64_t degree() const;
  bool is_zero() const { return degree() < 0; }
  // 0 outside the list.
  static Elem coeff(const DensePoly& p, std::int64_t i);
  // 0 for zero.
  static Elem leading_coeff(const DensePoly& p);
  static bool equals(const DensePoly& a, const DensePoly& b);

  static DensePoly add(const DensePoly& a, const DensePoly& b);
  static DensePoly sub(const DensePoly& a, const DensePoly& b);
  // Entry by entry, not trimmed.
  static DensePoly neg(const DensePoly& p);
  static DensePoly mul(const DensePoly& a, const DensePoly& b);
  static DensePoly scale(const DensePoly& p, const Elem& u);
  // Zero stays zero.
  static DensePoly monic(const DensePoly& p);
  // Absent for b = 0.
  static std::optional<std::pair<DensePoly, DensePoly>> divrem(const DensePoly& a,
                                                              const DensePoly& b);
  // Absent for b = 0 or a nonzero remainder.
  static std::optional<DensePoly> exquo(const DensePoly& a, const DensePoly& b);
  // Monic; gcd(0, 0) = 0.
  static DensePoly gcd(const DensePoly& a, const DensePoly& b);
  // a·b / gcd(a, b), not made monic.
  static DensePoly lcm(const DensePoly& a, const DensePoly& b);
  // p^n by squaring, polling the budget once per round; absent when the
  // result's length deg p · n + 1 is refused (admit_size).
  static std::optional<DensePoly> pow(const DensePoly& p, std::uint32_t n);
  static Elem eval(const DensePoly& p, const Elem& t);
  static DensePoly derivative(const DensePoly& p);
  // p(x + s).
  static DensePoly shift_var(const DensePoly& p, std::int64_t s);
  // The field's own shift applied to every coefficient (F::shift), for
  // coefficient fields of functions of a second variable; s = 0 copies.
  static DensePoly shift(const DensePoly& p, std::int64_t s)
    requires requires(const Elem& e) { F::shift(e, std::int64_t{0}); };

  // Under the names of fields whose polynomials are in y (F::kVar).
  static DensePoly y()
    requires(F::kVar == 'y')
  {
    return var();
  }
  static DensePoly shift_y(const DensePoly& p, std::int64_t s)
    requires(F::kVar == 'y')
  {
    return shift_var(p, s);
  }
  // The field's integer form of a coefficient list (F::to_integer_form).
  static auto to_integer_form(const std::vector<Elem>& c)
    requires requires { F::to_integer_form(c); }
  {
    return F::to_integer_form(c);
  }

  friend bool operator==(const DensePoly&, const DensePoly&) = default;
};

}  // namespace vortanix::dense
