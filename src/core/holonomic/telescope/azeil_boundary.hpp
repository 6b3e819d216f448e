#pragma once
// What an Almkvist–Zeilberger certificate says about ∫_lo^hi F(n, x) dx: the
// boundary term [R·F] judged at each endpoint, at a finite point through its
// order as an affine function of n, at ±oo through the growth of exp(η) and
// the algebraic degree. Convergence of the integral is assumed, not shown.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/holonomic/telescope/azeil.hpp"

namespace vortanix {

struct IntegralEndpoint {
  struct Finite {
    BigRat value;
  };
  struct NegInfinity {};
  struct PosInfinity {};
  std::variant<Finite, NegInfinity, PosInfinity> value;

  // "-oo", "+oo", or the rational ("3", "-1/2").
  static std::string to_string(const IntegralEndpoint& e);
};

struct EndpointBehaviour {
  struct Vanishes {
    std::vector<ExprId> conditions;  // G -> 0 where every c(n) > 0
  };
  struct Finite {
    ExprId value = 0;
  };
  struct Undecided {
    std::string reason;
  };
  std::variant<Vanishes, Finite, Undecided> value;
};

struct IntegralVerdict {
  struct Homogeneous {
    std::vector<ExprId> side_conditions;
  };
  struct Inhomogeneous {
    std::vector<ExprId> side_conditions;
    ExprId rhs = 0;
  };
  struct NoClaim {
    std::string reason;
  };
  std::variant<Homogeneous, Inhomogeneous, NoClaim> value;

  static std::vector<std::string> explain(const IntegralVerdict& v, const std::string& interval,
                                          const ExprPool& pool);
};

struct OrderClass {
  enum class Kind : std::uint8_t { Positive, Zero, Negative, Conditional, NotAffine };
  Kind kind = Kind::NotAffine;
  ExprId expr = 0;  // for Conditional
};

namespace azeil {

Result<IntegralVerdict> integral_verdict(const AzeilCertificate& certificate, ExprId term, ExprId n,
                                         ExprId x, const ExprPool& pool, const IntegralEndpoint& lo,
                                         const IntegralEndpoint& hi);
EndpointBehaviour endpoint_behaviour(const HyperexpTerm& G, const IntegralEndpoint& e, ExprId n,
                                     const ExprPool& pool);
// direction > 0 for +oo, < 0 for -oo.
EndpointBehaviour infinity_behaviour(const HyperexpTerm& G, int direction, ExprId n,
                                     const ExprPool& pool);
OrderClass classify_order(const QFrac& q, ExprId n, const ExprPool& pool);
ExprId limit_value(const HyperexpTerm& G, const QFrac& v0, const QFrac& eta_a,
                   const std::vector<std::pair<QFrac, QFrac>>& factors, ExprId n,
                   const ExprPool& pool);
QFrac eval_poly_at(const QFracPoly& p, const BigRat& a);
std::optional<std::pair<std::uint64_t, QFrac>> poly_order_at(const QFracPoly& p, const BigRat& a);
std::optional<std::pair<std::int64_t, QFrac>> order_at(const QFrac2& f, const BigRat& a);
std::optional<BigRat> leading_ratio(const QFrac2& f);
std::optional<BigRat> constant_value(const QFrac& q);
ExprId boundary_term(ExprId certificate, ExprId term, const ExprPool& pool);

}  // namespace azeil

}  // namespace vortanix
