#include "py/docs.hpp"

#include <Python.h>
#include <fmt/format.h>

#include <optional>
#include <string>

#include "core/kernel/fault.hpp"
#include "py/bind/bind.hpp"

namespace vortanix::py {

namespace {

struct ClassDocRow {
  std::string_view name;
  std::string_view signature;  // empty: none
  std::string_view docstring;  // empty: undocumented
  std::optional<std::string> slot;
};

// One row per class the module creates; the slot text is built once, under
// the interpreter lock, so the first stored text is the one every caller sees.
ClassDocRow kRows[] = {
    {"Domain",
     "",
     "Python-visible symbol domain (matches :class:`vortanix_core::kernel::Domain`).",
     {}},
    {"ExprPool", "()", "", {}},
    {"Expr", "", "", {}},
};

}  // namespace

const char* class_doc(std::string_view class_name) {
  for (ClassDocRow& row : kRows) {
    if (row.name != class_name) continue;
    if (!row.slot) {
      std::string text = row.signature.empty() ? std::string(row.docstring)
                                               : fmt::format("{}{}\n--\n\n{}", row.name,
                                                             row.signature, row.docstring);
      if (text.find('\0') != std::string::npos) {
        PyErr_SetString(PyExc_ValueError, "class doc cannot contain nul bytes");
        throw ErrorSet{};
      }
      if (!row.slot) row.slot = std::move(text);
    }
    return row.slot->empty() ? nullptr : row.slot->c_str();
  }
  internal_fault(fmt::format("no class documentation for {}", class_name));
}

}  // namespace vortanix::py
