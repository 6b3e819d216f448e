#pragma once
// What the files of the modular Gröbner routes share: the polling of helper
// threads, the oneTBB sharing of work, the spare run of a route, the modular
// Buchberger run and the lift of its bases to the rationals. For
// modular*.cpp only.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/poly/groebner/mod_poly.hpp"

namespace vortanix::groebner::packed::detail {

using Mono = std::vector<std::uint32_t>;

// --- helper threads (modular_threads.cpp)

// A helper thread of a batch of primes stops when the batch is abandoned
// (by throwing Aborted from poll); the calling thread polls its own budget.
struct Aborted {};
void poll();

// A proof over the rationals longer than this goes on over the cores' share
// of the route; also the default time before a route offers its
// generation-order run to the pool as a spare run.
constexpr auto kProofAloneFor = std::chrono::microseconds(300);

// Counts a running modular route for as long as it lives.
struct RouteCount {
  RouteCount();
  ~RouteCount();
  RouteCount(const RouteCount&) = delete;
  RouteCount& operator=(const RouteCount&) = delete;
};
// Whether every running route could use `threads` threads at once.
bool threads_fit(std::size_t threads);
// The cores' share of one running route: the threads a proof may spread over.
std::size_t thread_share();

// Runs body(i) for every i below `count`, 0 on this thread and the others on
// the oneTBB pool; see modular_threads.cpp.
void share_out(std::size_t count, const std::function<void(std::size_t)>& body,
               std::atomic<bool>& abort);

// A piece of work that a route may hand to a pool thread while it goes on
// with its own, and does itself if no pool thread has started it by the
// time the route needs it. Only with_spare_run makes one.
class SpareRun {
 public:
  struct Impl;
  explicit SpareRun(Impl& impl) : impl_(impl) {}
  // Offers the work to the oneTBB pool (once; later calls do nothing).
  void offer();
  // Has the work done: here, unless a pool thread has started it; then waits
  // for that run, polling this thread's budget (which the pool thread cannot
  // see), and rethrows its error.
  void finish();

 private:
  Impl& impl_;
};
// Runs route(spare), `spare` a SpareRun of `work`, and settles it on every
// way out (a return or an exception): a pool run of the work is stopped and
// waited for, and the pool task is drained, so that none outlives the call.
// The work must stop when the poll of its thread throws Aborted.
void with_spare_run(const std::function<void()>& work, const std::function<void(SpareRun&)>& route);

// --- the modular run (modular_run.cpp)

// The reduced basis over the rationals of the ideal a modular run works in,
// once known (published by the thread that proves it, read by a run on a
// helper thread).
using Goal = std::atomic<const std::vector<Poly>*>;

// One modular Buchberger run, step for step the rational one: the elements
// of its reduced basis in the order the run appends them (tails not
// reduced); none when the prime cannot follow the rational run.
std::optional<std::vector<ModPoly>> run_mod(const std::vector<Poly>& inputs, const Ring& r,
                                            std::uint64_t p, const Goal* goal = nullptr);

// --- the lift (modular_lift.cpp)

bool same_shape(const std::vector<ModPoly>& a, const std::vector<ModPoly>& b);

// Residues lifted so far and their modulus. While the modulus is one prime
// the residues are the shape's own coefficients; the first combination
// makes them BigInts (one per coefficient).
struct Lift {
  std::vector<ModPoly> shape;
  std::vector<std::vector<BigInt>> residues;  // empty while one prime
  BigInt modulus;
  std::uint64_t prime = 0;  // the one prime
};
Lift start_lift(std::vector<ModPoly> basis, std::uint64_t p);
void combine(Lift& lift, const std::vector<ModPoly>& next, std::uint64_t p);
// The fractions of every coefficient; none when one has none.
std::optional<std::vector<Poly>> reconstruct_all(const Lift& lift);
// Whether `lifted` reduces to `basis` modulo p.
bool agrees_mod(const std::vector<Poly>& lifted, const std::vector<ModPoly>& basis,
                std::uint64_t p);
// Whether every fraction of the basis lies far below the reconstruction
// bound of the modulus.
bool far_below_bound(const std::vector<Poly>& basis, const BigInt& modulus);
std::optional<BigRat> reconstruct(const BigInt& a, const BigInt& m);

// --- the proof (modular_proof.cpp)

bool inputs_reduce_to_zero(const std::vector<Poly>& inputs, const SPairCheck& check);
// Whether `basis` is a Gröbner basis over the rationals (Buchberger's
// criterion on the pairs the criteria keep).
bool is_groebner(const std::vector<Poly>& basis, const Ring& r, const SPairCheck& check);

}  // namespace vortanix::groebner::packed::detail
