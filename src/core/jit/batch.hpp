#pragma once
// Calling a kernel on one point or on a batch, the same way for native and
// interpreted kernels. Preconditions are checked on entry and are internal
// faults: the bindings check the caller's arguments first.
#include <span>
#include <vector>

#include "core/jit/kernel.hpp"

namespace vortanix::jit {

double call_point(const CompiledKernel& k, std::span<const double> point);
// Columns: one per input, each as long as the output.
void call_batch(const CompiledKernel& k, std::span<const std::span<const double>> columns,
                std::span<double> out);
// Input-major: input j of point i at flat[j * n + i].
void call_batch_flat(const CompiledKernel& k, std::span<const double> flat, std::span<double> out,
                     std::size_t n);
// The points spread over the worker pool, one single-point call each.
void call_batch_par(const CompiledKernel& k, std::span<const std::span<const double>> columns,
                    std::span<double> out);
// to = from (equal lengths), in pieces over the worker pool. The buffer calls
// copy the whole batch in and out; on one thread those copies cap the gain of
// the parallel batch.
void copy_par(std::span<const double> from, std::span<double> to);

}  // namespace vortanix::jit
