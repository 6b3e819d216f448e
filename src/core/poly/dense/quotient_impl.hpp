#pragma once
// The bodies of QuotientField<F>: include only where one is instantiated.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"

namespace vortanix::dense {

template <class F>
auto QuotientField<F>::one() const -> Elem {
  return reduce(Elem{{field_.one()}});
}
template <class F>
bool QuotientField<F>::is_zero(const Elem& a) const {
  return alg::degree(field_, a) < 0;
}
template <class F>
auto QuotientField<F>::reduce(const Elem& a) const -> Elem {
  return std::move(alg::divrem(field_, a, minpoly_)->second);
}
template <class F>
auto QuotientField<F>::add(const Elem& a, const Elem& b) const -> Elem {
  return reduce(alg::add(field_, a, b));
}
template <class F>
auto QuotientField<F>::sub(const Elem& a, const Elem& b) const -> Elem {
  return reduce(alg::sub(field_, a, b));
}
template <class F>
auto QuotientField<F>::neg(const Elem& a) const -> Elem {
  return reduce(alg::neg(field_, a));
}
template <class F>
auto QuotientField<F>::mul(const Elem& a, const Elem& b) const -> Elem {
  return reduce(alg::mul(field_, a, b));
}
template <class F>
auto QuotientField<F>::inv(const Elem& a) const -> std::optional<Elem> {
  if (is_zero(a)) return std::nullopt;
  return alg::inverse_mod(field_, a, minpoly_);
}
template <class F>
auto QuotientField<F>::from_int(std::int64_t k) const -> Elem {
  return reduce(alg::trim(field_, Elem{{field_.from_int(k)}}));
}
template <class F>
auto QuotientField<F>::pow(const Elem& a, std::int64_t e) const -> std::optional<Elem> {
  if (e == 0) return one();
  Elem base = reduce(a);
  // |e| without negating INT64_MIN.
  std::uint64_t mag =
      e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(e) : static_cast<std::uint64_t>(e);
  if (e < 0) {
    auto i = inv(base);
    if (!i) return std::nullopt;
    base = std::move(*i);
  }
  Elem acc = one();
  while (true) {
    if (mag & 1) {
      budget::poll();
      acc = mul(acc, base);
    }
    mag >>= 1;
    if (mag == 0) break;
    budget::poll();
    base = mul(base, base);
  }
  return acc;
}

}  // namespace vortanix::dense
