#pragma once
// Why the numeric gate refused a candidate, and the verification levels it
// reports. A refusal travels inside the gate's verdict, never as a failure.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vortanix::gate {

// Ordered: a stronger level satisfies every weaker requirement.
enum class VerificationLevel : std::uint8_t { Sampled = 0, Enclosure = 1, Symbolic = 2 };

// "Sampled", "Enclosure", "Symbolic".
std::string_view level_name(VerificationLevel level);

namespace gate_error {
struct NotDifferentiable {
  friend bool operator==(const NotDifferentiable&, const NotDifferentiable&) = default;
};
struct TooFewSamples {
  std::uint64_t passed = 0;
  std::uint64_t required = 0;
  friend bool operator==(const TooFewSamples&, const TooFewSamples&) = default;
};
struct NoEnclosure {
  std::string last_failure;
  friend bool operator==(const NoEnclosure&, const NoEnclosure&) = default;
};
struct LevelNotReached {
  VerificationLevel reached = VerificationLevel::Sampled;
  VerificationLevel required = VerificationLevel::Sampled;
  friend bool operator==(const LevelNotReached&, const LevelNotReached&) = default;
};
}  // namespace gate_error

class GateError {
 public:
  using Variant = std::variant<gate_error::NotDifferentiable, gate_error::TooFewSamples,
                               gate_error::NoEnclosure, gate_error::LevelNotReached>;
  template <class A>
  requires std::constructible_from<Variant, A&&> GateError(A&& a)
      : v_(std::forward<A>(a)) {}  // NOLINT: implicit from an alternative
  const Variant& variant() const { return v_; }
  template <class A>
  const A* get_if() const {
    return std::get_if<A>(&v_);
  }
  std::string message() const;
  friend bool operator==(const GateError&, const GateError&) = default;

 private:
  Variant v_;
};

}  // namespace vortanix::gate
