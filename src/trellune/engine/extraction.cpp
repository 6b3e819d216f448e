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

  std::optional<std::pair<Cost, std::string>> lookup(const SortHandle& sort, Value value) override {
    auto best = extractor_.find_best(value, termdag_, sort);
    if (!best) return std::nullopt;
    return std::pair{best->cost, termdag_.to_string(best->term)};
  }

  std::vector<std::string> variants(const SortHandle& sort, Value value, std::uint64_t n) override {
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
  EngineState& st = egraph.state();
  auto termdag = std::make_shared<TermDag>();
  if (n == 0) {
    auto best = extract(egraph, value, *termdag, sort);
    if (!best) return std::unexpected(std::move(best.error()));
    std::string text = termdag->to_string(best->second);
    log::info(log::kActions, "extracted with cost {}: {}", best->first, text);
    st.extract_report = ExtractReport{ExtractReport::Best{termdag, best->first, best->second}};
    if (st.messages) st.messages->push_back(std::move(text));
    return {};
  }
  std::vector<Term> terms = extract_variants(egraph, sort, value, n, *termdag);
  // A class no row outputs (a base-sort value, say) has no variants: that is
  // an extraction failure of the value, not an empty list.
  if (terms.empty()) return std::unexpected(EngineError(EngineError::ExtractError{value}));
  log::info(log::kActions, "extracted variants:");
  std::string text = "(\n";
  for (const auto& t : terms) {
    std::string line = termdag->to_string(t);
    log::info(log::kActions, "   {}", line);
    text += "   " + line + "\n";
  }
  text += ")";
  st.extract_report = ExtractReport{ExtractReport::Variants{termdag, std::move(terms)}};
  if (st.messages) st.messages->push_back(std::move(text));
  return {};
}

}  // namespace trellune
