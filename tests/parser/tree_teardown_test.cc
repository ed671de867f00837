// Destroying a tree far taller than any parse makes, on a small thread: a
// destructor that recursed once per level would overflow the stack. Each
// nesting goes through another way a node holds a node (a box, a list of
// inline nodes, a box seen through as inline, a list item, a call's callee
// word), and the mixed one through all of them in turn. The sanitizer
// build's leak check sees that every node is freed.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/parser/ast.h"
#include "tests/parser/support/source.h"
#include "tests/support/on_thread.h"

namespace vaxo_core::parser {
namespace {

using testing::Source;

constexpr std::size_t kLevels = 100000;
constexpr std::size_t kSmallStack = 256 * 1024;

// Borrowed tokens for the hand-built nodes, their kinds immaterial: level i
// (from the inside) opens before level i - 1 and closes after it, so every
// node's range holds its parts' as in parsed text.
class Tokens {
 public:
  Tokens() {
    pool_.reserve(3 * kLevels + 1);
    pool_.push_back(lexer::Token::empty(kLevels));
    for (std::size_t i = 0; i < kLevels; ++i) {
      pool_.push_back(lexer::Token::empty(kLevels - 1 - i));
      pool_.push_back(lexer::Token::empty(kLevels + 1 + i));
      pool_.push_back(lexer::Token::make(lexer::TokenKind::Empty{}, ByteRange{kLevels - 1 - i, kLevels + 1 + i}));
    }
  }
  TokenRef leaf() const { return TokenRef::borrow(pool_[0]); }
  TokenRef open(std::size_t i) const { return TokenRef::borrow(pool_[3 * i + 1]); }
  TokenRef close(std::size_t i) const { return TokenRef::borrow(pool_[3 * i + 2]); }
  const lexer::Token* span(std::size_t i) const { return &pool_[3 * i + 3]; }

 private:
  std::vector<lexer::Token> pool_;
};

using Wrap = Expression (*)(const Tokens&, std::size_t, Expression);

Expression prefix(const Tokens& t, std::size_t i, Expression e) {
  return Expression::Prefix{t.open(i), boxed(std::move(e))};
}

// The inner node held inline, in the interpolation list.
Expression interpolation(const Tokens& t, std::size_t i, Expression e) {
  NodeList<Expression> parts;
  parts.push_back(std::move(e));
  return Expression::InterpolatedString{t.span(i), std::move(parts)};
}

// The inner node held inline, as a case body in the boxed case list.
Expression match(const Tokens& t, std::size_t i, Expression e) {
  NodeList<MatchCase> cases;
  cases.push_back(MatchCase{t.open(i), Pattern(Pattern::Discard{t.open(i)}), std::nullopt, std::move(e)});
  return Expression::Match(t.open(i), boxed(Expression(Expression::Variable{t.open(i)})), t.open(i),
                           std::move(cases), t.close(i));
}

// Through a statement of a block.
Expression block(const Tokens& t, std::size_t i, Expression e) {
  NodeList<Statement> statements;
  statements.push_back(Statement::Expression{boxed(std::move(e)), t.close(i)});
  return Expression::Block{t.open(i), std::move(statements), nullptr, t.close(i)};
}

// Through an array item, inline in its boxed Iterable.
Expression array(const Tokens& t, std::size_t i, Expression e) {
  NodeList<ArrayLiteralItem> items;
  items.push_back(
      ArrayLiteralItem::make(ArrayElementBase<Iterable, Expression>::element(Iterable{Iterable::Value{std::move(e)}})));
  return Expression::Array{t.open(i), std::move(items), t.close(i)};
}

// Through a call's callee word.
Expression call(const Tokens& t, std::size_t i, Expression e) {
  return Expression::Call{Callable{Callable::Expression{boxed(std::move(e))}}, t.close(i), {}, t.close(i)};
}

// Links of a chain (Expression::chain_head), whose height does not count them.
Expression member(const Tokens& t, std::size_t i, Expression e) {
  return Expression::Access{boxed(std::move(e)), t.close(i), t.close(i)};
}
Expression operation(const Tokens& t, std::size_t i, Expression e) {
  return Expression::Infix{boxed(std::move(e)), t.close(i), boxed(Expression(Expression::Variable{t.close(i)}))};
}
Expression non_nil(const Tokens& t, std::size_t i, Expression e) {
  return Expression::NonNil{boxed(std::move(e)), t.close(i)};
}

// Through a short pattern under an `is`.
Expression is(const Tokens& t, std::size_t i, Expression e) {
  Pattern p = Pattern::Discard{t.close(i)};
  for (int k = 0; k < 3; ++k) p = Pattern::Not{t.close(i), boxed(std::move(p))};
  return Expression::Is{boxed(std::move(e)), t.close(i), boxed(std::move(p))};
}

Expression tower(const Tokens& t, const std::vector<Wrap>& wraps) {
  Expression e = Expression::Variable{t.leaf()};
  for (std::size_t i = 0; i < kLevels; ++i) e = wraps[i % wraps.size()](t, i, std::move(e));
  return e;
}

TEST(TreeTeardown, ATreeOfAnyHeightIsDestroyedOnASmallStack) {
  const std::pair<const char*, std::vector<Wrap>> kinds[] = {
      {"prefix", {prefix}},
      {"interpolation", {interpolation}},
      {"match", {match}},
      {"block", {block}},
      {"array", {array}},
      {"is", {is}},
      {"mixed", {prefix, interpolation, match, block, array, call, is, member, operation}},
      {"links apart", {call, prefix, member, is, operation, array, non_nil, block}},
  };
  const Tokens t;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.first);
    test_support::on_thread(kSmallStack, [&t, &kind] {
      auto root = boxed(tower(t, kind.second));
      EXPECT_GT(root->summary.height, kLevels);
      root.reset();
    });
  }
}

