#pragma once
// Taylor models of pool expressions over a box of intervals.
#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/validated/taylor_model.hpp"

namespace vortanix {

// One closed interval of the box; its position is the variable's index.
struct BoxEntry {
  ExprId symbol;
  BigFloat lo;
  BigFloat hi;
};

// Why a model could not be built: the expression nests too deeply, or no
// enclosure holds.
using TaylorFailure = std::variant<EnclosureError, DepthLimit>;

class TaylorContext {
 public:
  static constexpr std::uint64_t kMaxOrder = 24;
  // The most monomials a model may hold; products cost their square.
  static constexpr std::uint64_t kMaxTerms = std::uint64_t{1} << 13;

  // InvalidRequest for an empty box, an order outside 1..24, a precision
  // outside 1..kMaxBallPrec, too many monomials, or a bad interval.
  static std::expected<TaylorContext, EnclosureError> create(const ExprPool& pool,
                                                             std::span<const BoxEntry> box,
                                                             std::uint64_t order,
                                                             std::uint32_t prec);

  // The model of `expr` over the box; successes are remembered.
  std::expected<TaylorModel, TaylorFailure> model_of(ExprId expr);

  std::size_t nvars() const { return variables_.size(); }
  std::uint64_t order() const { return order_; }
  std::uint32_t prec() const { return prec_; }
  // The midpoint and radius of box variable i.
  const BigFloat& mid(std::size_t i) const { return mids_[i]; }
  const BigFloat& rad(std::size_t i) const { return rads_[i]; }

 private:
  TaylorContext(const ExprPool& pool, std::uint64_t order, std::uint32_t prec)
      : pool_(&pool), order_(order), prec_(prec) {}
  std::expected<TaylorModel, EnclosureError> build(ExprId e);
  std::expected<TaylorModel, EnclosureError> build_node(ExprId e);
  std::expected<TaylorModel, EnclosureError> build_pow(ExprId base, ExprId exp);
  std::expected<TaylorModel, EnclosureError> build_func(view::Func f);
  TaylorModel constant(ArbBall c) const {
    return TaylorModel::constant(std::move(c), nvars(), order_, prec_);
  }

  const ExprPool* pool_;
  std::vector<ExprId> variables_;
  std::vector<BigFloat> mids_;
  std::vector<BigFloat> rads_;
  std::unordered_map<ExprId, TaylorModel> memo_;
  std::uint64_t order_;
  std::uint32_t prec_;
};

}  // namespace vortanix
