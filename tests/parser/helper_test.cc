// The token parsers: token, token_or_insert, variable_token, literal_token,
// and the expression placeholder.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/parser/ast_walker.h"
#include "core/parser/expressions.h"
#include "core/parser/helper.h"
#include "core/parser/patterns.h"
#include "tests/parser/support/source.h"

namespace vaxo_core::parser {
namespace {

using testing::Source;
using D = DiagnosticCode;

// The single diagnostic a recovery token carries.
SourceDiagnostic only_error(const Token& t) {
  // A token that is not a recovery token fails the expectation here and yields a default
  // diagnostic, so the caller's comparison fails too instead of the test reading a missing value.
  const auto u = t.kind.recovery();
  EXPECT_TRUE(u);
  // Exactly one error is required; zero or several also return the default, so a token carrying an
  // extra diagnostic does not pass.
  if (!u || u->errors().size() != 1) return {};
  return u->errors()[0];
}

TEST(TokenHelperTest, TokenMatchesByKindAndConsumesOnlyOnSuccess) {
  Source src("a ;");
  // "a ;" lexes to `a`, `;` and Eof, so index 0 is `a`; the failed match must leave the index at
  // 0.
  EXPECT_FALSE(helper::token(Operator::Semicolon)(src.ctx()));
  EXPECT_EQ(src.ctx().index, 0u);
  src.ctx().next();
  auto semi = helper::token(Operator::Semicolon)(src.ctx());
  ASSERT_TRUE(semi);
  EXPECT_TRUE(semi->is_borrowed());
  // Index 2 is the Eof token that `Source` appends after the last real token.
  EXPECT_EQ(src.ctx().index, 2u);
  // Before Eof `;` fails; once Eof is consumed no token is left at all.
  EXPECT_FALSE(helper::token(Operator::Semicolon)(src.ctx()));
  // Past Eof every matcher fails, but token_or_insert below still succeeds because it only
  // fabricates a token.
  src.ctx().next();
  EXPECT_FALSE(helper::token(Operator::Semicolon)(src.ctx()));
  EXPECT_FALSE(helper::variable_token(src.ctx(), true, true));
  EXPECT_FALSE(helper::literal_token(src.ctx()));
  // `;` spans bytes 2..3, so the inserted token sits at its end, the zero-width range 3..3.
  auto inserted = helper::token_or_insert(Operator::Semicolon, D::MissingSemicolon)(src.ctx());
  ASSERT_TRUE(inserted);
  EXPECT_TRUE(inserted->is_owned());
  EXPECT_EQ(inserted->range(), (ByteRange{3, 3}));

  Source kw("in x");
  EXPECT_TRUE(helper::token(Keyword::In)(kw.ctx()));
  // The first call consumed `in`; the second sees `x` and fails.
  EXPECT_FALSE(helper::token(Keyword::In)(kw.ctx()));
}

TEST(TokenHelperTest, TokenOrInsertPlacesTheTokenAtPreviousTokenEnd) {
  {
    // Tokens: `(` 0..1, `abc` 1..4, `;` 5..6; after two next() calls the current token is `;`.
    Source src("(abc ;");
    src.ctx().next();
    src.ctx().next();
    auto close = helper::token_or_insert(Operator::CloseParen, D::MissingCloseParen)(src.ctx());
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->is_owned());
    // The insertion point is the end of `abc` (4), not the start of the current `;` (5).
    EXPECT_EQ(close->range(), (ByteRange{4, 4}));
    const auto u = close->get().kind.recovery();
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->recovered() == Operator::CloseParen);
    EXPECT_EQ(only_error(**close), (SourceDiagnostic{ByteRange{4, 4}, D::MissingCloseParen}));
    // The `;` that did not match stays unconsumed.
    EXPECT_EQ(src.rest(), "; ␃");
  }
  {
    // Nothing consumed yet: the start of the first token.
    Source src("   x");
    auto comma = helper::token_or_insert(Operator::Comma, D::MissingComma)(src.ctx());
    // With no previous token, the start of the current token, here byte 3, is used.
    EXPECT_EQ(comma->range(), (ByteRange{3, 3}));
  }
  {
    // An input without tokens: offset 0.
    Source src("x");
    // A context over an empty token list, so there is neither a previous nor a current token.
    ParserContext empty = src.ctx().nested({});
    auto keyword = helper::token_or_insert(Keyword::Case, D::MissingCase)(empty);
    EXPECT_EQ(keyword->range(), (ByteRange{0, 0}));
    EXPECT_TRUE(keyword->get().kind.recovery()->recovered() == Keyword::Case);
  }
  {
    // A present token is borrowed and consumed.
    Source src(")");
    auto close = helper::token_or_insert(Operator::CloseParen, D::MissingCloseParen)(src.ctx());
    EXPECT_TRUE(close->is_borrowed());
    // Matching consumes the `)`, moving the index from 0 to 1.
    EXPECT_EQ(src.ctx().index, 1u);
  }
}

