#pragma once
// Source text of expressions for other tools: a C function over <math.h>
// (one value, or several written into an output array) and a StableHLO
// module of scalar tensor<f64> arguments. Pure text; nothing is compiled.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vortanix::jit {

struct CEmitError {
  enum class Kind : std::uint8_t { UnsupportedFunction, UnsupportedNode, UnlistedSymbol };
  Kind kind;
  std::string text;
  std::string message() const;
};

// Names must be C identifiers that are no C keyword: the callers check them
// with this (names go into the text unchanged).
bool is_c_identifier(std::string_view name);
bool is_c_keyword(std::string_view name);

// The shortest decimal that reads back to x: positional with at least one
// digit after the point when x is 0 or 1e-4 <= |x| < 1e16, else scientific
// ("1e16", "1.5e-5"). Non-finite values are spelt NAN, INFINITY, -INFINITY.
std::string c_number(double x);

// "double {fn}({params}) {\n{temporaries}    return {expr};\n}\n".
// `names` parallels `vars` (a variable listed twice takes its later name).
std::expected<std::string, CEmitError> emit_c_expr(const ExprPool& pool, ExprId expr,
                                                   std::span<const ExprId> vars,
                                                   std::span<const std::string> names,
                                                   std::string_view fn_name);
// "void {fn}({params}, double *out) {\n{temporaries}    out[i] = ...;\n}\n".
std::expected<std::string, CEmitError> emit_c_vec(const ExprPool& pool,
                                                  std::span<const ExprId> exprs,
                                                  std::span<const ExprId> vars,
                                                  std::span<const std::string> names,
                                                  std::string_view fn_name);

// The module text, or the empty text when some node has no lowering.
std::string to_stablehlo(const ExprPool& pool, ExprId expr, std::span<const ExprId> inputs,
                         std::string_view fn_name);

}  // namespace vortanix::jit
