#pragma once
// Taylor-model rules of the exponential-integral family: Ei, li, Si, Ci, Shi
// and Chi. All share one power series about 0, composed with the whole
// argument model; Ei, Ci and Chi add Euler's constant and a logarithm.
#include <cstdint>
#include <expected>

#include "core/validated/taylor_model.hpp"

namespace vortanix {

// Which series Σ s_k·u^k/(k·k!) to run; the values are fixed (0 to 4).
enum class ExpIntKind : std::uint8_t { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };

namespace taylor {

// The series part of the kind's function over the whole argument model,
// expanded about 0, with its tail bounded from the argument's magnitude.
std::expected<TaylorModel, EnclosureError> ei_rule(const TaylorModel& u, ExpIntKind kind);
// γ + log u + the Chi series; refuses an argument that may reach 0 or below.
std::expected<TaylorModel, EnclosureError> chi_rule(const TaylorModel& u);
std::expected<TaylorModel, EnclosureError> shi_rule(const TaylorModel& u);

// The complete functions as the expression builder calls them.
std::expected<TaylorModel, EnclosureError> ei_function_rule(const TaylorModel& u);
std::expected<TaylorModel, EnclosureError> ci_function_rule(const TaylorModel& u);
std::expected<TaylorModel, EnclosureError> li_function_rule(const TaylorModel& u);
std::expected<TaylorModel, EnclosureError> si_function_rule(const TaylorModel& u);

}  // namespace taylor
}  // namespace vortanix
