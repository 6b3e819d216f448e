// The refusals that travel in the errors: the matrix area's undecided zero
// test, which turns a family's generic variant into that refusal, and the
// ideal refusal. Apart from the tables in
// errors_test.cpp: these start a thread, so the thread-sanitizer build runs
// them and links only the areas they read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "core/ideal/ideal_error.hpp"
#include "core/kernel/errors.hpp"
#include "core/lattice/lattice_error.hpp"
#include "core/matrix/matrix_error.hpp"

namespace vortanix {
namespace {

ZeroTestError entry(const char* text) { return ZeroTestError(text, false); }
ZeroTestError determinant(const char* text) { return ZeroTestError(text, true); }

TEST(ZeroTestRefusal, SingularMatrixReportsTheZeroTestItCarries) {
  const MatrixOpError singular = matrix_op_error::SingularMatrix{determinant("a*d - b*c")};
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::NotSquare{})).code, "E-MAT-002");
  for (int twice = 0; twice < 2; ++twice) {  // reporting leaves the error as it was
    ErrorReport r = report_with_zero_test(singular);
    EXPECT_EQ(r.code, "E-MAT-004");
    EXPECT_EQ(r.message, determinant("a*d - b*c").message());
  }
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::SingularMatrix{})).code,
            "E-MAT-003");
}

TEST(ZeroTestRefusal, ZeroTestCodesFollowTheCarriedTestNotTheFamily) {
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::SingularMatrix{entry("e")})).code,
            "E-LINALG-010");
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{determinant("d")})).code,
            "E-MAT-004");
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::NotSquare{})).code, "E-EIGEN-001");
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::Eigenvectors{entry("v")})).code,
            "E-LINALG-010");
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::Eigenvectors{})).code,
            "E-EIGEN-006");
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{})).code, "E-LINALG-007");
}

// An error made on a worker thread brings its zero test along.
TEST(ZeroTestRefusal, TheZeroTestTravelsWithItsErrorAcrossThreads) {
  std::optional<LinAlgError> made;
  std::thread([&] { made = LinAlgError(lin_alg_error::OutsideField{entry("x - y")}); }).join();
  ASSERT_TRUE(made);
  EXPECT_EQ(report_with_zero_test(*made), make_report(entry("x - y")));
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{})).code, "E-LINALG-007");
}

// The ideal refusal travels in the error: the text variant naming the refused
// operation is reported with that refusal's code; without one it is its own.
TEST(IdealRefusal, TheTextVariantNamingAnOperationIsItsRefusal) {
  EXPECT_EQ(report_with_refusal(IdealError(ideal_error::NoGenerators{})).code, "E-IDEAL-001");
  ErrorReport r = report_with_refusal(IdealError(ideal_error::Other{
      "radical not certified for this ideal", ideal::RefusedOperation::Radical}));
  EXPECT_EQ(r.code, "E-IDEAL-005");
  EXPECT_EQ(r.message, "radical not certified for this ideal");
  EXPECT_EQ(r.remediation, std::string(ErrorTraits<IdealError>::rows()[4].remediation));

  r = report_with_refusal(
      IdealError(ideal_error::Other{"not certified", ideal::RefusedOperation::PrimaryDecomposition}));
  EXPECT_EQ(r.code, "E-IDEAL-006");
  EXPECT_EQ(r.message, "not certified");
  EXPECT_EQ(r.remediation, std::string(ErrorTraits<IdealError>::rows()[5].remediation));

  r = report_with_refusal(IdealError(ideal_error::Other{"internal"}));
  EXPECT_EQ(r.code, "E-IDEAL-004");
  EXPECT_EQ(r.message, "internal");
}

TEST(ZeroTestRefusal, ErrorReportRunsTheTraitHooks) {
  EXPECT_EQ(error_report(LinAlgError(lin_alg_error::OutsideField{entry("a - b")})),
            make_report(entry("a - b")));
  EXPECT_EQ(error_report(IdealError(ideal_error::Other{"x", ideal::RefusedOperation::Radical})).code,
            "E-IDEAL-005");
  // without a hook the report is the type's own
  EXPECT_EQ(error_report(LatticeOpError(lattice_op_error::NoRows{})).code, "E-LAT-001");
}

}  // namespace
}  // namespace vortanix
