#pragma once
// Class documentation: the text each class object stores in its docstring
// slot, from which the interpreter reads both the class's documentation and,
// where it has one, its text signature.
#include <optional>
#include <string_view>

namespace vortanix::py {

// The docstring slot text of the class: "Name(signature)\n--\n\n" + docstring
// for a class with a text signature, else the docstring alone; nullptr for an
// empty docstring without signature. Built on first use and kept for the life
// of the process. A text holding a NUL sets ValueError and throws ErrorSet; a
// class without a row is an internal fault.
const char* class_doc(std::string_view class_name);
// The same, or nothing for a class without a row.
std::optional<const char*> class_doc_if_any(std::string_view class_name);

}  // namespace vortanix::py
