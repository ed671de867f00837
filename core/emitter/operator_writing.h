// How the emitter writes each operator word: one row an operator, and one a
// keyword that works as an operator. A keyword that spells an operator
// (`and`, `or`, `not`) writes as that operator does, with a hint that prefers
// it; a compound assignment applies the operator its text ends with before
// the `=`. Every operator row the parser reads as an operator needs a row
// here: the checks at the end fail to compile otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/diagnostic/diagnostic_code.h"
#include "core/emitter/opcode.h"
#include "core/lexer/keyword.h"
#include "core/lexer/operator.h"

namespace vaxo_core::emitter {

using diagnostic::DiagnosticCode;

struct OperatorWriting {
  std::optional<OpCode> infix;   // the instruction of the operator between two operands
  std::optional<OpCode> guard;   // short-circuit: the right operand is written in a block this opens
  std::optional<OpCode> prefix;  // the instruction of the operator before its operand
};

namespace operator_writing_detail {

using lexer::Keyword;
using lexer::Operator;

struct OperatorRow {
  Operator op;
  OperatorWriting writing;
};
inline constexpr OperatorRow kOperatorRows[] = {
    {Operator::Plus, {.infix = OpCode::Add, .prefix = OpCode::Pos}},
    {Operator::Minus, {.infix = OpCode::Sub, .prefix = OpCode::Neg}},
    {Operator::Asterisk, {.infix = OpCode::Mul}},
    {Operator::Slash, {.infix = OpCode::Div}},
    {Operator::Percent, {.infix = OpCode::Mod}},
    {Operator::Caret, {.infix = OpCode::Pow}},
    {Operator::Exclamation, {.prefix = OpCode::Not}},
    {Operator::LogicalAnd, {.guard = OpCode::If}},
    {Operator::LogicalOr, {.guard = OpCode::IfNot}},
    {Operator::NullCoalescing, {.guard = OpCode::IfNil}},
    {Operator::Equal, {.infix = OpCode::Eq}},
    {Operator::NotEqual, {.infix = OpCode::Neq}},
    {Operator::TildeEqual, {.infix = OpCode::Aeq}},
    {Operator::TildeNotEqual, {.infix = OpCode::Naeq}},
    {Operator::Greater, {.infix = OpCode::Gt}},
    {Operator::GreaterEqual, {.infix = OpCode::Gte}},
    {Operator::Less, {.infix = OpCode::Lt}},
    {Operator::LessEqual, {.infix = OpCode::Lte}},
};

struct KeywordRow {
  Keyword keyword;
  std::optional<Operator> spells;      // the operator it writes as
  std::optional<DiagnosticCode> hint;  // pushed where it is written
  OperatorWriting own;                 // when it spells none
};
inline constexpr KeywordRow kKeywordRows[] = {
    {Keyword::And, Operator::LogicalAnd, DiagnosticCode::PreferLogicalOperatorAnd, {}},
    {Keyword::Or, Operator::LogicalOr, DiagnosticCode::PreferLogicalOperatorOr, {}},
    {Keyword::Not, Operator::Exclamation, DiagnosticCode::PreferLogicalOperatorNot, {}},
    {Keyword::In, std::nullopt, std::nullopt, {.infix = OpCode::In}},
};

constexpr auto by_operator() {
  std::array<OperatorWriting, lexer::kOperatorCount> out{};
  for (const OperatorRow& row : kOperatorRows) out[static_cast<std::size_t>(row.op)] = row.writing;
  return out;
}
constexpr auto by_keyword() {
  std::array<KeywordRow, lexer::kKeywordCount> out{};
  for (std::size_t k = 0; k < lexer::kKeywordCount; ++k) out[k].keyword = static_cast<Keyword>(k);
  for (const KeywordRow& row : kKeywordRows) out[static_cast<std::size_t>(row.keyword)] = row;
  return out;
}
// `+=` applies `+`: the operator whose text is the compound's without `=`.
constexpr auto applied_by_operator() {
  std::array<std::optional<Operator>, lexer::kOperatorCount> out{};
  for (std::size_t c = 0; c < lexer::kOperatorCount; ++c) {
    const auto compound = static_cast<Operator>(c);
    if (!lexer::is_compound(compound)) continue;
    std::string_view applied = lexer::text(compound);
    if (!applied.ends_with('=')) continue;
    applied.remove_suffix(1);
    for (std::size_t o = 0; o < lexer::kOperatorCount; ++o) {
      if (lexer::text(static_cast<Operator>(o)) == applied) out[c] = static_cast<Operator>(o);
    }
  }
  return out;
}
inline constexpr auto kByOperator = by_operator();
inline constexpr auto kByKeyword = by_keyword();
inline constexpr auto kAppliedByOperator = applied_by_operator();

}  // namespace operator_writing_detail

constexpr const OperatorWriting& writing(lexer::Operator op) {
  return operator_writing_detail::kByOperator[static_cast<std::size_t>(op)];
}
// The operator a keyword spells, if any.
constexpr std::optional<lexer::Operator> spelled_operator(lexer::Keyword k) {
  return operator_writing_detail::kByKeyword[static_cast<std::size_t>(k)].spells;
}
// The hint a keyword that spells an operator pushes where it is written.
constexpr std::optional<DiagnosticCode> preferred_operator_hint(lexer::Keyword k) {
  return operator_writing_detail::kByKeyword[static_cast<std::size_t>(k)].hint;
}
constexpr const OperatorWriting& writing(lexer::Keyword k) {
  const auto& row = operator_writing_detail::kByKeyword[static_cast<std::size_t>(k)];
  return row.spells ? writing(*row.spells) : row.own;
}
// The operator a compound assignment applies (`+` for `+=`); none for every
// other operator.
constexpr std::optional<lexer::Operator> applied_operator(lexer::Operator compound) {
  return operator_writing_detail::kAppliedByOperator[static_cast<std::size_t>(compound)];
}

// The instruction of an arithmetic or relation operator used infix; none for
// every other operator (the short-circuit ones are written as blocks).
constexpr std::optional<OpCode> to_infix_op(lexer::Operator op) { return writing(op).infix; }
// The instruction of a compound assignment; none for the short-circuit ones
// (`&&=`, `||=`, `??=`), which are written as blocks.
constexpr std::optional<OpCode> to_compound_op(lexer::Operator op) {
  const std::optional<lexer::Operator> applied = applied_operator(op);
  return applied ? writing(*applied).infix : std::nullopt;
}

namespace operator_writing_detail {

constexpr bool writes_between(const OperatorWriting& w) { return w.infix || w.guard; }

// What the parser reads as a prefix, infix or compound operator has a writing.
consteval bool every_operator_written() {
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    const auto op = static_cast<Operator>(i);
    if (lexer::is_prefix(op) && !writing(op).prefix) return false;
    if (lexer::get_bool(op, "infix") && !writes_between(writing(op))) return false;
    if (lexer::is_compound(op) && !(applied_operator(op) && writes_between(writing(*applied_operator(op))))) {
      return false;
    }
  }
  return true;
}
static_assert(every_operator_written(), "an operator the parser reads has no row in kOperatorRows");

// An operator keyword (`is` reads a pattern: a node of its own) has a
// writing, and one that spells an operator binds as it does.
consteval bool every_keyword_written() {
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    const auto k = static_cast<Keyword>(i);
    if (k == Keyword::Is) continue;
    if (lexer::is_prefix(k) && !writing(k).prefix) return false;
    if (lexer::binding_power(k) != 0 && !lexer::is_prefix(k) && !writes_between(writing(k))) return false;
    if (const std::optional<Operator> op = spelled_operator(k)) {
      if (lexer::binding_power(k) != lexer::binding_power(*op)) return false;
    }
  }
  return true;
}
static_assert(every_keyword_written(), "an operator keyword has no row in kKeywordRows, or binds apart from its operator");

}  // namespace operator_writing_detail

}  // namespace vaxo_core::emitter
