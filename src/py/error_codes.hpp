#pragma once
// The code tables as the Python boundary reads them: every family's rows (code
// and remediation, in variant order; the data lives beside the engine error
// types in core/kernel/errors) and the exception class each family raises.
#include <Python.h>

#include <cstddef>
#include <span>

#include "core/kernel/errors.hpp"

namespace vortanix::py {

// The row of variant `index`; an index beyond the table is an internal fault.
const ErrorRow& family_row(ErrorFamily f, std::size_t index);

// The class a family's conversion raises. Budget rows raise
// BudgetExceededError; Integration names IntegrationError (marked budget
// failures go to BudgetExceededError); Ideal raises VortanixError.
PyObject* family_class(ErrorFamily f);

}  // namespace vortanix::py
