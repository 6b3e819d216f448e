#pragma once
// Extraction: the cheapest term of every e-class, by a fixpoint over the live
// rows of the extractable functions, built into a TermDag. An Extractor is
// made for one request from the database as it stands and dropped after it.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trellune/error.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/util/ordered_map.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class EGraph;
class Function;

// Costs add without wrapping.
inline Cost saturating_add(Cost a, Cost b) {
  const Cost s = a + b;
  return s < a ? ~Cost{0} : s;
}

struct ValueWordHash {
  std::size_t operator()(Value v) const noexcept {
    return static_cast<std::size_t>(v.bits * 0x517cc1b727220a95ull);
  }
};

class Extractor {
 public:
  // Computes the costs of all classes; the winning terms go into `termdag`,
  // which must outlive the extractor.
  Extractor(EGraph& egraph, TermDag& termdag);
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // The best (cost, term) of a value: from the cost table for an e-class,
  // from the sort's own term otherwise; nothing when there is none.
  std::optional<ExtractedTerm> find_best(Value v, TermDag& termdag, const SortHandle& sort);
  // Into the extractor's own TermDag (what container sorts call).
  std::optional<ExtractedTerm> find_best(Value v, const SortHandle& sort) {
    return find_best(v, *termdag_, sort);
  }
  // The term of one row over its inputs' best terms; nothing when an input
  // has none.
  std::optional<TermId> term_from_row(const Function& f, std::span<const Value> inputs,
                                      EngineSymbol name, TermDag& termdag);

  // Names of the extractable functions, in declaration order.
  const std::vector<EngineSymbol>& ctors() const { return ctors_; }
  // Best cost and term per canonical class id, in order of first costing.
  const OrderedMap<Value, ExtractedTerm, ValueWordHash>& costs() const { return costs_; }

 private:
  bool run_pass(std::vector<TermId>& children);

  EGraph* egraph_;
  TermDag* termdag_;
  std::vector<EngineSymbol> ctors_;
  OrderedMap<Value, ExtractedTerm, ValueWordHash> costs_;
};

// Logs at error level what the engine holds for a value that got no term.
void log_extraction_failure(EGraph& egraph, const Extractor& ex, const TermDag& termdag, Value v);

// The terms of the class of v over `ex`'s best terms: see extract_variants.
std::vector<TermId> variant_terms(EGraph& egraph, Extractor& ex, const SortHandle& sort, Value v,
                                  std::uint64_t n, TermDag& termdag);

// The cheapest term of a value, or ExtractError after logging what the
// engine holds for it.
std::expected<std::pair<Cost, Term>, EngineError> extract(EGraph& egraph, Value v, TermDag& termdag,
                                                          const SortHandle& sort);

// Up to n terms of the class of v: one per live row producing it, functions
// in declaration order and rows in storage order, each over its inputs'
// best terms. Rows with an input that has no term are left out.
std::vector<Term> extract_variants(EGraph& egraph, const SortHandle& sort, Value v, std::uint64_t n,
                                   TermDag& termdag);

struct ExtractedValue {
  TermDag termdag;
  Cost cost = 0;
  Term term;
};
// extract into a TermDag of its own.
std::expected<ExtractedValue, EngineError> extract_value(EGraph& egraph, Value v,
                                                         const SortHandle& sort);

}  // namespace trellune
