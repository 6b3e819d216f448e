#pragma once
// Registers the solvers over radicals with the transcendental Risch cases,
// which sit below this area and reach them through their hooks.
namespace vortanix::radical_risch {
void install();
}  // namespace vortanix::radical_risch
