#pragma once
// The printer: every syntax node written back as text of the rule language.
// Surface and resolved nodes print alike (heads and variables by name; sorts
// and spans are never written). Lists use single spaces; only rules span
// several lines.
#include <string>
#include <string_view>

#include "trellune/ast/desugared.hpp"
#include "trellune/ast/tree.hpp"

namespace trellune {

// Text of a literal: integers in decimal, floats as the shortest round-trip
// digits in positional notation (".0" appended when that reads as an
// integer; NaN, inf, -inf), strings quoted and escaped as the reader reads
// them, true/false, ().
void print_literal(std::string& out, const Literal& lit);
// A double-quoted string with the reader's escapes (\\ \" \t \r \n \0 and
// \u{hex} for other unprintable characters).
void print_quoted(std::string& out, std::string_view text);
std::string quote_text(std::string_view text);

inline void print(std::string& out, const Literal& lit) { print_literal(out, lit); }
inline void print(std::string& out, EngineSymbol s) { out += s.str(); }
void print(std::string& out, const Schema& s);
void print(std::string& out, const Variant& v);

// Both forms are instantiated once, in print.cpp.
template <class H, class L>
void print(std::string& out, const GenericExpr<H, L>& e);
template <class H, class L>
void print(std::string& out, const GenericFact<H, L>& f);
template <class H, class L>
void print(std::string& out, const GenericAction<H, L>& a);
template <class H, class L>
void print(std::string& out, const GenericRunConfig<H, L>& c);
template <class H, class L>
void print(std::string& out, const GenericSchedule<H, L>& s);
template <class H, class L>
void print(std::string& out, const GenericDatatypeMember<H, L>& m);
template <class H, class L>
void print(std::string& out, const GenericCommand<H, L>& c);

template <class T>
std::string to_text(const T& x) {
  std::string out;
  print(out, x);
  return out;
}

}  // namespace trellune

// fmt support: every node formats as its language text.
namespace trellune::print_detail {
template <class T>
struct TextFormatter : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const T& x, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(to_text(x), ctx);
  }
};
}  // namespace trellune::print_detail

template <>
struct fmt::formatter<trellune::Literal>
    : trellune::print_detail::TextFormatter<trellune::Literal> {};
template <>
struct fmt::formatter<trellune::Schema> : trellune::print_detail::TextFormatter<trellune::Schema> {
};
template <>
struct fmt::formatter<trellune::Variant>
    : trellune::print_detail::TextFormatter<trellune::Variant> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericExpr<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericExpr<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericFact<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericFact<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericAction<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericAction<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericRunConfig<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericRunConfig<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericSchedule<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericSchedule<H, L>> {};
template <class H, class L>
struct fmt::formatter<trellune::GenericCommand<H, L>>
    : trellune::print_detail::TextFormatter<trellune::GenericCommand<H, L>> {};