TEST(TokenHelperTest, VariableTokenRepairsMisusedKeywords) {
  struct Row {
    std::string source;
    bool underscore;
    bool global;
    bool accepted;
    std::optional<D> error;  // a flagged, owned token
    std::string stands_for;  // text form of what the token stands for
  };
  // The two flags admit `_` and `global`; either word without its flag is still taken but owned
  // and flagged. Reserved words such as `mod` and `try` are always taken as a flagged `_`, while
  // `if`, numbers and operators are refused without consuming.
  const Row rows[] = {
      {"name", false, false, true, std::nullopt, "name"},
      {"@k", false, false, true, std::nullopt, "@k"},
      {"_", false, false, true, D::UnexpectedUnderscore, "_"},
      {"_", true, false, true, std::nullopt, "_"},
      {"global", true, false, true, D::UnexpectedGlobal, "global"},
      {"global", false, true, true, std::nullopt, "global"},
      {"mod", true, true, true, D::InvalidReservedKeyword, "_"},
      {"try", false, false, true, D::InvalidReservedKeyword, "_"},
      {"if", true, true, false, std::nullopt, ""},
      {"1", true, true, false, std::nullopt, ""},
      {"+", true, true, false, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    // The trace reads, for example, "global 10" for underscore true and global false.
    SCOPED_TRACE(row.source + " " + std::to_string(row.underscore) + std::to_string(row.global));
    Source src(row.source);
    auto name = helper::variable_token(row.underscore, row.global)(src.ctx());
    ASSERT_EQ(name.has_value(), row.accepted);
    if (!name) {
      EXPECT_EQ(src.ctx().index, 0u);
      continue;
    }
    EXPECT_EQ(src.ctx().index, 1u);
    if (row.error) {
      ASSERT_TRUE(name->is_owned());
      // The diagnostic spans the whole misused token, its own lexed range.
      EXPECT_EQ(only_error(**name), (SourceDiagnostic{src.tokens()[0].range, *row.error}));
      // An owned token stands for another token; `try`, for instance, stands for `_`.
      EXPECT_EQ(name->get().kind.recovery()->recovered().to_string(), row.stands_for);
    } else {
      EXPECT_TRUE(name->is_borrowed());
      EXPECT_EQ(name->to_string(), row.stands_for);
    }
  }
}

TEST(TokenHelperTest, LiteralTokenTakesLiteralsOnly) {
  struct Row {
    std::string source;
    bool accepted;
  };
  // Only single literal tokens pass. An interpolated string, an operator-led `-1`, an empty input
  // and a literal followed by `:` (as in "true: 1") are refused, and refusal consumes nothing.
  const Row rows[] = {
      {"1", true},     {"1.5", true},  {"'s'", true},    {"true", true},     {"false", true}, {"nil", true},
      {"nan", true},   {"inf", true},  {"\"${a}\"", false}, {"true: 1", false}, {"x", false},    {"-1", false},
      {"in", false},   {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Source src(row.source);
    auto literal = helper::literal_token(src.ctx());
    EXPECT_EQ(literal.has_value(), row.accepted);
    EXPECT_EQ(src.ctx().index, row.accepted ? 1u : 0u);
    if (literal) {
      EXPECT_TRUE(literal->is_borrowed());
    }
  }
}

TEST(TokenHelperTest, ExpressionExpectedIsAZeroWidthPlaceholder) {
  // Byte 7 is arbitrary; every part of the placeholder must sit at it.
  Expression e = expressions::expression_expected(7);
  EXPECT_EQ(range(e), (ByteRange{7, 7}));
  const auto* u = e.get_if<Expression::Unknown>();
  ASSERT_NE(u, nullptr);
  // The placeholder recovers no expression; it holds one owned empty-kind token and the single
  // ExpressionExpected error.
  EXPECT_EQ(u->recovered, nullptr);
  ASSERT_EQ(u->tokens.size(), 1u);
  EXPECT_TRUE(u->tokens[0].is_owned());
  EXPECT_TRUE(u->tokens[0]->kind.is_empty());
  ASSERT_EQ(u->errors.size(), 1u);
  EXPECT_EQ(u->errors[0], (SourceDiagnostic{ByteRange{7, 7}, D::ExpressionExpected}));
}

TEST(TokenHelperTest, ListTokenClasses) {
  Source src(") ] } ; return break continue case else in let const , ( x if");
  std::string closers, followers;
  for (const Token& t : src.tokens()) {
    closers += helper::is_list_closer(t) ? '1' : '0';
    followers += helper::is_comma_free_follower(t) ? '1' : '0';
  }
  // Seventeen tokens: the twelve from `)` to `const`, then `,`, `(`, `x`, `if`, then the Eof that
  // `Source` appends, which both classes include.
  EXPECT_EQ(closers, "111" "0000000000000" "1");
  // `,` is a list closer's companion but not a comma-free follower, and `(` is neither.
  EXPECT_EQ(followers, "111111111111" "0000" "1");
}

// The operators and keywords `stop` accepts, in declared order, each
// followed by a space.
template <typename Stop>
std::pair<std::string, std::string> stop_set(Stop stop) {
  std::string operators, keywords;
  // Each index below the count is cast to the enum, and a zero-width token of that kind is offered
  // to `stop`.
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    const auto op = static_cast<Operator>(i);
    if (stop(Token::make(TokenKind(op), ByteRange{0, 0}))) operators += std::string(lexer::text(op)) + " ";
  }
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    const auto kw = static_cast<Keyword>(i);
    if (stop(Token::make(TokenKind(kw), ByteRange{0, 0}))) keywords += std::string(lexer::text(kw)) + " ";
  }
  // The first string holds the operators and the second the keywords, each name followed by a
  // space, so an empty set gives "".
  return {operators, keywords};
}

