#pragma once
// The sign facts that symbol domains imply: a Positive symbol s gives
// Positive(s) and NonZero(s), a NonZero symbol NonZero(s).
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/id_table.hpp"

namespace vortanix::assumptions {

// One step of the iterative fact walk: the facts of a symbol (each unless an
// equal one is already listed), or the node's children pushed so that they
// pop first child first.
void domain_facts(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts,
                  std::vector<ExprId>& stack);

// Appends to `facts` the domain facts of every symbol under `id` not already
// listed, in walk order. Iterative; each distinct node is visited once.
void gather_domain_facts(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts);
// The same list, without entering the nodes set in `fact_free` (each known to
// hold no symbol with a fact); `id` is set there when its walk finds none.
void gather_domain_facts(const ExprPool& pool, ExprId id, std::vector<SideCondition>& facts,
                         kernel::IdBits& fact_free);
// The same list, the operands of a wide root walked on the worker pool.
void gather_domain_facts_parallel(const ExprPool& pool, ExprId id,
                                  std::vector<SideCondition>& facts);

}  // namespace vortanix::assumptions