// A chain is as tall as one link however long (a few levels, by the build),
// and is destroyed a link at a time.
TEST(TreeTeardown, AChainOfAnyLengthIsDestroyedOnASmallStack) {
  const std::pair<const char*, std::vector<Wrap>> kinds[] = {
      {"calls", {call}},
      {"operations", {operation}},
      {"links", {call, member, operation, non_nil}},
  };
  const Tokens t;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.first);
    test_support::on_thread(kSmallStack, [&t, &kind] {
      auto root = boxed(tower(t, kind.second));
      EXPECT_LE(root->summary.height, 4u);
      root.reset();
    });
  }
}

// The parser takes parts out of nodes it drops (a call's callee), leaving
// the node as tall as it was.
TEST(TreeTeardown, ANodeThatGaveUpAPartIsDestroyed) {
  const Tokens t;
  test_support::on_thread(kSmallStack, [&t] {
    Expression e = tower(t, {prefix, call});
    std::unique_ptr<Expression> callee = e.get_if<Expression::Call>()->callee.node.take_expression();
    EXPECT_GT(e.summary.height, kLevels);
    EXPECT_GT(callee->summary.height, ast_detail::kDestroyedByRecursion);
  });
}

TEST(TreeTeardown, APatternOfAnyHeightIsDestroyedOnASmallStack) {
  const Tokens t;
  test_support::on_thread(kSmallStack, [&t] {
    Pattern p = Pattern::Discard{t.leaf()};
    for (std::size_t i = 0; i < kLevels; ++i) {
      NodeList<PatternItem> items;
      items.push_back(PatternItem::make(ArrayElementBase<Pattern, Pattern>::element(std::move(p))));
      p = Pattern::Array{t.open(i), std::move(items), t.close(i)};
    }
    EXPECT_GT(p.summary.height, kLevels);
  });
}

}  // namespace
}  // namespace vaxo_core::parser
