#pragma once
// What one method of integration makes of its problem: an answer, a decline
// (with the reason, when it has one worth reporting: another method may
// still answer), or a verdict with its proof (the call ends with it). A
// budget or cancellation stop is none of these: it is thrown as
// budget::Stop and caught at the engine's entry, so that no method can take
// it for a decline.
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "core/integrate/exact/integrate_error.hpp"

namespace vortanix::integrate {

template <class T, class Reason = IntegrateError, class Proof = IntegrateError>
class Outcome {
 public:
  template <class V = T>
  static Outcome answer(V&& value) {
    return Outcome(std::in_place_index<0>, std::forward<V>(value));
  }
  static Outcome decline() { return Outcome(std::in_place_index<1>, std::nullopt); }
  template <class R = Reason>
  static Outcome decline(R&& why) {
    return Outcome(std::in_place_index<1>, std::forward<R>(why));
  }
  template <class P = Proof>
  static Outcome verdict(P&& proof) {
    return Outcome(std::in_place_index<2>, std::forward<P>(proof));
  }

  bool answered() const { return v_.index() == 0; }
  bool declined() const { return v_.index() == 1; }
  bool decided() const { return v_.index() == 2; }

  T& value() { return std::get<Answer>(v_).value; }
  const T& value() const { return std::get<Answer>(v_).value; }
  // The reason of a decline that gives one; nullptr otherwise.
  const Reason* reason() const {
    auto* d = std::get_if<Decline>(&v_);
    return d != nullptr && d->why ? &*d->why : nullptr;
  }
  Reason* reason() {
    auto* d = std::get_if<Decline>(&v_);
    return d != nullptr && d->why ? &*d->why : nullptr;
  }
  const Proof& proof() const { return std::get<Verdict>(v_).proof; }
  Proof& proof() { return std::get<Verdict>(v_).proof; }

 private:
  struct Answer {
    T value;
  };
  struct Decline {
    std::optional<Reason> why;
  };
  struct Verdict {
    Proof proof;
  };
  // Each alternative is built in place from its one member, without a
  // temporary to move from.
  template <std::size_t I, class A>
  Outcome(std::in_place_index_t<I> at, A&& a) : v_(at, std::forward<A>(a)) {}

  std::variant<Answer, Decline, Verdict> v_;
};

// A failure as a method's outcome: a budget stop thrown on as budget::Stop,
// a not-implemented failure a decline with it as the reason, any other
// failure a verdict.
template <class T>
Outcome<T> failed(IntegrateError&& e) {
  integrate_error::rethrow_stop(e);
  if (e.is<integrate_error::NotImplemented>()) return Outcome<T>::decline(std::move(e));
  return Outcome<T>::verdict(std::move(e));
}

}  // namespace vortanix::integrate
