#pragma once
// Double-precision Legendre elliptic integrals in the parameter convention
// (m = k²). Nothing where the integral is not real and finite.
#include <optional>

namespace vortanix::elliptic {

std::optional<double> k_f64(double m);
std::optional<double> e_f64(double m);
std::optional<double> e_incomplete_f64(double phi, double m);
std::optional<double> f_f64(double phi, double m);
std::optional<double> pi_f64(double n, double phi, double m);

}  // namespace vortanix::elliptic
