#pragma once
// The integration error lives with the exact core, so that the Risch cases
// below the driver can report it without linking the driver.
#include "core/integrate/exact/integrate_error.hpp"
