// Time to a verdict on curves of genus 1 and 2, below the dispatcher: the
// ℚ-basis criterion on ∫ dx/((x − x₀)·√(x⁵ + c)) (residues ±1/y₀ over
// Q(√P(x₀)), the torsion search behind it), and the genus-1 route on
// integrands built from functions with torsion divisors. Each figure is the
// best of several runs, in microseconds.
//
//   algverdict_bench [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/integrate/algebraic/radicals/radical_field.hpp"
#include "core/integrate/algebraic/verdict/genus1_log.hpp"
#include "core/integrate/algebraic/verdict/genus_zero.hpp"
#include "core/parse/parse.hpp"

using namespace vortanix;
using Clock = std::chrono::steady_clock;

namespace {

BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

// Keeps the shortest of the runs, since outside load can only lengthen a run. With repeats at zero
// or below, f never runs and the result stays infinite.
template <class F>
double best_us(int repeats, F&& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return best;
}

// An empty verdict means the route gave no answer at all, which is kept apart from "undecided",
// where it answered with an outcome other than 0 or 1.
const char* outcome(const genus_zero::RouteVerdict& v) {
  if (!v) return "declined";
  switch (v->outcome) {
    case 0:
      return "torsion";
    case 1:
      return "non-torsion";
    default:
      return "undecided";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns a non-numeric argument into 0; then nothing is run and the rows show "declined"
  // with an infinite time.
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  std::printf("%-34s %-12s %10s\n", "genus 2: 1/((x - x0)*sqrt(x^5 + c))", "verdict", "best µs");
  for (long c : {11L, 7L, -3L, 2L, 13L, 17L, -5L, 19L, 23L, -7L})
    for (long x0 : {1L, 2L}) {
      // Coefficients are stored from the constant term upwards, so slots 0 and 5 give x^5 + c.
      QList p(6);
      p[0] = q(c);
      p[5] = q(1);
      const BigRat v = dense::eval(p, q(x0));
      // At a root of P the residue 1/y₀ does not exist, and the division by v below would fail.
      if (v.is_zero()) continue;
      // The pole is given by the polynomial x − x0 and the residues ±1/y₀ by their common square
      // 1/P(x0). For c = -3, x0 = 2, v is 32 − 3 = 29 and the square is 1/29.
      const genus_zero::ResidueComponent comp{{q(-x0), q(1)}, {}, {q(1) / v}, 1};
      genus_zero::RouteVerdict verdict;
      const double us =
          best_us(repeats, [&] { verdict = genus_zero::rational_abscissa_verdict(p, {}, {comp}); });
      std::printf("c = %-4ld x0 = %-20ld %-12s %10.1f\n", c, x0, outcome(verdict), us);
    }

  // `curve` is only a printed label; the computation uses `p`, constant term first, so the two
  // must be kept in step.
  struct G1 {
    const char* curve;
    QList p;
    const char* f;
    long k;
  };
  const std::vector<G1> g1 = {
      {"x^3+1", {q(1), q(0), q(0), q(1)}, "sqrt(x^3+1) - 1", 3},
      {"x^3+1", {q(1), q(0), q(0), q(1)}, "sqrt(x^3+1) - 2*x + 1", 4},
      {"x^4-1", {q(-1), q(0), q(0), q(0), q(1)}, "(x+1)/(x-1)", 1},
      {"x^4+3",
       {q(3), q(0), q(0), q(0), q(1)},
       "(sqrt(x^4+3) - x^2 - 1)/(sqrt(x^4+3) - x^2 + 2)",
       2},
  };
  std::printf("\n%-60s %-10s %10s\n", "genus 1: (1/k)·d/dx log f", "answer", "best µs");
  for (const G1& c : g1) {
    ExprPool pool;
    parse::NameTable names;
    const ExprId x = pool.symbol("x", Domain::Complex);
    names["x"] = x;
    auto k = AlgField::radical(2, c.p);
    auto fexpr = parse::parse(c.f, pool, names);
    if (!k || !fexpr) return 1;
    const exp_case::RadicalContext ctx{2, c.p, *k, x, pool};
    auto fe = exp_case::expr_to_algfield(*fexpr, ctx);
    if (!fe) return 1;
    // The integrand is made from its own answer: f'/f here, then divided by k, so (1/k)·log f is
    // an antiderivative. With k = 3 the integrand is f'/(3f).
    AlgElem w = k->mul(k->derivative(*fe), *k->inverse(*fe));
    w = k->mul(w, k->embed(RatFn::make({q(1, c.k)}, {q(1)})));
    std::optional<ExprId> answer;
    // The repeats share one pool, and only the last answer is kept. "yes" below means that some
    // answer was returned; it is not compared with f.
    const double us = best_us(repeats, [&] { answer = genus1_log::integrate(c.p, w, x, pool); });
    std::printf("%-8s %-51s %-10s %10.1f\n", c.curve, c.f, answer ? "yes" : "declined", us);
  }
  return 0;
}
