#pragma once
// The LaTeX and Unicode renderings of an Expr (print.cpp), registered as Expr
// methods in expr.cpp. They run without the interpreter lock: a refusal (too
// deep, or a text past the display limit) is returned and raised once the lock
// is back.
#include <expected>
#include <string>
#include <variant>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "py/bind/kit.hpp"

namespace vortanix::py {

using DisplayText = std::expected<std::string, std::variant<DepthLimit, DisplayTooLarge>>;

DisplayText expr_display_latex(Expr self);
DisplayText expr_display_unicode(Expr self);

}  // namespace vortanix::py
