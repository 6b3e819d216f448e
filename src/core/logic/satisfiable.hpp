#pragma once
// Satisfiability of Boolean combinations of one-variable bounds (a symbol
// compared with a rational literal), with a rational witness. Everything
// outside that fragment is Unsupported, so Unsat and a witness can be relied
// on. Bounds respect the symbol's domain: Positive and NonNegative add their
// sign, Integer rounds the bounds inward and picks an integer witness; other
// non-real domains make the atom Unsupported.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::logic {

struct IntervalEnd {
  BigRat value;
  bool strict = false;
};

struct VarInterval {
  std::optional<IntervalEnd> lower;
  std::optional<IntervalEnd> upper;
  bool is_empty() const;
};

enum class SatKind : std::uint8_t { Witness, Unsat, Unsupported };

struct SatAnswer {
  SatKind kind = SatKind::Unsupported;
  // Symbol name and the text of its value; empty when no variable needs one.
  std::vector<std::pair<std::string, std::string>> witness;
};

SatAnswer satisfiable(const ExprPool& pool, ExprId expr);
// The verdict alone, without building the witness.
SatKind satisfiable_kind(const ExprPool& pool, ExprId expr);

// A conjunction that grows one member at a time, for refinement: each member
// is read once and its boxes are met with those held. A member outside the
// fragment is left out, so Unsat is still a proof: some of the members
// already admit no point.
class BoundConjunction {
 public:
  BoundConjunction();
  ~BoundConjunction();
  BoundConjunction(BoundConjunction&&) noexcept;
  BoundConjunction& operator=(BoundConjunction&&) noexcept;

  // Whether the members held and `member` admit no point together; when not,
  // commit() adds `member`. Nothing changes until commit().
  bool contradicts(const ExprPool& pool, ExprId member);
  void commit();

 private:
  struct State;
  std::unique_ptr<State> held_, pending_;
};

// DPLL over clauses of signed literals (+v true, -v false, 1 <= |v| <= n): a
// model, or nothing when the clauses are unsatisfiable.
std::optional<std::vector<bool>> solve_cnf(std::vector<std::vector<std::int32_t>> clauses,
                                           std::uint32_t n);

}  // namespace vortanix::logic
