/*
 * Turns values into printed terms through a session that pairs a term store with an extractor.
 * Both of the session's queries use that one store and return their terms as text. The extract
 * action opens a session per call, picks the best-term or the variants query by n, and appends the
 * text to the engine's messages, from where run_program hands it over.
 */
#include "trellune/engine/extraction.hpp"


#include "trellune/engine/state.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/util/log.hpp"

namespace trellune {

namespace {

class Session final : public ExtractionSession {
 public:
  explicit Session(EGraph& egraph) : egraph_(egraph), extractor_(egraph, termdag_) {}

  std::optional<std::pair<Cost, std::string>> lookup(const SortHandle& sort,
                                                     Value value) override {
    auto best = extractor_.find_best(value, termdag_, sort);
    if (!best) return std::nullopt;
    return std::pair{best->cost, termdag_.to_string(best->term)};
  }

  std::vector<std::string> variants(const SortHandle& sort, Value value,
                                    std::uint64_t n) override {
    std::vector<std::string> out;
    for (const auto& t : extract_variants(egraph_, sort, value, n, termdag_))
      out.push_back(termdag_.to_string(t));
    return out;
  }

 private:
  EGraph& egraph_;
  TermDag termdag_;  // outlives the extractor, which builds into it
  Extractor extractor_;
};

}  // namespace

std::unique_ptr<ExtractionSession> start_extraction(EGraph& egraph) {
  return std::make_unique<Session>(egraph);
}

EngineResult<void> extract_action(EGraph& egraph, const SortHandle& sort, Value value,
                                  std::uint64_t n) {
  auto session = start_extraction(egraph);
  auto& messages = egraph.state().messages;
  if (n == 0) {
    auto best = session->lookup(sort, value);
    if (!best) return std::unexpected(EngineError(EngineError::ExtractError{value}));
    // The lookup runs even with messages disabled, so a value without a term still gives an
    // ExtractError; only the log line and the text are skipped.
    if (messages) {
      log::info(log::kActions, "extracted with cost {}: {}", best->first, best->second);
      messages->push_back(best->second);
    }
    return {};
  }
  const auto terms = session->variants(sort, value, n);
  // A class no row outputs (a base-sort value, say) has no variants: that is
  // an extraction failure of the value, not an empty list.
  if (terms.empty()) return std::unexpected(EngineError(EngineError::ExtractError{value}));
  if (messages) {
    log::info(log::kActions, "extracted variants:");
    // All variants share one message: an opening parenthesis, then each term on its own line
    // indented by three spaces, then the closing parenthesis.
    std::string text = "(\n";
    for (const auto& t : terms) {
      log::info(log::kActions, "   {}", t);
      text += "   " + t + "\n";
    }
    text += ")";
    messages->push_back(std::move(text));
  }
  return {};
}

}  // namespace trellune
