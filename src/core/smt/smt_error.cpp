/*
 * Holds the fixed wording of the export errors: a message prefix and a code with a remedy for each
 * error kind. Both tables are read by position, so their entries must stay in the order of
 * SmtErrorKind, and a new kind needs an entry at the same place in each.
 */
#include "core/smt/smt_error.hpp"

namespace vortanix {

namespace {

constexpr std::string_view kPrefixes[] = {
    "to_smtlib: unsupported expression: ", "to_smtlib: unsupported domain: ",
    "to_smtlib: unsupported function: ",   "to_smtlib: unsupported power: ",
    "to_smtlib: unusable logic: ",         "to_smtlib: symbol conflict: ",
    "to_smtlib: not a formula: ",
};

// The remedies are plain text and do not follow the writer by themselves: the bound of 128 in the
// power row repeats MAX_POW_EXPANSION, and the domain and function rows list what Emitter accepts.
// A change there needs an edit here.
constexpr ErrorRow kRows[] = {
    {"E-SMT-002",
     "the SMT-LIB fragment is polynomial (in)equalities over Int/Real symbols, boolean "
     "structure, quantifiers and Piecewise; rewrite the expression into that fragment, and use "
     "pool.rational(p, q) rather than a float literal"},
    {"E-SMT-002",
     "declare the symbol over Real, Integer, Positive, NonNegative or NonZero; complex-domain "
     "symbols have no SMT-LIB arithmetic sort"},
    {"E-SMT-002",
     "only `abs` has an exact SMT-LIB rendering today; substitute or approximate transcendental "
     "heads before exporting, or keep the query in-tree (prove_nonneg / decide)"},
    {"E-SMT-002",
     "use an integer exponent of absolute value at most 128; SMT-LIB 2 has no portable `^`, so "
     "powers "
     "are expanded into products and the expansion is bounded"},
    {"E-SMT-002",
     "pass logic=\"auto\" (the default) and let the emitter pick, or name a logic at least as "
     "strong as the formula needs"},
    {"E-SMT-002",
     "rename one of the symbols; SMT-LIB has one namespace, so two vortanix symbols that share a "
     "name but not a domain cannot both be declared"},
    {"E-SMT-002",
     "pass a predicate or quantified Expr; build one with pool.gt/le/… or vortanix.And/Or/Not"},
};

}  // namespace

std::span<const ErrorRow> ErrorTraits<SmtExportError>::rows() {
  return table_of<SmtExportError>(kRows);
}

// Only the text varies between two errors of one kind; the prefix comes from the table.
std::string SmtExportError::message() const {
  return prefixed_text(table_of<SmtExportError>(kPrefixes), index(), text);
}
VX_TABLE_MEMBERS(SmtExportError)

}  // namespace vortanix