// An Unknown stretch must end at exactly these, or recovery swallows a
// bracket or a statement; names never stop one, the end of input always does.
TEST(TokenHelperTest, StopSets) {
  const auto [expression_ops, expression_kws] = stop_set(expressions::is_expression_stop);
  // Expression stops take `=` and every compound assignment but not `,`.
  EXPECT_EQ(expression_ops, "( ) [ ] += -= *= /= %= ^= &&= ||= ?\?= = ; { } ");
  EXPECT_EQ(expression_kws, "if match for while loop fn let const ");
  const auto [pattern_ops, pattern_kws] = stop_set(patterns::is_pattern_stop);
  // Pattern stops add `,` and drop the compound assignments; both sets share the same keywords.
  EXPECT_EQ(pattern_ops, "( ) [ ] , = ; { } ");
  EXPECT_EQ(pattern_kws, "if match for while loop fn let const ");
  Source src("x");
  EXPECT_FALSE(expressions::is_expression_stop(src.tokens()[0]));
  // "x" lexes to `x` and Eof, so index 1 is the Eof, which stops both kinds of stretch.
  EXPECT_TRUE(expressions::is_expression_stop(src.tokens()[1]));
  EXPECT_FALSE(patterns::is_pattern_stop(src.tokens()[0]));
  EXPECT_TRUE(patterns::is_pattern_stop(src.tokens()[1]));
}

}  // namespace
}  // namespace vaxo_core::parser
