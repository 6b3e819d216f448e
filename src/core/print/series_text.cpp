#include "core/print/series_text.hpp"

#include "core/kernel/display.hpp"

namespace vortanix::display {

std::string series_str(const ExprPool& pool, ExprId id) {
  return ExprDisplay{pool, id}.to_string();
}

std::string series_repr(const ExprPool& pool, ExprId id) {
  std::string out = "Series(";
  render_plain(pool, id, out);
  out += ')';
  return out;
}

}  // namespace vortanix::display
