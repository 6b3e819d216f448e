/*
 * Checks that a fault raised by internal_fault reaches the catcher with its text unchanged.
 */
#include <gtest/gtest.h>

#include "core/kernel/fault.hpp"

TEST(InternalFault, CarriesItsMessage) {
  try {
    vortanix::internal_fault("ExprPool: ExprId out of range");
    FAIL() << "no fault thrown";
  } catch (const vortanix::InternalFault& f) {
    EXPECT_STREQ(f.what(), "ExprPool: ExprId out of range");
  }
}
