// Timings of the numeric gate and of the routes built on it, per call:
// the sampled gate, the gate with enclosures on boxes, the first-kind and
// higher-kind elliptic outputs and the rationalizing substitution.
//   cmake -DVORTANIX_BUILD_BENCH=ON ... && build/dev/bench/alggate_bench
#include <chrono>
#include <cstdio>
#include <functional>

#include "core/integrate/algebraic/elliptic/output.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/integrate/algebraic/radicals/substitution/substitution.hpp"
#include "core/integrate/engine.hpp"
#include "core/parse/parse.hpp"
#include "core/simplify/simplify.hpp"

using namespace vortanix;

namespace {

double per_call_us(int reps, const std::function<void()>& f) {
  f();  // first call outside the timing: registries and caches
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) f();
  const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
  return d.count() / reps;
}

}  // namespace

int main() {
  ExprPool pool;
  parse::NameTable names;
  const ExprId x = pool.symbol("x", Domain::Real);
  names["x"] = x;
  auto p = [&](const char* s) {
    return simplify::simplify(*parse::parse(s, pool, names), pool).value;
  };

  // A residual of -1e-15 cos(x): no proof, so samples and enclosures do the work.
  const ExprId F = p("x*log(x) - x");
  const ExprId f = pool.add(
      {p("log(x)"), pool.mul({pool.rational_big(BigInt(1), BigInt(10).pow(15)), p("cos(x)")})});
  gate::Domain d;
  for (int i = 1; i <= 16; ++i) d.samples.push_back(0.25 * i);
  d.boxes = {{0.5, 1.5}, {1.5, 3.5}};
  gate::GateConfig sampled;
  sampled.symbolic = false;
  gate::GateConfig boxed = sampled;
  boxed.interval_mode = gate::IntervalMode::Required;
  std::printf("gate, samples only        %10.1f us\n", per_call_us(200, [&] {
                gate::check(F, {{}, f}, x, d, sampled, pool);
              }));
  std::printf("gate, enclosures on boxes %10.1f us (%s)\n",
              per_call_us(20,
                          [&] {
                            gate::check(F, {{}, f}, x, d, boxed, pool);
                          }),
              gate::verdict_text(gate::check(F, {{}, f}, x, d, boxed, pool)).c_str());

  const ExprId P = p("x^3 - x"), zero = pool.integer(0);
  const ExprId B1 = p("1/(x^3 - x)"), Bx = p("x/(x^3 - x)");
  std::printf("elliptic first kind       %10.1f us\n", per_call_us(20, [&] {
                elliptic_output::firstkind_output_default(zero, B1, P, x, pool);
              }));
  std::printf("elliptic higher kind      %10.1f us\n", per_call_us(5, [&] {
                elliptic_output::higherkind_output_default(zero, Bx, P, x, pool);
              }));
  const ExprId cube = pool.pow(p("exp(x)"), pool.rational(1, 3));
  {  // the gate's share of the substitution, without boxes
    const ExprId F3 = pool.mul({pool.integer(3), cube});
    gate::Domain g;
    g.samples = subst::sampling_grid();
    std::printf("  gate alone on 3 exp^(1/3) %10.1f us (%s)\n",
                per_call_us(20,
                            [&] {
                              gate::check(F3, {{}, cube}, x, g, subst::gate_settings(), pool);
                            }),
                gate::verdict_text(gate::check(F3, {{}, cube}, x, g, subst::gate_settings(), pool))
                    .c_str());
  }
  const engine::Driver driver;
  std::printf("rationalizing, exp^(1/3)  %10.1f us\n",
              per_call_us(20, [&] { subst::rationalizing_substitution(driver, cube, x, pool); }));
  const ExprId sq = p("sqrt(sin(x)^2)*cos(x)");
  std::printf("generator, sqrt(sin^2)cos %10.1f us\n",
              per_call_us(5, [&] { subst::generator_substitution(driver, sq, x, pool); }));
  return 0;
}
