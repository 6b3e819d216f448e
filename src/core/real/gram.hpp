#pragma once
// The full positive semidefinite Gram search: an exact affine family of Gram
// matrices, a floating search that only proposes members, rounding to
// rationals, facial reduction and symmetry reduction. Whatever it returns has
// been rebuilt exactly and re-expanded against the target.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/real/linalg.hpp"
#include "core/real/sdp.hpp"
#include "core/real/sos.hpp"

namespace vortanix::sos {

struct GramFamily {
  linalg::RatMatrix g0;
  std::vector<linalg::RatMatrix> directions;
};

struct GramContext {
  std::size_t n = 0;
  std::vector<Exponents> basis;
  RatPoly target;
  GramFamily family;
};

struct FamilySearchResult {
  std::optional<std::vector<WeightedSquare>> squares;
  std::vector<sdp::Matrix> candidates;  // best score first; empty when nothing floating ran
};

// Families with more directions are refused by the floating search.
inline constexpr std::size_t kMaxFamilyDirections = 200;
// Past this basis size the exact family is not built at all.
inline constexpr std::size_t kMaxFloatingBasis = 40;

std::optional<std::vector<WeightedSquare>> gram_psd_search(const RatPoly& p, std::uint32_t d);
FamilySearchResult gram_family_search(const GramContext& ctx);
std::optional<std::vector<WeightedSquare>> gram_to_squares(const GramContext& ctx,
                                                           std::span<const BigRat> t);
std::optional<std::vector<WeightedSquare>> facial_reduction(const GramContext& ctx,
                                                            std::span<const sdp::Matrix> cands);
std::optional<BigRat> rationalize_f64(double x, std::int64_t max_den);
sdp::Vector projection_continuation(const sdp::SdpProblem& p, sdp::Vector y);

std::vector<BigRat> pack_upper(const linalg::RatMatrix& m);
linalg::RatMatrix unpack_symmetric(std::size_t m, std::span<const BigRat> v);
std::pair<Exponents, int> signed_permute_monomial(const Exponents& a,
                                                  std::span<const std::size_t> perm,
                                                  std::span<const std::int8_t> signs);
// Per element, per basis index: (image index, sign).
using BasisAction = std::vector<std::pair<std::size_t, int>>;
linalg::RatMatrix reynolds_average(const linalg::RatMatrix& m,
                                   std::span<const BasisAction> actions);
std::vector<std::vector<std::size_t>> permutations(std::vector<std::size_t> items);
RatPoly expand_weighted_squares(std::size_t n, std::span<const WeightedSquare> squares);
// The seeded generator of the floating starts.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next();
  double uniform();  // in [0, 1)
};

}  // namespace vortanix::sos
