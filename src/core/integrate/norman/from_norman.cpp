// A Risch–Norman failure as an integration failure.
#include <string>
#include <utility>

#include "core/integrate/norman/norman.hpp"
#include "core/integrate/exact/integrate_error.hpp"

namespace vortanix {

IntegrateError IntegrateError::from_norman(norman::NormanError failure) {
  return integrate_error::NotImplemented{"risch-norman: " + failure.message()};
}

}  // namespace vortanix
