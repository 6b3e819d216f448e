#include "trellune/ast/print.hpp"

#include <charconv>
#include <cmath>

#include "trellune/util/fault.hpp"
#include "support/utf8.hpp"

namespace trellune {

namespace {

bool reads_as_int(std::string_view t) {
  std::string_view d = t;
  if (!d.empty() && (d[0] == '-' || d[0] == '+')) d.remove_prefix(1);
  if (d.empty()) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  std::int64_t v = 0;
  std::string_view n = t[0] == '+' ? t.substr(1) : t;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  return ec == std::errc() && p == n.data() + n.size();
}

}  // namespace

void print_literal(std::string& out, const Literal& lit) {
  switch (lit.kind()) {
    case Literal::Kind::Int:
      out += std::to_string(lit.expect_int());
      return;
    case Literal::Kind::Float: {
      const double v = lit.expect_float();
      if (std::isnan(v)) {
        out += "NaN";
      } else if (std::isinf(v)) {
        out += v > 0 ? "inf" : "-inf";
      } else {
        char buf[400];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        const std::string_view text(buf, static_cast<std::size_t>(end - buf));
        out += text;
        if (reads_as_int(text)) out += ".0";
      }
      return;
    }
    case Literal::Kind::String:
      print_quoted(out, lit.expect_string().str());
      return;
    case Literal::Kind::Bool:
      out += lit.expect_bool() ? "true" : "false";
      return;
    case Literal::Kind::Unit:
      out += "()";
      return;
  }
}

void print_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    const char32_t c = support::utf8_decode(text, i, len);
    const bool malformed = c == 0xFFFD && !(text.substr(i, 3) == "\xEF\xBF\xBD");
    if (malformed) {
      out.push_back(text[i]);  // kept byte for byte so the value survives
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c == U'"') {
      out += "\\\"";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\0') {
      out += "\\0";
    } else if (support::is_unprintable(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

std::string quote_text(std::string_view text) {
  std::string out;
  print_quoted(out, text);
  return out;
}

void print(std::string& out, const Schema& s) {
  out.push_back('(');
  print_detail::list(out, s.input);
  out += ") ";
  out += s.output.str();
}

void print(std::string& out, const Variant& v) {
  out.push_back('(');
  out += v.name.str();
  if (!v.types.empty()) {
    out.push_back(' ');
    print_detail::list(out, v.types);
  }
  if (v.cost) out += fmt::format(" :cost {}", *v.cost);
  out.push_back(')');
}

// ------------------------------------------------------------ literal helpers

namespace {
[[noreturn]] void wrong_kind(const char* wanted, const Literal& lit) {
  engine_fault(fmt::format("Expected {}, got {}", wanted, lit.to_string()));
}
}  // namespace

std::int64_t Literal::expect_int() const {
  if (auto* v = std::get_if<0>(&value_)) return *v;
  wrong_kind("Int", *this);
}

double Literal::expect_float() const {
  if (auto* v = std::get_if<1>(&value_)) return v->value;
  wrong_kind("Float", *this);
}

EngineSymbol Literal::expect_string() const {
  if (auto* v = std::get_if<2>(&value_)) return *v;
  wrong_kind("String", *this);
}

bool Literal::expect_bool() const {
  if (auto* v = std::get_if<3>(&value_)) return *v;
  wrong_kind("Bool", *this);
}

std::string Literal::to_string() const {
  std::string out;
  print_literal(out, *this);
  return out;
}

std::string Literal::to_debug_string() const {
  switch (kind()) {
    case Kind::Int:
      return fmt::format("Int({})", expect_int());
    case Kind::Float:
      return fmt::format("Float({})", to_string());
    case Kind::String:
      return fmt::format("String({})", quote_text(expect_string().str()));
    case Kind::Bool:
      return fmt::format("Bool({})", expect_bool());
    case Kind::Unit:
      return "Unit";
  }
  return "Unit";
}

const char* to_string(FunctionSubtype s) {
  switch (s) {
    case FunctionSubtype::Constructor:
      return "Constructor";
    case FunctionSubtype::Relation:
      return "Relation";
    case FunctionSubtype::Custom:
      return "Custom";
  }
  return "Custom";
}

std::string Schema::to_debug_string() const {
  std::string out = "Schema { input: [";
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (i) out += ", ";
    out += quote_text(input[i].str());
  }
  out += fmt::format("], output: {} }}", quote_text(output.str()));
  return out;
}

}  // namespace trellune
