#pragma once
// The SMT-LIB 2 document around a formula: symbol table and declarations,
// domain assertions, the logic (chosen or checked) and the commands.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/logic/formula.hpp"
#include "core/smt/smt_error.hpp"
#include "core/smt/writer.hpp"

namespace vortanix::smtlib {

struct SmtLibOptions {
  std::optional<std::string> logic;  // absent: the weakest logic that fits
  bool check_sat = true;
  bool get_model = true;
};

struct LogicCaps {
  bool quantifiers = false;
  bool nonlinear = false;
  bool ints = false;
  bool reals = false;
};

// Name → (sort, domain), ordered by the bytes of the name; bound variables too.
using SymbolTable = std::map<std::string, std::pair<Sort, Domain>>;

struct Declaration {
  std::string name;
  Sort sort;
  Domain domain;
};

struct ExportResult {
  std::string document;
  std::string logic;
  std::vector<Declaration> declarations;
  bool int_used = false;
  bool real_used = false;
  bool nonlinear = false;
  bool quantified = false;
};

// One of the 15 accepted names (exact, case-sensitive), or nothing.
std::optional<LogicCaps> parse_logic(std::string_view name);

// Adds the symbols below `id` (every node kind searched) to the table;
// Complex symbols and one name under two domains are refused.
std::expected<void, SmtExportError> collect_symbols(const ExprPool& pool, ExprId id,
                                                    SymbolTable& table);
std::expected<void, SmtExportError> collect_formula_symbols(const Formula& f, const ExprPool& pool,
                                                            SymbolTable& table);
// Whether `name` occurs in the formula outside every quantifier that binds it.
bool occurs_free(const Formula& f, const ExprPool& pool, std::string_view name);

std::expected<ExportResult, SmtExportError> write_document(const Formula& f, const ExprPool& pool,
                                                           const SmtLibOptions& options);
std::expected<ExportResult, SmtExportError> export_formula(const ExprPool& pool, ExprId id,
                                                           const SmtLibOptions& options);
std::expected<std::string, SmtExportError> to_smtlib(const ExprPool& pool, ExprId id,
                                                     const SmtLibOptions& options);
std::expected<std::string, SmtExportError> export_document_only(const Formula& f,
                                                                const ExprPool& pool,
                                                                const SmtLibOptions& options);
// Automatic logic, both commands: only whether the export succeeds.
bool to_smtlib_default(const ExprPool& pool, ExprId id);

}  // namespace vortanix::smtlib
