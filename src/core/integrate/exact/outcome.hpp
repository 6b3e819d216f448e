#pragma once
// What one method of integration makes of its problem: an answer, a decline
// (with the reason, when it has one worth reporting: another method may
// still answer), or a verdict with its proof (the call ends with it). A
// budget or cancellation stop is none of these: it is thrown as
// budget::Stop and caught at the engine's entry, a refusal that leaves steps
// (a size over its cap) too, unless a method that declines on it catches it
// where it declines (budget::catch_refusal).
//
// Read like std::optional and std::expected: an outcome is true when it
// holds an answer, * and -> reach the answer and error() the reason of a
// decline; an answer converts to its outcome, std::unexpected(why) makes a
// decline for the reason why and std::nullopt one without a reason (unless
// the answer type itself takes std::nullopt). `v` is the variant, for a
// caller that visits the three cases.
#include <cstddef>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/integrate/exact/integrate_error.hpp"

namespace vortanix::integrate {

// The reason type of a method that declines without saying why.
struct NoReason {
  friend bool operator==(NoReason, NoReason) = default;
};

// The reason of a decline is the integration error or none (NoReason); the
// proof of a verdict is always the integration error. A solver with its own
// reasons keeps them inside its file and converts them where it returns.
template <class T, class Reason = IntegrateError>
class Outcome {
  static_assert(std::is_same_v<Reason, IntegrateError> || std::is_same_v<Reason, NoReason>,
                "an outcome's reason is the integration error or NoReason");

 public:
  using Proof = IntegrateError;
  // A reason type without state is its own absence; any other may be
  // missing from a decline.
  using Declined = std::conditional_t<std::is_empty_v<Reason>, Reason, std::optional<Reason>>;

  template <class V = T>
  static Outcome answer(V&& value) {
    return Outcome(std::in_place_index<0>, std::forward<V>(value));
  }
  static Outcome decline() { return Outcome(std::in_place_index<1>, Declined{}); }
  template <class R = Reason>
  static Outcome decline(R&& why) {
    return Outcome(std::in_place_index<1>, std::forward<R>(why));
  }
  template <class P = Proof>
  static Outcome verdict(P&& proof) {
    return Outcome(std::in_place_index<2>, std::forward<P>(proof));
  }

  // An answer.
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Outcome> && std::is_constructible_v<T, U>)
  explicit(!std::is_convertible_v<U, T>)
      Outcome(U&& value)  // NOLINT(bugprone-forwarding-reference-overload)
      : v(std::in_place_index<0>, std::forward<U>(value)) {}
  // A decline for the given reason.
  template <class E>
    requires std::is_constructible_v<Reason, const E&>
  Outcome(const std::unexpected<E>& why)  // NOLINT(google-explicit-constructor)
      : v(std::in_place_index<1>, Reason(why.error())) {}
  template <class E>
    requires std::is_constructible_v<Reason, E>
  Outcome(std::unexpected<E>&& why)  // NOLINT(google-explicit-constructor)
      : v(std::in_place_index<1>, Reason(std::move(why).error())) {}
  // A decline without a reason.
  Outcome(std::nullopt_t)  // NOLINT(google-explicit-constructor)
    requires(!std::is_constructible_v<T, std::nullopt_t>)
      : v(std::in_place_index<1>, Declined{}) {}

  bool answered() const { return v.index() == 0; }
  bool declined() const { return v.index() == 1; }
  bool decided() const { return v.index() == 2; }
  bool has_value() const { return answered(); }
  explicit operator bool() const { return answered(); }

  T& value() { return std::get<0>(v); }
  const T& value() const { return std::get<0>(v); }
  T& operator*() & { return std::get<0>(v); }
  const T& operator*() const& { return std::get<0>(v); }
  T&& operator*() && { return std::get<0>(std::move(v)); }
  T* operator->() { return &std::get<0>(v); }
  const T* operator->() const { return &std::get<0>(v); }

  // The reason of a decline that gives one; nullptr otherwise.
  const Reason* reason() const { return reason_in(std::get_if<1>(&v)); }
  Reason* reason() { return const_cast<Reason*>(reason_in(std::get_if<1>(&v))); }
  // The reason of a decline that gives one (std::bad_variant_access or
  // std::bad_optional_access otherwise).
  const Reason& error() const {
    if constexpr (std::is_empty_v<Reason>)
      return std::get<1>(v);
    else
      return std::get<1>(v).value();
  }
  const Proof& proof() const { return std::get<2>(v); }
  Proof& proof() { return std::get<2>(v); }

  friend bool operator==(const Outcome&, const Outcome&) = default;

  std::variant<T, Declined, Proof> v;

 private:
  static const Reason* reason_in(const Declined* d) {
    if constexpr (std::is_empty_v<Reason>)
      return d;
    else
      return d != nullptr && d->has_value() ? &**d : nullptr;
  }
  // Each alternative is built in place from its one argument, without a
  // temporary to move from.
  template <std::size_t I, class A>
  Outcome(std::in_place_index_t<I> at, A&& a) : v(at, std::forward<A>(a)) {}
};

// A failure as a method's outcome: a not-implemented failure a decline with
// it as the reason, any other failure a verdict (a budget stop never comes
// as a failure: it goes on as budget::Stop).
template <class T>
Outcome<T> failed(IntegrateError&& e) {
  if (e.is<integrate_error::NotImplemented>()) return Outcome<T>::decline(std::move(e));
  return Outcome<T>::verdict(std::move(e));
}

// What a step without a value (VX_TRY) hands to the enclosing function: an
// absent optional is std::nullopt, an expected's error std::unexpected of it
// (which an Outcome takes as a decline for that reason).
template <class T>
std::nullopt_t passed_on(std::optional<T>&&) {
  return std::nullopt;
}
template <class T, class E>
std::unexpected<E> passed_on(std::expected<T, E>&& r) {
  return std::unexpected(std::move(r).error());
}

}  // namespace vortanix::integrate

// Binds `var` to the value of `expr` (an optional or an expected), or returns
// from the enclosing function what its absence means there (passed_on).
#define VX_TRY(var, expr)                                                     \
  auto var##_r = (expr);                                                      \
  if (!var##_r) return ::vortanix::integrate::passed_on(std::move(var##_r)); \
  auto var = std::move(*var##_r)

namespace vortanix::integrate {

}  // namespace vortanix::integrate
