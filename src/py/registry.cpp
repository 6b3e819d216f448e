#include "py/registry.hpp"

#include <vector>

namespace vortanix::py {

namespace {

struct Table {
  std::vector<Registration> entries;
  std::string_view duplicate;
};

// Function-local so that registrars in any translation unit may run first.
Table& table() {
  static Table t;
  return t;
}

void add(Registration r) {
  Table& t = table();
  for (const auto& e : t.entries) {
    if (e.name == r.name) {
      t.duplicate = r.name;
      return;
    }
  }
  t.entries.push_back(r);
}

}  // namespace

Registrar::Registrar(const PyMethodDef* def) {
  // A description that could not be made has no entry; its fault is noted already.
  if (def->ml_meth != nullptr) add(Registration{def->ml_name, def, nullptr});
}

Registrar::Registrar(std::string_view name, TypeGetter getter) {
  add(Registration{name, nullptr, getter});
}

const Registration* find_registration(std::string_view name) {
  for (const auto& e : table().entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::span<const Registration> registrations() { return table().entries; }

std::string_view duplicate_registration() { return table().duplicate; }

}  // namespace vortanix::py
