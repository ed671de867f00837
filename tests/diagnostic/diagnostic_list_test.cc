/*
 * Tests DiagnosticList: order is kept across many growths, an element pushed from the list itself
 * survives reallocation, copies are independent, moves empty the source, and truncate only
 * shrinks.
 */
#include "core/diagnostic/diagnostic_list.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vaxo_core::diagnostic {
namespace {

using D = DiagnosticCode;

SourceDiagnostic diag(std::size_t i) {
  // Gives distinct entries by index: range i..i+1, with MissingComma for even i and UnknownToken
  // for odd i.
  return SourceDiagnostic{{i, i + 1}, i % 2 == 0 ? D::MissingComma : D::UnknownToken};
}

TEST(DiagnosticListTest, GrowthKeepsEveryEntryInOrder) {
  DiagnosticList list;
  std::vector<SourceDiagnostic> expected;
  // Past several growths, and past the size from which blocks are mapped.
  for (std::size_t i = 0; i < 300'000; ++i) {
    list.push_back(diag(i));
    expected.push_back(diag(i));
  }
  EXPECT_EQ(list, expected);
  EXPECT_EQ(list.to_vector(), expected);
}

TEST(DiagnosticListTest, AnEntryPushedAgainSurvivesTheGrowthItCauses) {
  DiagnosticList list;
  list.push_back(diag(7));
  // The pushed value is read from the list's own storage, which the growth it triggers may move.
  // Every copy must still equal diag(7).
  for (int i = 0; i < 100; ++i) list.push_back(list[0]);
  EXPECT_EQ(list.size(), 101u);
  for (const SourceDiagnostic& d : list) EXPECT_EQ(d, diag(7));
}

TEST(DiagnosticListTest, CopiesAreApartMovesHandOver) {
  DiagnosticList a;
  for (std::size_t i = 0; i < 20; ++i) a.push_back(diag(i));
  DiagnosticList b = a;
  b.push_back(diag(99));
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(b.size(), 21u);
  DiagnosticList c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT: a moved-from list is empty
  EXPECT_EQ(c.size(), 21u);
  c = a;
  EXPECT_EQ(c, a);
  c.truncate(5);
  EXPECT_EQ(c.size(), 5u);
  // Truncating to more than the current size changes nothing.
  c.truncate(50);
  EXPECT_EQ(c.size(), 5u);
  EXPECT_EQ(c[4], diag(4));
  c.clear();
  EXPECT_TRUE(c.empty());
  c.push_back(diag(1));
  EXPECT_EQ(c.to_vector(), std::vector{diag(1)});
}

}  // namespace
}  // namespace vaxo_core::diagnostic
