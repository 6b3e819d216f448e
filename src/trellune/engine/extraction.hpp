#pragma once
// What the runtime needs of extraction (the extract action, print-function
// and output): a session built over the whole database that answers the
// cheapest term of a value and the variant terms of a class, as text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trellune/engine/egraph.hpp"

namespace trellune {

class ExtractionSession {
 public:
  virtual ~ExtractionSession() = default;
  // (cost, printed term), or nothing when no term is known.
  virtual std::optional<std::pair<Cost, std::string>> lookup(const SortHandle& sort,
                                                             Value value) = 0;
  // Up to n printed terms of the class, from the rows that output it.
  virtual std::vector<std::string> variants(const SortHandle& sort, Value value,
                                            std::uint64_t n) = 0;
};

// A session over the engine's current database (costs computed once).
std::unique_ptr<ExtractionSession> start_extraction(EGraph& egraph);

// The extract action: the best term (n = 0) or up to n variants, logged and
// appended to the engine's messages.
EngineResult<void> extract_action(EGraph& egraph, const SortHandle& sort, Value value,
                                  std::uint64_t n);

}  // namespace trellune
