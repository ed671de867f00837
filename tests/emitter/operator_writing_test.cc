/*
 * Checks how lexer operators and keywords translate to emitter opcodes. It covers the opcode an
 * infix operator or a compound assignment writes, and the operator a compound assignment applies.
 * For short-circuit operators it covers the guard opcode that takes the place of an infix one.
 * Keywords that spell an operator share that operator's writing and may carry a hint that prefers
 * the symbol.
 */
#include "core/emitter/operator_writing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

namespace vaxo_core::emitter {
namespace {

using lexer::Keyword;
using lexer::Operator;

// The short-circuit and null-coalescing operators have no infix or compound opcode, because a
// guard writes them instead. Counted over all operators, 14 have an infix opcode and 6 have a
// compound one.
TEST(OperatorWriting, InfixAndCompound) {
  EXPECT_EQ(to_infix_op(Operator::Plus), OpCode::Add);
  EXPECT_EQ(to_infix_op(Operator::PlusAssign), std::nullopt);
  EXPECT_EQ(to_infix_op(Operator::LessEqual), OpCode::Lte);
  EXPECT_EQ(to_infix_op(Operator::TildeNotEqual), OpCode::Naeq);
  EXPECT_EQ(to_infix_op(Operator::LogicalAnd), std::nullopt);
  EXPECT_EQ(to_infix_op(Operator::NullCoalescing), std::nullopt);
  EXPECT_EQ(to_compound_op(Operator::CaretAssign), OpCode::Pow);
  EXPECT_EQ(to_compound_op(Operator::LogicalAndAssign), std::nullopt);
  EXPECT_EQ(to_compound_op(Operator::NullCoalescingAssign), std::nullopt);
  EXPECT_EQ(to_compound_op(Operator::Plus), std::nullopt);
  int infix = 0, compound = 0;
  // Casting each index below kOperatorCount to Operator assumes the enumerators run from zero
  // without gaps.
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    infix += to_infix_op(static_cast<Operator>(i)).has_value();
    compound += to_compound_op(static_cast<Operator>(i)).has_value();
  }
  EXPECT_EQ(infix, 14);
  EXPECT_EQ(compound, 6);
}

// The short-circuit assignments find their guard through the operator their
// text applies; a longer operator sharing the prefix is not taken for it.
TEST(OperatorWriting, CompoundAssignmentsApplyTheOperatorTheirTextEndsWith) {
  EXPECT_EQ(applied_operator(Operator::PlusAssign), Operator::Plus);
  EXPECT_EQ(applied_operator(Operator::CaretAssign), Operator::Caret);
  EXPECT_EQ(applied_operator(Operator::LogicalOrAssign), Operator::LogicalOr);
  EXPECT_EQ(applied_operator(Operator::NullCoalescingAssign), Operator::NullCoalescing);
  // A short-circuit assignment takes the guard of the operator it applies: If for the and form,
  // IfNil for the null-coalescing form.
  EXPECT_EQ(writing(*applied_operator(Operator::LogicalAndAssign)).guard, OpCode::If);
  EXPECT_EQ(writing(*applied_operator(Operator::NullCoalescingAssign)).guard, OpCode::IfNil);
  // `=`, `==` and `!=` end in `=` but assign nothing.
  EXPECT_EQ(applied_operator(Operator::Assign), std::nullopt);
  EXPECT_EQ(applied_operator(Operator::Equal), std::nullopt);
  EXPECT_EQ(applied_operator(Operator::NotEqual), std::nullopt);
  EXPECT_EQ(applied_operator(Operator::Plus), std::nullopt);
}

TEST(OperatorWriting, KeywordsWriteAsTheOperatorTheySpell) {
  // And and Or reach the same guards as the logical operators, If and IfNot. Not has a prefix
  // opcode only.
  EXPECT_EQ(writing(Keyword::And).guard, OpCode::If);
  EXPECT_EQ(writing(Keyword::Or).guard, OpCode::IfNot);
  EXPECT_EQ(writing(Keyword::Not).prefix, OpCode::Not);
  EXPECT_EQ(writing(Keyword::Not).infix, std::nullopt);  // an infix `not` writes as nothing
  EXPECT_EQ(writing(Keyword::In).infix, OpCode::In);
  // Only And and Not carry a hint here, naming the preferred logical operator. In has no hint, and
  // Is spells no operator.
  EXPECT_EQ(preferred_operator_hint(Keyword::And), DiagnosticCode::PreferLogicalOperatorAnd);
  EXPECT_EQ(preferred_operator_hint(Keyword::Not), DiagnosticCode::PreferLogicalOperatorNot);
  EXPECT_EQ(preferred_operator_hint(Keyword::In), std::nullopt);
  EXPECT_EQ(spelled_operator(Keyword::Or), Operator::LogicalOr);
  EXPECT_EQ(spelled_operator(Keyword::Is), std::nullopt);
  EXPECT_EQ(writing(Keyword::Let).infix, std::nullopt);
}

}  // namespace
}  // namespace vaxo_core::emitter
