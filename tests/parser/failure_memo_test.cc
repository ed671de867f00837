#include "core/parser/failure_memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/parser/support/source.h"

namespace vaxo_core::parser::memo {
namespace {

// Every bit a rule may use: the operator loop's slots and the named rules.
std::vector<int> all_bits() {
  std::vector<int> bits;
  for (int b = 0; b <= detail::kRangeSlot; ++b) bits.push_back(b);
  for (int b = static_cast<int>(Rule::IfExpression); b <= static_cast<int>(Rule::Kept); ++b) bits.push_back(b);
  return bits;
}

// A table answers exactly the failures it was told of, whichever rules share
// a position's byte or its page, and keeps them when it grows.
TEST(FailureMemoTable, AnswersExactlyWhatWasRemembered) {
  detail::Table table;
  table.grow(200);
  std::set<std::pair<std::size_t, int>> told;
  const std::vector<int> bits = all_bits();
  // Page edges, the first and last position, and a spread of others; at each,
  // a different mix of rules with a bit of their own and shared ones.
  const std::vector<std::size_t> places = {0, 1, 63, 64, 65, 127, 128, 150, 199};
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t j = 0; j < bits.size(); ++j) {
      if ((i + j) % 3 == 0) {
        table.remember(places[i], bits[j]);
        told.insert({places[i], bits[j]});
      }
    }
  }
  const auto check = [&](std::size_t size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int bit : bits) {
        EXPECT_EQ(table.failed(at, bit), told.contains({at, bit})) << "position " << at << ", bit " << bit;
      }
    }
  };
  check(200);

  // A string's block added later: new positions start clear, and a page
  // beyond the old end takes shared rules.
  table.grow(1000);
  table.remember(900, bits[1]);
  told.insert({900, bits[1]});
  table.remember(999, static_cast<int>(Rule::MatchExpression));
  told.insert({999, static_cast<int>(Rule::MatchExpression)});
  check(1000);
}

// Two different attempts never share a key in the hash set, nor a bit in
// the flat table; every minimum of an operator or keyword has a bit.
TEST(FailureMemoAttempt, KeysAndBitsTellAttemptsApart) {
  std::vector<Attempt> attempts;
  for (int r = static_cast<int>(Rule::IfExpression); r <= static_cast<int>(Rule::Kept); ++r) {
    attempts.emplace_back(static_cast<Rule>(r));
  }
  for (int min = 0; min < 256; ++min) {
    for (bool range : {false, true}) attempts.push_back(operator_loop(static_cast<std::uint8_t>(min), range));
  }
  std::set<std::uint32_t> keys;
  std::set<int> bits;
  for (const Attempt& a : attempts) {
    EXPECT_TRUE(keys.insert(a.key()).second) << "key " << a.key();
    if (a.bit() >= 0) {
      EXPECT_TRUE(bits.insert(a.bit()).second) << "bit " << a.bit();
    }
  }
  const auto has_bits = [](basic_expressions::PrecedenceResult p) {
    if (p.value == 0) return true;
    return operator_loop(p.value, false).bit() >= 0 &&
           (!p.right_associative || operator_loop(static_cast<std::uint8_t>(p.value - 1), false).bit() >= 0);
  };
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    EXPECT_TRUE(has_bits(basic_expressions::precedence_of(static_cast<lexer::Operator>(i)))) << "operator " << i;
  }
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    EXPECT_TRUE(has_bits(basic_expressions::precedence_of(static_cast<lexer::Keyword>(i)))) << "keyword " << i;
  }
  EXPECT_GE(operator_loop(basic_expressions::kSliceBound.value, false).bit(), 0);
  EXPECT_GE(operator_loop(0, true).bit(), 0);
}

// The lists of an interpolated string, as interpolation_of reads them.
std::vector<std::span<const lexer::Token>> lists_of(const lexer::Token& string) {
  const auto& interpolated = *string.kind.get_if<lexer::TokenKind::InterpolatedString>();
  std::vector<std::span<const lexer::Token>> lists;
  for (std::size_t i = 0; i + 1 < interpolated.parts.size(); ++i) {
    lists.push_back(interpolated.tokens_of(interpolated.parts[i]));
  }
  return lists;
}

std::size_t token_count(const std::vector<std::span<const lexer::Token>>& lists) {
  std::size_t n = 0;
  for (auto list : lists) n += list.size();
  return n;
}

constexpr StopSet kSets[] = {StopSet::Expression, StopSet::Rebind, StopSet::Colon};

// In an interpolation's lists, a stop is answered from what earlier scans
// passed. Asked in any order, in a string's list before and after the
// lists of a string inside it are read, every answer is a plain scan's.
TEST(FailureMemoNextStop, AnInterpolationsListsAnswerAsAScanWould) {
  // Runs of names longer than a scan answered without the memo.
  const std::string names = "a b c d e f g h i j k l m n o p q r s t u v w x y z ";
  testing::Source source("'${ " + names + "b = c ( d } e " + names + "${ x.y ? " + names + "z : w } k ${ f '${ g " +
                         names + "= h ) i ${ " + names + "p q }' : " + names + "j } l'");
  ParserContext& ctx = source.ctx();
  const lexer::Token& outer = source.tokens().front();
  const auto outer_lists = lists_of(outer);
  ASSERT_EQ(outer_lists.size(), 3u);
  const auto inner_at = std::find_if(outer_lists[2].begin(), outer_lists[2].end(),
                                     [](const lexer::Token& t) { return t.kind.is_interpolated_string(); });
  ASSERT_NE(inner_at, outer_lists[2].end());
  const auto inner_lists = lists_of(*inner_at);

  // What a plain scan finds, with no memo.
  const auto scans = [&](std::span<const lexer::Token> list) {
    std::vector<std::vector<std::size_t>> found;
    ParserContext c = ctx.nested(list);
    for (StopSet set : kSets) {
      std::vector<std::size_t>& stops = found.emplace_back();
      for (c.index = 0; c.index <= list.size(); ++c.index) stops.push_back(next_stop(c, set));
    }
    return found;
  };
  std::mt19937 rng(7);
  // Every position of `list` asked in a shuffled order, each set in turn.
  const auto ask = [&](std::span<const lexer::Token> list) {
    const auto expected = scans(list);
    std::vector<std::size_t> order(list.size() + 1);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    ParserContext c = ctx.nested(list);
    for (std::size_t s = 0; s < std::size(kSets); ++s) {
      for (std::size_t at : order) {
        c.index = at;
        EXPECT_EQ(next_stop(c, kSets[s]), expected[s][at]) << "set " << s << ", position " << at;
      }
    }
  };

  Scope scope(ctx.state(), ctx.tokens);
  StringTables tables(ctx, outer, outer_lists.size(), token_count(outer_lists));
  for (std::size_t i = 0; i < outer_lists.size(); ++i) {
    tables.next(outer_lists[i]);
    ask(outer_lists[i]);
    if (i + 1 == outer_lists.size()) {
      StringTables inner(ctx, *inner_at, inner_lists.size(), token_count(inner_lists));
      for (auto list : inner_lists) {
        inner.next(list);
        ask(list);
      }
    }
    ask(outer_lists[i]);
  }
}

}  // namespace
}  // namespace vaxo_core::parser::memo
