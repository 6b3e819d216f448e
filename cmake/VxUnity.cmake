# The libraries under src/ and the test binaries compile their files in
# batches: each batch is one translation unit that includes eight .cpp files,
# so the headers they share are parsed once and the templates they share are
# instantiated once (a third less compile time over the whole build). On two
# cores that is the difference between a cold build in budget and one over it.
#
# A file is left out of the batches when it cannot share a unit with the
# files beside it: its file-scope helpers have the names of another file's,
# or a using-directive of another file changes what its names mean. The list
# is meant to shrink: renaming such a helper (or moving a copy shared by
# several files into one header) takes the file off it.
option(VORTANIX_UNITY_BUILD "Compile each library's files in batches" ON)
set(VX_UNITY_BATCH_SIZE 8)

set(VX_UNITY_ALONE
  src/core/flint/poly_factor.cpp
  src/core/holonomic/mod_recurrence.cpp
  src/core/holonomic/telescope/azeil_boundary.cpp
  src/core/holonomic/telescope/boundary.cpp
  src/core/holonomic/telescope/hyperexp.cpp
  src/core/holonomic/telescope/hyperterm.cpp
  src/core/holonomic/telescope/md_boundary.cpp
  src/core/holonomic/telescope/md_poly.cpp
  src/core/integrate/algebraic/parametrize.cpp
  src/core/integrate/algebraic/radicals/ansatz.cpp
  src/core/integrate/algebraic/radicals/radical_field.cpp
  src/core/integrate/algebraic/radicals/radicand_shape.cpp
  src/core/integrate/algebraic/radicals/substitution/reduce.cpp
  src/core/integrate/exact/poly_rde.cpp
  src/core/integrate/exact/ratfn.cpp
  src/core/integrate/heuristics/by_parts/forms.cpp
  src/core/integrate/heuristics/by_parts/rewriters.cpp
  src/core/integrate/heuristics/special_polylog.cpp
  src/core/integrate/heuristics/trig_rules.cpp
  src/core/integrate/heuristics/u_substitution.cpp
  src/core/lattice/lattice_error.cpp
  src/core/logic/sign_facts.cpp
  src/core/matrix/eigen/eigenvalues.cpp
  src/core/matrix/eigen/jordan.cpp
  src/core/matrix/eigen/matrix_exp.cpp
  src/core/matrix/eigen/minimal_polynomial.cpp
  src/core/matrix/eigen/poly_reading.cpp
  src/core/matrix/eigen/qr.cpp
  src/core/matrix/eigen/rational_roots.cpp
  src/core/matrix/lu.cpp
  src/core/matrix/matrix_error.cpp
  src/core/modular/prime_proof.cpp
  src/core/poly/groebner/packed.cpp
  src/core/poly/puiseux/factor_in_field.cpp
  src/core/print/latex.cpp
  src/core/print/unicode.cpp
  src/core/real/sos_search.cpp
  src/core/simplify/rules_const_fold.cpp
  src/core/solver/homotopy/kernels.cpp
  src/core/transform/laplace.cpp
  src/core/transform/ztransform.cpp
  src/core/validated/bounds/verified_integral.cpp
  src/core/validated/bounds/verified_sign.cpp
  src/core/validated/taylor_rules_gamma.cpp
  src/core/validated/taylor_rules_inverse.cpp
  src/core/validated/taylor_rules_trig.cpp
  src/py/bounds.cpp
  src/py/derived.cpp
  src/py/diophantine.cpp
  src/py/matrix_eigen.cpp
  src/py/ratfun.cpp
  src/trellune/query/plan.cpp
  src/trellune/sort/bigrat.cpp
  src/trellune/sort/i64.cpp
  tests/cpp/algebraic/coates_test.cpp
  tests/cpp/algebraic/elliptic_test.cpp
  tests/cpp/algebraic/find_order_test.cpp
  tests/cpp/algebraic/integral_basis_test.cpp
  tests/cpp/algebraic/jacobian_test.cpp
  tests/cpp/algebraic/local_series_test.cpp
  tests/cpp/algebraic/radical_field_test.cpp
  tests/cpp/algebraic/residues_test.cpp
  tests/cpp/algebraic/simple_radical_test.cpp
  tests/cpp/algebraic/sqrt_rde_test.cpp
  tests/cpp/algebraic/torsion_test.cpp
  tests/cpp/algebraic/vanhoeij_test.cpp
  tests/cpp/dense/yun_test.cpp
  tests/cpp/flint/flint_rational_test.cpp
  tests/cpp/flint/flint_steps_test.cpp
  tests/cpp/flint/flint_test.cpp
  tests/cpp/flint/poly_factor_test.cpp
  tests/cpp/integrate/algebraic/radicals/tower_rde_test.cpp
  tests/cpp/integrate/algebraic/verdict/trager_residue_test.cpp
  tests/cpp/integrate/exact_core_test.cpp
  tests/cpp/modular/modular_test.cpp
  tests/cpp/real/real_test.cpp
  tests/cpp/simplify/simplify_pattern_test.cpp
  tests/cpp/simplify/simplify_test.cpp
  tests/cpp/simplify/simplify_trig_test.cpp
  tests/cpp/solver/parametric_test.cpp
  tests/cpp/sum/qfield_test.cpp
  tests/cpp/telescope/md_test.cpp
  tests/cpp/telescope/qfield_expr_test.cpp
  tests/cpp/telescope/qfrac2_test.cpp
  tests/cpp/telescope/zeilberger_test.cpp
  tests/cpp/trellune/trellune_front_print_test.cpp
  tests/cpp/validated/taylor_test.cpp
  tests/cpp/validated/tight_box_test.cpp
  tests/cpp/validated/validated_taylor_expint_test.cpp
)

# Turns the unity build on for target (made in the calling directory),
# leaving out the files of VX_UNITY_ALONE.
function(vx_unity target)
  if(NOT VORTANIX_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VX_UNITY_BATCH_SIZE})
  # GCC warns of a class whose member's type is file-local when the class is
  # defined outside the main file, as a header's would be; in a batch every
  # .cpp is outside the main file, and such a class is file-local anyway.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  # Source properties belong to the directory that made the target; marking
  # every listed file here also covers sources added to the target later.
  list(TRANSFORM VX_UNITY_ALONE PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE alone)
  set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
