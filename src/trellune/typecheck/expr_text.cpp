#include "trellune/typecheck/expr_text.hpp"

namespace trellune {

namespace {

void write(const SurfaceExpr& e, std::string& out) {
  if (const auto* lit = e.as_lit()) {
    // Messages show a string's text as it is, not escaped for reading back.
    if (lit->value.is_string()) {
      out += '"';
      out += lit->value.expect_string().str();
      out += '"';
    } else {
      out += lit->value.to_string();
    }
  } else if (const auto* var = e.as_var()) {
    out += var->var.str();
  } else {
    const auto& call = *e.as_call();
    out += '(';
    out += call.head.str();
    for (const auto& arg : call.args) {
      out += ' ';
      write(arg, out);
    }
    out += ')';
  }
}

}  // namespace

std::string expr_text(const SurfaceExpr& e) {
  std::string out;
  write(e, out);
  return out;
}

}  // namespace trellune
