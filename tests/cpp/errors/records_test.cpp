// The per-thread record of the matrix area, which turns a family's generic
// variant into the refusal the area recorded, and the ideal refusal, which
// travels in the error. Apart from the tables in
// errors_test.cpp: these start a thread, so the thread-sanitizer build runs
// them and links only the areas they read.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/ideal/ideal_error.hpp"
#include "core/kernel/errors.hpp"
#include "core/lattice/lattice_error.hpp"
#include "core/matrix/matrix_error.hpp"
#include "core/matrix/zero_test.hpp"

namespace vortanix {
namespace {

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override { zero_test::take_undecided(); }
};

TEST_F(RecordTest, UndecidedZeroTestIsTakenOnceBySingularMatrix) {
  MatrixOpError singular = matrix_op_error::SingularMatrix{};
  zero_test::record_undecided("a*d - b*c", true);
  // A variant that never means "undecided" leaves the record alone.
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::NotSquare{})).code, "E-MAT-002");
  ErrorReport r = report_with_zero_test(singular);
  EXPECT_EQ(r.code, "E-MAT-004");
  EXPECT_EQ(r.message, ZeroTestError("a*d - b*c", true).message());
  EXPECT_EQ(report_with_zero_test(singular).code, "E-MAT-003");  // the record is gone
  EXPECT_FALSE(zero_test::take_undecided());
}

TEST_F(RecordTest, ZeroTestCodesFollowTheRecordNotTheFamily) {
  zero_test::record_undecided("e", false);
  EXPECT_EQ(report_with_zero_test(MatrixOpError(matrix_op_error::SingularMatrix{})).code,
            "E-LINALG-010");
  zero_test::record_undecided("d", true);
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{})).code, "E-MAT-004");
  zero_test::record_undecided("v", false);
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::NotSquare{})).code, "E-EIGEN-001");
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::Eigenvectors{})).code,
            "E-LINALG-010");
  EXPECT_EQ(report_with_zero_test(EigenOpError(eigen_op_error::Eigenvectors{})).code,
            "E-EIGEN-006");
  EXPECT_EQ(report_with_zero_test(LinAlgError(lin_alg_error::OutsideField{})).code, "E-LINALG-007");
}

TEST_F(RecordTest, RecordsArePerThread) {
  zero_test::record_undecided("x", true);
  bool other_saw_zero_test = true;
  std::thread([&] { other_saw_zero_test = zero_test::take_undecided().has_value(); }).join();
  EXPECT_FALSE(other_saw_zero_test);
  EXPECT_TRUE(zero_test::take_undecided());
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

TEST_F(RecordTest, ErrorReportRunsTheTraitHooks) {
  zero_test::record_undecided("a - b", false);
  EXPECT_EQ(error_report(LinAlgError(lin_alg_error::OutsideField{})),
            make_report(ZeroTestError("a - b", false)));
  EXPECT_EQ(error_report(IdealError(ideal_error::Other{"x", ideal::RefusedOperation::Radical})).code,
            "E-IDEAL-005");
  // without a hook the report is the type's own
  zero_test::record_undecided("c", true);
  EXPECT_EQ(error_report(LatticeOpError(lattice_op_error::NoRows{})).code, "E-LAT-001");
  EXPECT_TRUE(zero_test::take_undecided());
}

}  // namespace
}  // namespace vortanix
