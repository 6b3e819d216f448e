#pragma once
// Errors of the polynomial layer: conversion of an expression to a polynomial,
// resultants, real-root isolation and partial fractions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace poly_expr_error {
struct UnexpectedSymbol {
  std::string name;
  friend bool operator==(const UnexpectedSymbol&, const UnexpectedSymbol&) = default;
};
struct NonIntegerCoefficient {
  friend bool operator==(const NonIntegerCoefficient&, const NonIntegerCoefficient&) = default;
};
// exponent: the exponent's text where the reader reports it, else empty.
struct NegativeExponent {
  std::string exponent{};
  friend bool operator==(const NegativeExponent&, const NegativeExponent&) = default;
};
struct ExponentTooLarge {
  std::string exponent{};
  friend bool operator==(const ExponentTooLarge&, const ExponentTooLarge&) = default;
};
struct NonConstantExponent {
  friend bool operator==(const NonConstantExponent&, const NonConstantExponent&) = default;
};
// A function application, or (node not empty) a node that is neither a
// number, a variable, a sum, a product, a power nor a function: node is its
// kind ("piecewise", "predicate", "quantifier", "big-O", "root sum") for the
// readers that report it, and name is empty.
struct UnsupportedFunction {
  std::string name;
  std::string node{};
  friend bool operator==(const UnsupportedFunction&, const UnsupportedFunction&) = default;
};
struct ZeroDenominator {
  friend bool operator==(const ZeroDenominator&, const ZeroDenominator&) = default;
};
}  // namespace poly_expr_error

// Expression to polynomial ("E-POLY-001".."007").
class PolyExprError
    : public VariantError<poly_expr_error::UnexpectedSymbol, poly_expr_error::NonIntegerCoefficient,
                          poly_expr_error::NegativeExponent, poly_expr_error::ExponentTooLarge,
                          poly_expr_error::NonConstantExponent,
                          poly_expr_error::UnsupportedFunction, poly_expr_error::ZeroDenominator> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace resultant_op_error {
struct NotPolynomial {
  PolyExprError error;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct FlintFailed {
  friend bool operator==(const FlintFailed&, const FlintFailed&) = default;
};
}  // namespace resultant_op_error

// resultant / subresultant_prs ("E-RES-001", "E-RES-003").
class ResultantOpError
    : public VariantError<resultant_op_error::NotPolynomial, resultant_op_error::FlintFailed> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace real_root_op_error {
struct NotPolynomial {
  PolyExprError error;
  friend bool operator==(const NotPolynomial&, const NotPolynomial&) = default;
};
struct ZeroPolynomial {
  friend bool operator==(const ZeroPolynomial&, const ZeroPolynomial&) = default;
};
}  // namespace real_root_op_error

// real_roots / refine_root ("E-ROOT-001", "E-ROOT-002").
class RealRootOpError
    : public VariantError<real_root_op_error::NotPolynomial, real_root_op_error::ZeroPolynomial> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace apart_error {
struct NotRational {
  friend bool operator==(const NotRational&, const NotRational&) = default;
};
struct ZeroDenominator {
  friend bool operator==(const ZeroDenominator&, const ZeroDenominator&) = default;
};
struct FactorizationFailed {
  friend bool operator==(const FactorizationFailed&, const FactorizationFailed&) = default;
};
}  // namespace apart_error

// Partial fractions; the binding `apart` owns its codes.
class ApartError : public VariantError<apart_error::NotRational, apart_error::ZeroDenominator,
                                       apart_error::FactorizationFailed> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

VX_ERROR_TRAITS(PolyExprError, "polynomial conversion", ConversionError);

VX_ERROR_TRAITS(ResultantOpError, "resultant", ResultantError);

VX_ERROR_TRAITS(RealRootOpError, "real root", RealRootError);

}  // namespace vortanix
