/*
 * Turns an engine failure into text: a stable code, a message for the user, a debug form and a
 * hint for fixing it. An EngineError holds one alternative of a variant, and each accessor selects
 * its output by that alternative. The code and the hint come from tables indexed by the variant's
 * position, while the two longer texts are built by visiting it with one handler per kind. The
 * small helpers for values and primitives are shared by both visitors, so a change to them shows
 * in both texts. Nothing here alters the error.
 */
#include "trellune/error.hpp"
#include "support/overload.hpp"

#include "trellune/ast/print.hpp"

namespace trellune {

// Shows the raw word only, since a Value on its own does not tell its sort. The doubled braces are
// fmt's escape for literal ones, so bits of 7 give "Value { bits: 7 }".
std::string value_debug(Value v) { return fmt::format("Value {{ bits: {} }}", v.bits); }

// The text is quoted here, and EngineError::to_debug_string wraps the result once more, so a
// message x comes out as NotFoundError(NotFoundError("x")).
std::string NotFoundError::to_debug_string() const {
  return fmt::format("NotFoundError({})", quote_text(message));
}

namespace {

// Puts a space between values and none at the ends; an empty list gives an empty string.
std::string join_values(const std::vector<Value>& vs) {
  std::string out;
  for (std::size_t i = 0; i < vs.size(); ++i) {
    if (i) out.push_back(' ');
    out += value_debug(vs[i]);
  }
  return out;
}

// A null primitive yields an empty name, so an error that carries none can still be rendered.
std::string prim_name(const Prim& p) { return p ? p->name().to_string() : std::string(); }

using E = EngineError;

}  // namespace

// The view refers to a string literal in static storage, so it stays valid after the error is
// gone.
std::string_view EngineError::code() const {
  // Entries must stand in the order of Node's alternatives, because the variant's index picks the
  // name.
  static constexpr std::string_view kNames[] = {"ParseError",
                                                "NotFoundError",
                                                "TypeError",
                                                "TypeErrors",
                                                "CheckError",
                                                "NoSuchRuleset",
                                                "CombinedRulesetError",
                                                "PrimitiveError",
                                                "MergeError",
                                                "Pop",
                                                "ExpectFail",
                                                "IoError",
                                                "SubsumeMergeError",
                                                "ExtractError",
                                                "ProgramError"};
  // Compares counts only: adding an alternative without a name stops the build, but swapping two
  // alternatives compiles and pairs them with each other's names.
  static_assert(std::size(kNames) == std::variant_size_v<Node>);
  return kNames[node_.index()];
}

// There is no catch-all handler, so a new alternative of Node needs its own case here and in
// to_debug_string before the code compiles.
std::string EngineError::message() const {
  return std::visit(
      support::Overload{
          [](const ParseError& e) { return e.to_string(); },
          [](const NotFoundError& e) { return e.to_string(); },
          [](const TypeError& e) { return e.message(); },
          [](const E::TypeErrors& e) {
            // The separator goes before each error but the first, so errors a and b give
            // "Errors:\na\nb" with no trailing newline. An empty list leaves just the heading.
            std::string out = "Errors:\n";
            for (std::size_t i = 0; i < e.errors.size(); ++i) {
              if (i) out.push_back('\n');
              out += e.errors[i].message();
            }
            return out;
          },
          [](const E::CheckError& e) {
            // Facts are printed one per line into a single string, which then follows the span and
            // the heading.
            std::string facts;
            for (std::size_t i = 0; i < e.facts.size(); ++i) {
              if (i) facts.push_back('\n');
              print(facts, e.facts[i]);
            }
            return fmt::format("{}\nCheck failed: \n{}", e.span.to_string(), facts);
          },
          [](const E::NoSuchRuleset& e) {
            return fmt::format("{}\nNo such ruleset: {}", e.span.to_string(), e.name);
          },
          [](const E::CombinedRulesetError& e) {
            return fmt::format(
                "{}\nAttempted to add a rule to combined ruleset {}. Combined rulesets may only "
                "depend on other rulesets.",
                e.span.to_string(), e.name);
          },
          [](const E::PrimitiveError& e) {
            // The name appears twice, first in the sentence and then at the head of a call-like
            // form. For a primitive + with words 1 and 2 the second part reads "(+ Value { bits: 1
            // } Value { bits: 2 })".
            const std::string name = prim_name(e.primitive);
            return fmt::format("Evaluating primitive {} failed. ({} {})", name, name,
                               join_values(e.args));
          },
          [](const E::MergeError& e) {
            return fmt::format("Illegal merge attempted for function {}, {} != {}", e.function,
                               value_debug(e.old_value), value_debug(e.new_value));
          },
          [](const E::Pop& e) {
            return fmt::format("{}\nTried to pop too much", e.span.to_string());
          },
          [](const E::ExpectFail& e) {
            return fmt::format("{}\nCommand should have failed.", e.span.to_string());
          },
          [](const E::IoError& e) {
            return fmt::format("{}\nIO error: {}: {}", e.span.to_string(), e.path,
                               e.error.message());
          },
          [](const E::SubsumeMergeError& e) {
            return fmt::format("Cannot subsume function with merge: {}", e.function);
          },
          [](const E::ExtractError& e) {
            return fmt::format("extraction failure: {}", value_debug(e.value));
          },
          [](const E::ProgramError& e) {
            // A panic span contributes no position, so the message stands alone and same_line is
            // ignored. Otherwise same_line decides whether a space or a newline separates the span
            // from the message.
            if (e.span.is_panic()) return e.message;
            return fmt::format("{}{}{}", e.span.to_string(), e.same_line ? " " : "\n", e.message);
          },
      },
      node_);
}

// Debug form: the kind's name with its fields in parentheses. Free text such as messages, paths
// and rule set names goes through quote_text, while spans and values are written bare.
std::string EngineError::to_debug_string() const {
  return std::visit(
      support::Overload{
          [](const ParseError& e) { return fmt::format("ParseError({})", e.to_debug_string()); },
          [](const NotFoundError& e) {
            return fmt::format("NotFoundError({})", e.to_debug_string());
          },
          [](const TypeError& e) {
            // The specific type error's own code is kept beside its message, which message() does
            // not show.
            return fmt::format("TypeError({}: {})", e.code(), quote_text(e.message()));
          },
          [](const E::TypeErrors& e) {
            std::string items;
            for (std::size_t i = 0; i < e.errors.size(); ++i) {
              if (i) items += ", ";
              items += fmt::format("{}: {}", e.errors[i].code(), quote_text(e.errors[i].message()));
            }
            return fmt::format("TypeErrors([{}])", items);
          },
          [](const E::CheckError& e) {
            // Unlike in message(), the facts are joined with commas inside brackets and the span
            // comes last.
            std::string facts;
            for (std::size_t i = 0; i < e.facts.size(); ++i) {
              if (i) facts += ", ";
              facts += to_text(e.facts[i]);
            }
            return fmt::format("CheckError([{}], {})", facts, e.span.to_string());
          },
          [](const E::NoSuchRuleset& e) {
            return fmt::format("NoSuchRuleset({}, {})", quote_text(e.name.str()),
                               e.span.to_string());
          },
          [](const E::CombinedRulesetError& e) {
            return fmt::format("CombinedRulesetError({}, {})", quote_text(e.name.str()),
                               e.span.to_string());
          },
          [](const E::PrimitiveError& e) {
            // Builds its own list because join_values separates with spaces, while the debug form
            // wants commas: words 1 and 2 give "[Value { bits: 1 }, Value { bits: 2 }]".
            std::string args;
            for (std::size_t i = 0; i < e.args.size(); ++i) {
              if (i) args += ", ";
              args += value_debug(e.args[i]);
            }
            return fmt::format("PrimitiveError(Prim({}), [{}])", prim_name(e.primitive), args);
          },
          [](const E::MergeError& e) {
            return fmt::format("MergeError({}, {}, {})", quote_text(e.function.str()),
                               value_debug(e.old_value), value_debug(e.new_value));
          },
          [](const E::Pop& e) { return fmt::format("Pop({})", e.span.to_string()); },
          [](const E::ExpectFail& e) { return fmt::format("ExpectFail({})", e.span.to_string()); },
          [](const E::IoError& e) {
            return fmt::format("IoError({}, {}, {})", quote_text(e.path),
                               quote_text(e.error.message()), e.span.to_string());
          },
          [](const E::SubsumeMergeError& e) {
            return fmt::format("SubsumeMergeError({})", quote_text(e.function.str()));
          },
          [](const E::ExtractError& e) {
            return fmt::format("ExtractError({})", value_debug(e.value));
          },
          [](const E::ProgramError& e) {
            // The span is written even when it is a panic span, and same_line is left out because
            // it only affects the layout of message().
            return fmt::format("ProgramError({}, {})", e.span.to_string(), quote_text(e.message));
          },
      },
      node_);
}

// The hint depends on the kind of error alone, not on its fields, so it can refer to "the message"
// but cannot name the function or file concerned. Like code(), it returns a view of static text.
std::string_view EngineError::remediation() const {
  // Follows the same order as kNames and Node; a new kind needs an entry at the matching position
  // in both tables.
  static constexpr std::string_view kHints[] = {
      "fix the program text at the position shown",
      "insert the row before looking it up, or query for it instead",
      "correct the sorts or declarations named in the message",
      "correct the sorts or declarations named in the messages",
      "the facts do not hold in the database; check the rules that should derive them",
      "declare the rule set with (ruleset name) before adding rules to it",
      "add rules to one of the combined rule set's members instead",
      "check the primitive's arguments; it has no value for them",
      "give the function a :merge expression, or avoid conflicting outputs",
      "pop no more often than push",
      "the command inside fail succeeded; remove the fail or fix the expectation",
      "check that the file exists and is readable or writable",
      "subsume only in functions without a :merge expression",
      "extract only values that some extractable term represents",
      "change the program as the message says"};
  static_assert(std::size(kHints) == std::variant_size_v<Node>);
  return kHints[node_.index()];
}

}  // namespace trellune
