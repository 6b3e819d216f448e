#pragma once
// The language text of a surface expression, as type errors quote it:
// a literal as its text (a string between quotes, unescaped), a variable as
// its name, a call as "(head arg ...)".
#include <string>

#include "trellune/ast/tree.hpp"

namespace trellune {

std::string expr_text(const SurfaceExpr& e);

}  // namespace trellune
