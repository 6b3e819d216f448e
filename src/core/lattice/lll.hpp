#pragma once
// LLL reduction of integer lattice bases, exact in every decision: the Lovász
// factor is an exact rational and every Gram–Schmidt quantity compared is exact.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/lattice/lattice_error.hpp"

namespace vortanix::lll {

using Rows = std::vector<std::vector<BigInt>>;

// Largest basis handed to the reduction: rows, ambient dimension, and bits of
// one entry. Larger inputs end with the swap-limit error (an oversized basis).
inline constexpr std::size_t kMaxRows = 1024;
inline constexpr std::size_t kMaxCols = 4096;
inline constexpr std::uint64_t kMaxEntryBits = 1u << 16;
inline constexpr std::uint64_t kMaxIterations = 2'000'000;
inline constexpr std::uint64_t kMaxReductionSteps = 100'000;

struct GramSchmidtData {
  std::vector<std::vector<BigRat>> mu;     // n × n; set only below the diagonal where B_j ≠ 0
  std::vector<std::vector<BigRat>> bstar;  // b*_i
  std::vector<BigRat> norms;               // B_i = ⟨b*_i, b*_i⟩
};

// Rows reduced for δ (1/4 < δ < 1), in their final order. Rows are checked
// (non-empty, equally long) before δ, δ before any arithmetic.
std::expected<Rows, LllError> reduce(const Rows& rows, BigRat delta);
// reduce with δ = 3/4.
std::expected<Rows, LllError> reduce_default(const Rows& rows);
// The floating-point pass of reduce alone, for δ about 3/4: fast, polled,
// the same lattice, but not proved reduced (nor reduced at all where the
// floating point gave up, as it does on dependent rows). Errors as reduce's
// but for δ.
std::expected<Rows, LllError> reduce_floating(const Rows& rows);

std::expected<void, LllError> check_delta(const BigRat& delta);
// Exact Gram–Schmidt data of equally long rows (at least one).
GramSchmidtData gram_schmidt(const Rows& rows);
bool lovasz_holds(const GramSchmidtData& data, const BigRat& delta, std::size_t k);
// Nothing when `rows` is LLL-reduced for δ, else the first property broken:
// "shape", "delta", "size" or "lovasz".
std::optional<std::string_view> is_reduced(const Rows& rows, const BigRat& delta);

}  // namespace vortanix::lll
