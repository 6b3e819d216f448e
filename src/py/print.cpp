// The text renderings of expressions: the LaTeX and Unicode methods of Expr
// and the plot functions.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/walk_poll.hpp"
#include "core/print/dot.hpp"
#include "core/print/latex.hpp"
#include "core/print/plot.hpp"
#include "core/print/unicode.hpp"
#include "py/bind/kit.hpp"
#include "py/errors.hpp"
#include "py/print.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

constexpr std::uint64_t kMaxPlotPoints = 10'000'000;

// A shared subexpression is written at each occurrence, so the printed tree,
// not the pool, bounds the text: the same limit as the plain display.
template <class Render>
DisplayText checked_text(const Expr& e, Render&& render) {
  if (auto ok = e.pool.check_depth(e.id); !ok) return std::unexpected(ok.error());
  walk::PollScope polled(&budget::poll_clock);
  if (auto ok = check_display_size(e.pool, e.id); !ok) return std::unexpected(ok.error());
  return render(e.pool, e.id);
}

std::string py_plot_dot(CheckedExpr expr) {
  walk::PollScope polled(&budget::poll_clock);
  return display::to_dot(expr.pool, expr.id);
}

// Runs without the interpreter lock; a refusal is raised once it is back.
std::expected<std::string, std::variant<ValueErrorText, BudgetError>> py_plot_svg(
    CheckedExpr expr, VarExpr var, double lo, double hi, std::uint32_t width,
    std::uint32_t height, std::uint64_t n_pts, std::uint32_t padding) {
  if (n_pts > kMaxPlotPoints)
    return std::unexpected(ValueErrorText{
        fmt::format("n_pts must be at most {} (got {})", kMaxPlotPoints, n_pts)});
  auto svg = plot::render_svg(expr.pool, expr.id, var.id, lo, hi, width, height, n_pts, padding);
  if (!svg) return std::unexpected(std::move(svg.error()));
  return std::move(*svg);
}

const Registrar kPlotSvg{function<py_plot_svg, Gil::release>(
    "plot_svg(expr, var, lo, hi, width=640, height=400, n_pts=300, padding=10)",
    "An SVG line plot of expr over var from lo to hi, as a str.\n\n"
    "Points where expr is not finite are left out; with none finite the picture says \"no\n"
    "finite values\". Raises ValueError for n_pts above the ceiling, PoolError when var comes\n"
    "from another pool.\n"
    "\n"
    ">>> svg = vx.plot_svg(x, x, 0.0, 1.0, width=40, height=30, n_pts=3, padding=5)\n"
    ">>> svg.splitlines()[2].split('\"')[1]\n"
    "'5.00,25.00 20.00,15.00 35.00,5.00'")};
const Registrar kPlotDot{function<py_plot_dot, Gil::release>(
    "plot_dot(expr)",
    "The Graphviz DOT graph of expr's nodes, as a str.\n\n"
    "Raises TypeError when expr is not an Expr.\n"
    "\n"
    ">>> dot = vx.plot_dot(x + 1)\n"
    ">>> dot.splitlines()[0], dot.count(\" -> \")\n"
    "('digraph expr {', 2)")};

}  // namespace

DisplayText expr_display_latex(Expr self) {
  return checked_text(self, [](const ExprPool& p, ExprId id) { return display::to_latex(p, id); });
}

DisplayText expr_display_unicode(Expr self) {
  return checked_text(self,
                      [](const ExprPool& p, ExprId id) { return display::to_unicode(p, id); });
}

}  // namespace vortanix::py
