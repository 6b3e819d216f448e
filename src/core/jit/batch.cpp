#include "core/jit/batch.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::jit {
namespace {

// Runs body(lo, hi) over [0, n) in consecutive stretches and polls the budget
// and cancellation before each one (budget::Stop ends the batch). Each stretch
// is sized from the time per point of the one before, so that it takes about
// `target` whatever one point costs: the first, of 64 points, measures; a
// stretch grows at most 16-fold and shrinks at most by half at a step. A batch
// of cheap points pays a clock read per stretch, and a kernel that takes a
// millisecond a point is still stopped within a few targets.
template <class Body>
void in_polled_stretches(std::size_t n, std::chrono::nanoseconds target, Body&& body) {
  using Clock = std::chrono::steady_clock;
  std::size_t len = 64;
  for (std::size_t lo = 0; lo < n;) {
    budget::poll();
    const std::size_t hi = lo + std::min(len, n - lo);
    const Clock::time_point start = Clock::now();
    body(lo, hi);
    const double took = static_cast<double>(
        std::max<std::int64_t>(1000, std::chrono::nanoseconds(Clock::now() - start).count()));
    const double want = static_cast<double>(hi - lo) * static_cast<double>(target.count()) / took;
    const double grown =
        std::clamp(want, static_cast<double>(len) / 2, static_cast<double>(len) * 16);
    len = static_cast<std::size_t>(std::clamp(grown, 1.0, 1e15));
    lo = hi;
  }
}

constexpr std::chrono::milliseconds kSequentialPoll{2};
// A parallel stretch ends with the workers idle until the slowest block is
// done, so its stretches are longer.
constexpr std::chrono::milliseconds kParallelPoll{10};

double call_unchecked(const CompiledKernel& k, std::span<const double> point) {
  if (const NativeCode* n = k.native())
    return n->eval(point.data(), static_cast<std::int64_t>(point.size()));
  return k.interpreter()->call(point);
}

void check_columns(const CompiledKernel& k, std::span<const std::span<const double>> columns,
                   std::size_t n) {
  if (columns.size() != k.n_inputs())
    internal_fault(fmt::format("expected {} input arrays, got {}", k.n_inputs(), columns.size()));
  for (const auto& c : columns)
    if (c.size() != n) internal_fault("all input arrays must have the same length");
}

}  // namespace

double call_point(const CompiledKernel& k, std::span<const double> point) {
  if (point.size() != k.n_inputs())
    internal_fault(fmt::format("expected {} inputs, got {}", k.n_inputs(), point.size()));
  return call_unchecked(k, point);
}

void call_batch(const CompiledKernel& k, std::span<const std::span<const double>> columns,
                std::span<double> out) {
  check_columns(k, columns, out.size());
  const std::size_t n = out.size();
  // A kernel without inputs writes its constant at every point, as the
  // parallel path does, so no stale value survives in the output.
  if (columns.empty()) {
    if (n == 0) return;
    budget::poll();
    const double v = call_unchecked(k, {});
    for (double& o : out) o = v;
    return;
  }
  // Columns already one after another in one buffer (as the Python binding
  // lays them out) are read in place.
  bool adjacent = true;
  for (std::size_t j = 1; j < columns.size() && adjacent; ++j)
    adjacent = columns[j].data() == columns[0].data() + j * n;
  if (adjacent) {
    call_batch_flat(k, {columns[0].data(), columns.size() * n}, out, n);
    return;
  }
  std::vector<double> flat;
  flat.reserve(columns.size() * n);
  for (const auto& c : columns) flat.insert(flat.end(), c.begin(), c.end());
  call_batch_flat(k, flat, out, n);
}

void call_batch_flat(const CompiledKernel& k, std::span<const double> flat, std::span<double> out,
                     std::size_t n) {
  if (flat.size() != n * k.n_inputs())
    internal_fault(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", flat.size(),
                               k.n_inputs(), n));
  if (out.size() < n) internal_fault("output shorter than the point count");
  if (n == 0) return;
  if (const NativeCode* nc = k.native()) {
    in_polled_stretches(n, kSequentialPoll, [&](std::size_t lo, std::size_t hi) {
      nc->bulk(flat.data() + lo, static_cast<std::int64_t>(n), out.data() + lo,
               static_cast<std::int64_t>(hi - lo));
    });
    return;
  }
  const InterpreterKernel& ik = *k.interpreter();
  in_polled_stretches(n, kSequentialPoll, [&](std::size_t lo, std::size_t hi) {
    ik.call_many(flat.data() + lo, n, out.data() + lo, hi - lo);
  });
}

void call_batch_par(const CompiledKernel& k, std::span<const std::span<const double>> columns,
                    std::span<double> out) {
  check_columns(k, columns, out.size());
  const std::size_t m = columns.size();
  const std::size_t n = out.size();
  bool adjacent = m > 0;
  for (std::size_t j = 1; j < m && adjacent; ++j)
    adjacent = columns[j].data() == columns[0].data() + j * n;
  if (const NativeCode* nc = k.native(); nc != nullptr && adjacent) {
    // Native code over adjacent columns runs each block as one counted loop.
    const double* base = columns[0].data();
    in_polled_stretches(n, kParallelPoll, [&](std::size_t lo, std::size_t hi) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(lo, hi, 256),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          nc->bulk(base + r.begin(), static_cast<std::int64_t>(n),
                                   out.data() + r.begin(), static_cast<std::int64_t>(r.size()));
                        });
    });
    return;
  }
  if (const InterpreterKernel* ik = k.interpreter(); ik != nullptr && adjacent) {
    const double* base = columns[0].data();
    in_polled_stretches(n, kParallelPoll, [&](std::size_t lo, std::size_t hi) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(lo, hi, 256),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          ik->call_many(base + r.begin(), n, out.data() + r.begin(), r.size());
                        });
    });
    return;
  }
  // Blocks rather than single points: one scratch point per block keeps the
  // per-point cost at one call. The budget is polled on this thread between
  // stretches; the workers never read it.
  in_polled_stretches(out.size(), kParallelPoll, [&](std::size_t lo, std::size_t hi) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(lo, hi, 256),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        std::vector<double> point(m);
                        for (std::size_t i = r.begin(); i != r.end(); ++i) {
                          for (std::size_t j = 0; j < m; ++j) point[j] = columns[j][i];
                          out[i] = call_point(k, point);
                        }
                      });
  });
}

void copy_par(std::span<const double> from, std::span<double> to) {
  if (from.size() != to.size()) internal_fault("copy between spans of different lengths");
  // 32K doubles (256 KiB) a piece: large enough that a piece costs far more
  // than handing it out, small enough to spread a few megabytes over 8 threads.
  constexpr std::size_t kPiece = 32 * 1024;
  const std::size_t pieces = (from.size() + kPiece - 1) / kPiece;
  if (pieces <= 1) {
    std::copy(from.begin(), from.end(), to.begin());
    return;
  }
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t p) {
    const std::size_t lo = p * kPiece, hi = std::min(from.size(), lo + kPiece);
    std::copy(from.begin() + lo, from.begin() + hi, to.begin() + lo);
  });
}

}  // namespace vortanix::jit
