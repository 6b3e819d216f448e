// The ball kernels by function name.
#include <array>
#include <utility>

#include "core/validated/ball.hpp"

namespace vortanix::ball {
namespace {

using Kernel = std::optional<ArbBall> (*)(const ArbBall&);

// Fixes the order so that the two-argument bessel_j fits the one-argument Kernel pointer.
std::optional<ArbBall> bessel_j0(const ArbBall& x) { return bessel_j(x, 0); }
std::optional<ArbBall> bessel_j1(const ArbBall& x) { return bessel_j(x, 1); }

struct Row {
  std::string_view name;
  Kernel kernel;
};

// Row order is shared: index i means the same function here, in kNames and in heads(). Both
// lookups take the first match and compare case, so "Si" and "si" differ.
constexpr std::array kRows{
    Row{"sin", sin},
    Row{"cos", cos},
    Row{"exp", exp},
    Row{"log", log},
    Row{"sqrt", sqrt},
    Row{"tan", tan},
    Row{"sinh", sinh},
    Row{"cosh", cosh},
    Row{"tanh", tanh},
    Row{"asin", asin},
    Row{"acos", acos},
    Row{"atan", atan},
    Row{"asinh", asinh},
    Row{"acosh", acosh},
    Row{"atanh", atanh},
    Row{"erf", erf},
    Row{"erfc", erfc},
    Row{"abs", abs},
    Row{"floor", floor},
    Row{"ceil", ceil},
    Row{"gamma", gamma},
    Row{"lambert_w", lambert_w},
    Row{"digamma", digamma},
    Row{"bessel_j0", bessel_j0},
    Row{"bessel_j1", bessel_j1},
    Row{"trigamma", trigamma},
    Row{"Ei", ei},
    Row{"li", li},
    Row{"Si", si},
    Row{"Ci", ci},
    Row{"Shi", shi},
    Row{"Chi", chi},
    Row{"fresnels", fresnel_s},
    Row{"fresnelc", fresnel_c},
    Row{"dilog", dilog},
};

constexpr auto kNames = [] {
  std::array<std::string_view, kRows.size()> names{};
  for (std::size_t i = 0; i < kRows.size(); ++i) names[i] = kRows[i].name;
  return names;
}();

// Interned heads, made once; a lookup compares 32-bit ids.
const std::array<FunctionId, kRows.size()>& heads() {
  // Built on the first call, not during static initialization; the language makes that first call
  // thread-safe.
  static const auto ids = [] {
    std::array<FunctionId, kRows.size()> out{};
    for (std::size_t i = 0; i < kRows.size(); ++i) out[i] = FunctionId(kRows[i].name);
    return out;
  }();
  return ids;
}

// Null for a head outside the table; callers test for it before calling.
Kernel find(FunctionId head) {
  const auto& ids = heads();
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == head) return kRows[i].kernel;
  return nullptr;
}

}  // namespace

// An empty result has three causes: an argument count other than one, an unknown head, or a kernel
// that declines, as ei does for a ball containing 0.
std::optional<ArbBall> eval_function(FunctionId head, std::span<const ArbBall> args) {
  if (args.size() != 1) return std::nullopt;
  const Kernel k = find(head);
  if (k == nullptr) return std::nullopt;
  return k(args[0]);
}

// Compares the text itself, so an unknown name is never turned into a FunctionId.
std::optional<ArbBall> eval_function(std::string_view name, std::span<const ArbBall> args) {
  for (const Row& r : kRows)
    if (r.name == name) return args.size() == 1 ? r.kernel(args[0]) : std::nullopt;
  return std::nullopt;
}

// True promises only a table row; eval_function may still return nothing for a given ball.
bool has_kernel(FunctionId head) { return find(head) != nullptr; }

// The span views static storage, so it stays valid after the call.
std::span<const std::string_view> kernel_names() { return kNames; }

}  // namespace vortanix::ball
