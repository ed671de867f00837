// Pattern code: tests into a success register, binds, the irrefutable
// context, record and array destructuring, and the pattern's declarations.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emitter/support/emit_source.h"

namespace vaxo_core::emitter::testing {
namespace {

using Strings = std::vector<std::string>;

// As the script's value, `x is P` tests P into the result register r1.
TEST(PatternTest, LiteralConstantRelationAndRangeTests) {
  // Each Case holds a source, its expected disassembly and its expected diagnostics as
  // code@start..end spans. In the listings r0 holds nil, K0 names the global x, and the pattern's
  // flag register is the script's result. A relational test against a literal first checks the
  // value's type (IsNumber, IsString or IsBoolean, from the literal) and runs the comparison only
  // inside If.
  const Case cases[] = {
      {"x is nil",  // no constant for nil
       "Func r0, 0, 2\n  GetGlobal r2, K0\n  Same r1, r0, r2\n  Return r1\nFuncEnd\n", {}},
      {"x is not nil",
       "Func r0, 0, 2\n  GetGlobal r2, K0\n  Nsame r1, r0, r2\n  Return r1\nFuncEnd\n", {}},
      {"x is not (5)",  // one negated identity test, no Not
       "Func r0, 0, 3\n  GetGlobal r2, K0\n  Constant r3, K1\n  Nsame r1, r3, r2\n  Return r1\nFuncEnd\n",
       {"UnnecessaryParentheses@9..12"}},
      {"x is < 5",  // the constant is loaded before the guard
       "Func r0, 0, 3\n"
       "  GetGlobal r2, K0\n"
       "  Constant r3, K1\n"
       "  IsNumber r1, r2\n"
       "  If r1\n"
       "    Lt r1, r2, r3\n"
       "  IfEnd\n"
       "  Return r1\n"
       "FuncEnd\n",
       {}},
      {"x is <= \"s\"",
       "Func r0, 0, 3\n"
       "  GetGlobal r2, K0\n"
       "  Constant r3, K1\n"
       "  IsString r1, r2\n"
       "  If r1\n"
       "    Lte r1, r2, r3\n"
       "  IfEnd\n"
       "  Return r1\n"
       "FuncEnd\n",
       {}},
      {"x is < true",  // reported, still written
       "Func r0, 0, 3\n"
       "  GetGlobal r2, K0\n"
       "  Constant r3, K1\n"
       "  IsBoolean r1, r2\n"
       "  If r1\n"
       "    Lt r1, r2, r3\n"
       "  IfEnd\n"
       "  Return r1\n"
       "FuncEnd\n",
       {"NonNumberOrStringInComparison@7..11"}},
      {"x is != 1",  // equality needs no guard; value before constant
       "Func r0, 0, 3\n  GetGlobal r2, K0\n  Constant r3, K1\n  Neq r1, r2, r3\n  Return r1\nFuncEnd\n", {}},
      {"const @k = 1; x is == @k",
       "Func r0, 0, 4\n"
       "  Constant r1, K0\n"
       "  GetGlobal r3, K1\n"
       "  Assign r4, r1\n"
       "  Eq r2, r3, r4\n"
       "  Return r2\n"
       "FuncEnd\n",
       {}},
      {"const @k = 1; x is < @k",  // a constant's type is compared at run time
       "Func r0, 0, 6\n"
       "  Constant r1, K0\n"
       "  GetGlobal r3, K1\n"
       "  Assign r4, r1\n"
       "  Type r5, r4\n"
       "  Type r6, r3\n"
       "  Same r2, r5, r6\n"
       "  If r2\n"
       "    Lt r2, r3, r4\n"
       "  IfEnd\n"
       "  Return r2\n"
       "FuncEnd\n",
       {}},
      {"x is 1..<5",  // both bound registers taken before the guard
       "Func r0, 0, 4\n"
       "  GetGlobal r2, K0\n"
       "  IsNumber r1, r2\n"
       "  If r1\n"
       "    Constant r3, K1\n"
       "    Constant r4, K2\n"
       "    Lte r3, r3, r2\n"
       "    Gt r4, r4, r2\n"
       "    And r1, r3, r4\n"
       "  IfEnd\n"
       "  Return r1\n"
       "FuncEnd\n",
       {}},
      {"x is 1..5",
       "Func r0, 0, 4\n"
       "  GetGlobal r2, K0\n"
       "  IsNumber r1, r2\n"
       "  If r1\n"
       "    Constant r3, K1\n"
       "    Constant r4, K2\n"
       "    Lte r3, r3, r2\n"
       "    Gte r4, r4, r2\n"
       "    And r1, r3, r4\n"
       "  IfEnd\n"
       "  Return r1\n"
       "FuncEnd\n",
       {}},
      {"x is _", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Constant r1, K1\n  Return r1\nFuncEnd\n", {}},
  };
  // A named constant's type is compared at run time: `< @k` compares Type of both operands with
  // Same before Lt, while `== @k` needs no guard. A range tests its lower bound with Lte, and its
  // upper bound with Gt when exclusive or Gte when inclusive. The discard `_` only loads a
  // constant flag and tests nothing.
  for (const Case& c : cases) check(c);
}

TEST(PatternTest, SignedLiteralsInternTheirOwnConstants) {
  struct Row {
    const char* source;
    const char* constant;
  };
  // Each literal keeps its own sign in its constant: -0 stays -0 rather than becoming 0, -inf
  // keeps its sign, and a leading + is dropped from the value.
  const Row rows[] = {{"x is -0", "K1 Number -0"},
                      {"x is 0", "K1 Number 0"},
                      {"x is -inf", "K1 Number -inf"},
                      {"x is +5", "K1 Number 5"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // The second argument turns the diagnostic tags off, so only the constants are looked at.
    Emitted e(row.source, false);
    EXPECT_NE(e.constants().find(row.constant), std::string::npos) << e.constants();
  }
}

// A bind's flag is a constant load followed by a copy of the value into the bound variable.
// Combinations write both sides fully and join the two flags with Or or And, with no short
// circuit. `not` applies Not to the flag in place.
TEST(PatternTest, BindsAndCombinations) {
  const Case cases[] = {
      {"x is y",  // y is declared first, so it has r1; the value is r3
       "Func r0, 0, 3\n  GetGlobal r3, K0\n  Constant r2, K1\n  Assign r1, r3\n  Return r2\nFuncEnd\n",
       {"UnusedLocalVariable@5..6"}},
      {"x is y or z",  // both sides are written and both bind
       "Func r0, 0, 5\n"
       "  GetGlobal r4, K0\n"
       "  Constant r3, K1\n"
       "  Assign r1, r4\n"
       "  Constant r5, K1\n"
       "  Assign r2, r4\n"
       "  Or r3, r5, r3\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@5..6", "UnusedLocalVariable@10..11"}},
      {"x is y and z",
       "Func r0, 0, 5\n"
       "  GetGlobal r4, K0\n"
       "  Constant r3, K1\n"
       "  Assign r1, r4\n"
       "  Constant r5, K1\n"
       "  Assign r2, r4\n"
       "  And r3, r5, r3\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@5..6", "UnusedLocalVariable@11..12"}},
      {"x is not y",
       "Func r0, 0, 3\n  GetGlobal r3, K0\n  Constant r2, K1\n  Assign r1, r3\n  Not r2, r2\n  Return r2\nFuncEnd\n",
       {"UnusedLocalVariable@9..10"}},
  };
  // In the combined cases the constant K1 is loaded once per side, first into the result and then
  // into a scratch register, before Or or And merges them.
  for (const Case& c : cases) check(c);
}

// In a let, or in an `is` whose value is dropped, the pattern is treated as unable to fail, so no
// test is written. Each part that could have failed is reported instead; `not 5` reports both the
// negation and the literal. The script ends on a statement, so its value is nil (Assign r1, r0).
TEST(PatternTest, IrrefutableContextReportsWhatCouldFail) {
  const Case cases[] = {
      {"let 5 = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryIrrefutablePattern@4..5"}},
      // The declaration pass reports the parentheses; the test the literal alone.
      {"let (5) = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryParentheses@4..7", "UnnecessaryIrrefutablePattern@5..6"}},
      {"let not 5 = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryIrrefutablePattern@4..7", "UnnecessaryIrrefutablePattern@8..9"}},
      {"let < 5 = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryIrrefutablePattern@4..7"}},
      {"let 1..5 = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryIrrefutablePattern@4..8"}},
      {"let () = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryIrrefutablePattern@4..6"}},
      // An `is` whose value is dropped matches irrefutably.
      {"x is 5;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UnnecessaryIrrefutablePattern@5..6"}},
      {"let _ = x;", "Func r0, 0, 2\n  GetGlobal r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(PatternTest, Rebinding) {
  // Assigning to a mutable variable stores into its register again. Assigning to an immutable
  // variable, an undeclared one, or one used before its let is reported, with its right side still
  // evaluated and nothing stored. VariableDeclaredHere accompanies the refusal and points at the
  // declaration.
  const Case cases[] = {
      {"let mut y = 0; y = 1; y",
       "Func r0, 0, 4\n"
       "  Constant r3, K0\n"
       "  Assign r1, r3\n"
       "  Constant r4, K1\n"
       "  Assign r1, r4\n"
       "  Assign r2, r1\n"
       "  Return r2\n"
       "FuncEnd\n",
       {}},
      {"let y = 0; y = 1; y",  // nothing stored
       "Func r0, 0, 4\n"
       "  Constant r3, K0\n"
       "  Assign r1, r3\n"
       "  Constant r4, K1\n"
       "  Assign r2, r1\n"
       "  Return r2\n"
       "FuncEnd\n",
       {"ImmutableVariableAssignment@11..12", "VariableDeclaredHere@4..5"}},
      {"y = 1;", "Func r0, 0, 2\n  Constant r2, K0\n  Assign r1, r0\n  Return r1\nFuncEnd\n",
       {"UndefinedVariableAssignment@0..1"}},
      {"y = 1; let mut y = 0;",  // before its `let`: refused, nothing stored
       "Func r0, 0, 4\n  Constant r3, K0\n  Constant r4, K1\n  Assign r1, r4\n  Assign r2, r0\n  Return r2\nFuncEnd\n",
       {"UninitializedVariable@0..1", "VariableDeclaredHere@15..16", "UnusedLocalVariable@15..16"}},
      // Into the enclosing function's frame; a failed match gives it nil there.
      {"let mut a = 0; fn f() { [a] = v; }",
       "Func r0, 0, 4\n"
       "  Func r2, 0, 4\n"
       "    GetGlobal r2, K0\n"
       "    IsArray r3, r2\n"
       "    If r3\n"
       "      GetIndex r4, r2, 0\n"
       "      SetUpvalue r4, 1, r1\n"
       "    Else\n"
       "      SetUpvalue r0, 1, r1\n"
       "    IfEnd\n"
       "    Assign r1, r0\n"
       "    Return r1\n"
       "  FuncEnd\n"
       "  Constant r4, K1\n"
       "  Assign r1, r4\n"
       "  Assign r3, r0\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@8..9", "UnusedLocalFunction@18..19"}},
  };
  // When the assigned variable belongs to the enclosing function, each bind becomes a SetUpvalue
  // store: the fetched element on success, r0 (nil) in the Else branch.
  for (const Case& c : cases) check(c);
}

TEST(PatternTest, RecordPatterns) {
  // Each required member is tested with HasIndex (by position) or Has (by name) into a scratch
  // flag. It is fetched and bound only on success and bound to nil otherwise, and the scratch flag
  // is then folded into the record flag with And. `v is ()` tests only IsRecord.
  const Case cases[] = {
      // An unnamed then a named member: each fetch guarded, nil on failure.
      {"v is (a, b: x)",
       "Func r0, 0, 7\n"
       "  GetGlobal r4, K0\n"
       "  IsRecord r3, r4\n"
       "  HasIndex r5, r4, 0\n"
       "  If r5\n"
       "    GetIndex r6, r4, 0\n"
       "    Constant r5, K1\n"
       "    Assign r1, r6\n"
       "  Else\n"
       "    Assign r1, r0\n"
       "  IfEnd\n"
       "  And r3, r3, r5\n"
       "  Has r5, r4, K2\n"
       "  If r5\n"
       "    Get r7, r4, K2\n"
       "    Constant r5, K1\n"
       "    Assign r2, r7\n"
       "  Else\n"
       "    Assign r2, r0\n"
       "  IfEnd\n"
       "  And r3, r3, r5\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@6..7", "UnusedLocalVariable@12..13"}},
      {"v is (b?: x)",  // optional: no Has, no If
       "Func r0, 0, 5\n"
       "  GetGlobal r3, K0\n"
       "  IsRecord r2, r3\n"
       "  Get r5, r3, K1\n"
       "  Constant r4, K2\n"
       "  Assign r1, r5\n"
       "  And r2, r2, r4\n"
       "  Return r2\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@10..11"}},
      {"v is ()", "Func r0, 0, 2\n  GetGlobal r2, K0\n  IsRecord r1, r2\n  Return r1\nFuncEnd\n", {}},
      // The rest leaves out the keys taken so far (an ordinal for a position).
      {"let (a, ..rest) = v;",
       "Func r0, 0, 6\n"
       "  GetGlobal r4, K0\n"
       "  GetIndex r5, r4, 0\n"
       "  Assign r1, r5\n"
       "  Omit r6, r4, [K1]\n"
       "  Assign r2, r6\n"
       "  Assign r3, r0\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@5..6", "UnusedLocalVariable@10..14"}},
      {"let (b: x, ..rest) = v;",
       "Func r0, 0, 6\n"
       "  GetGlobal r4, K0\n"
       "  Get r5, r4, K1\n"
       "  Assign r1, r5\n"
       "  Omit r6, r4, [K1]\n"
       "  Assign r2, r6\n"
       "  Assign r3, r0\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@8..9", "UnusedLocalVariable@13..17"}},
      // A spread that is not last collects no keys.
      {"let (a, ..r, b) = v;",
       "Func r0, 0, 8\n"
       "  GetGlobal r5, K0\n"
       "  GetIndex r6, r5, 0\n"
       "  Assign r1, r6\n"
       "  Omit r7, r5, []\n"
       "  Assign r2, r7\n"
       "  GetIndex r8, r5, 2\n"
       "  Assign r3, r8\n"
       "  Assign r4, r0\n"
       "  Return r4\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@5..6", "UnusedLocalVariable@10..11", "UnusedLocalVariable@13..14"}},
      // `:1` is no bind: the member is skipped, its position still counts.
      {"let (:x, :1, c) = v;",
       "Func r0, 0, 6\n"
       "  GetGlobal r4, K0\n"
       "  Get r5, r4, K1\n"
       "  Assign r1, r5\n"
       "  GetIndex r6, r4, 2\n"
       "  Assign r2, r6\n"
       "  Assign r3, r0\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@6..7", "UnusedLocalVariable@13..14"}},
      // An interpolated name fetches nothing but still folds the flag in.
      {"v is (\"$q\": x)",
       "Func r0, 0, 4\n  GetGlobal r3, K0\n  IsRecord r2, r3\n  And r2, r2, r4\n  Return r2\nFuncEnd\n",
       {"UnusedLocalVariable@12..13"}},
      // A spread without operand still omits, and matches like a discard.
      {"v is (x, ..)",
       "Func r0, 0, 6\n"
       "  GetGlobal r3, K0\n"
       "  IsRecord r2, r3\n"
       "  HasIndex r4, r3, 0\n"
       "  If r4\n"
       "    GetIndex r5, r3, 0\n"
       "    Constant r4, K1\n"
       "    Assign r1, r5\n"
       "  Else\n"
       "    Assign r1, r0\n"
       "  IfEnd\n"
       "  And r2, r2, r4\n"
       "  Omit r6, r3, [K2]\n"
       "  Constant r4, K1\n"
       "  And r2, r2, r4\n"
       "  Return r2\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@6..7"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(PatternTest, RecordMemberTags) {
  // Without the second argument the diagnostics carry a tag for each member kind. rfind(prefix, 0)
  // == 0 keeps the diagnostics that start with one of the prefixes. The ordinal name `0:` is
  // interned as the string "0".
  Emitted e("let (a, b: x, :y, 'k': z, 0: w) = v;");
  Strings tags;
  for (const std::string& d : e.diagnostics()) {
    if (d.rfind("Record", 0) == 0 || d.rfind("Unnamed", 0) == 0 || d.rfind("OmitNamed", 0) == 0) tags.push_back(d);
  }
  EXPECT_EQ(tags, (Strings{"UnnamedRecordField0@5..5", "RecordFieldIdName@8..9", "OmitNamedRecordField@14..15",
                           "OmitNamedRecordFieldName@15..16", "RecordFieldStringName@18..21",
                           "RecordFieldOrdinalName@26..27"}));
  EXPECT_NE(e.constants().find("String \"0\""), std::string::npos) << e.constants();

  // The eleventh member is tagged N and fetched with index 10.
  Emitted many("let (a, b, c, d, e, f, g, h, i, j, k) = v;");
  // The substr up to '@' drops the span. Positions 0 to 9 carry their digit in the tag and the
  // eleventh carries N, but the fetch index keeps counting, so that member uses GetIndex with 10.
  Strings unnamed;
  for (const std::string& d : many.diagnostics()) {
    if (d.rfind("Unnamed", 0) == 0) unnamed.push_back(d.substr(0, d.find('@')));
  }
  ASSERT_EQ(unnamed.size(), 11u);
  EXPECT_EQ(unnamed[1], "UnnamedRecordField1");
  EXPECT_EQ(unnamed[9], "UnnamedRecordField9");
  EXPECT_EQ(unnamed[10], "UnnamedRecordFieldN");
  EXPECT_NE(many.code().find("GetIndex r24, r13, 10\n"), std::string::npos) << many.code();
}

// A refutable array pattern tests IsArray, then fetches and binds inside the If and binds nil in
// the Else. It then checks the length: Gte against the count of fixed elements when a rest is
// present, Eq when none is. Trailing elements use negative indexes, last first, and the rest is
// sliced between the leading and trailing elements.
TEST(PatternTest, ArrayPatterns) {
  const Case cases[] = {
      // Leading by position, trailing from the end (last first), then the rest.
      {"v is [a, ..r, b]",
       "Func r0, 0, 11\n"
       "  GetGlobal r5, K0\n"
       "  IsArray r4, r5\n"
       "  If r4\n"
       "    GetIndex r7, r5, 0\n"
       "    Constant r6, K1\n"
       "    Assign r1, r7\n"
       "    And r4, r4, r6\n"
       "    GetIndex r8, r5, -1\n"
       "    Constant r6, K1\n"
       "    Assign r3, r8\n"
       "    And r4, r4, r6\n"
       "    Slice r9, r5, 1, -2\n"
       "    Constant r6, K1\n"
       "    Assign r2, r9\n"
       "    And r4, r4, r6\n"
       "  Else\n"
       "    Assign r1, r0\n"
       "    Assign r2, r0\n"
       "    Assign r3, r0\n"
       "  IfEnd\n"
       "  If r4\n"
       "    Length r10, r5\n"
       "    Constant r11, K2\n"
       "    Gte r4, r10, r11\n"
       "  IfEnd\n"
       "  Return r4\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@6..7", "UnusedLocalVariable@11..12", "UnusedLocalVariable@14..15"}},
      {"v is [..]",  // a lone spread needs no length check
       "Func r0, 0, 3\n  GetGlobal r2, K0\n  IsArray r1, r2\n  If r1\n  Else\n  IfEnd\n  Return r1\nFuncEnd\n", {}},
      {"v is [..r]",
       "Func r0, 0, 5\n"
       "  GetGlobal r3, K0\n"
       "  IsArray r2, r3\n"
       "  If r2\n"
       "    Assign r5, r3\n"
       "    Constant r4, K1\n"
       "    Assign r1, r5\n"
       "    And r2, r2, r4\n"
       "  Else\n"
       "    Assign r1, r0\n"
       "  IfEnd\n"
       "  Return r2\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@8..9"}},
      {"v is []",
       "Func r0, 0, 5\n"
       "  GetGlobal r2, K0\n"
       "  IsArray r1, r2\n"
       "  If r1\n"
       "  Else\n"
       "  IfEnd\n"
       "  If r1\n"
       "    Length r4, r2\n"
       "    Constant r5, K1\n"
       "    Eq r1, r4, r5\n"
       "  IfEnd\n"
       "  Return r1\n"
       "FuncEnd\n",
       {}},
      // Irrefutable: the type test goes into a fresh register; no And, no length.
      {"let [a, b] = v;",
       "Func r0, 0, 7\n"
       "  GetGlobal r4, K0\n"
       "  IsArray r5, r4\n"
       "  If r5\n"
       "    GetIndex r6, r4, 0\n"
       "    Assign r1, r6\n"
       "    GetIndex r7, r4, 1\n"
       "    Assign r2, r7\n"
       "  Else\n"
       "    Assign r1, r0\n"
       "    Assign r2, r0\n"
       "  IfEnd\n"
       "  Assign r3, r0\n"
       "  Return r3\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@5..6", "UnusedLocalVariable@8..9"}},
      {"let [a, ..r, b, c] = v;",
       "Func r0, 0, 11\n"
       "  GetGlobal r6, K0\n"
       "  IsArray r7, r6\n"
       "  If r7\n"
       "    GetIndex r8, r6, 0\n"
       "    Assign r1, r8\n"
       "    GetIndex r9, r6, -1\n"
       "    Assign r4, r9\n"
       "    GetIndex r10, r6, -2\n"
       "    Assign r3, r10\n"
       "    Slice r11, r6, 1, -3\n"
       "    Assign r2, r11\n"
       "  Else\n"
       "    Assign r1, r0\n"
       "    Assign r2, r0\n"
       "    Assign r3, r0\n"
       "    Assign r4, r0\n"
       "  IfEnd\n"
       "  Assign r5, r0\n"
       "  Return r5\n"
       "FuncEnd\n",
       {"UnusedLocalVariable@5..6", "UnusedLocalVariable@10..11", "UnusedLocalVariable@13..14",
        "UnusedLocalVariable@16..17"}},
  };
  // In the irrefutable forms the flag is never combined. Trailing elements are still fetched last
  // first: -1 goes into the last bind r4 before -2 goes into r3.
  for (const Case& c : cases) check(c);
}

TEST(PatternTest, RestSlicesByTheElementsAroundIt) {
  struct Row {
    const char* source;
    const char* slice;
  };
  // The rest's bounds come from the fixed elements around it. The start is the count before it,
  // and the end is minus one more than the count after it: [a, ..r, b] slices 1 to -2, and [a,
  // ..r, b, c] slices 1 to -3. SliceEnd carries only the start and SliceStart only the end, and a
  // lone rest copies the array with Assign.
  const Row rows[] = {{"let [a, ..r] = v;", "SliceEnd r7, r4, 1\n"},
                      {"let [..r, a] = v;", "SliceStart r7, r4, -2\n"},
                      {"let [a, ..r, b] = v;", "Slice r9, r5, 1, -2\n"},
                      {"let [..r] = v;", "Assign r5, r3\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Emitted e(row.source, false);
    EXPECT_NE(e.code().find(row.slice), std::string::npos) << e.code();
  }
}

TEST(PatternTest, DeclarationsOfPatterns) {
  // Needless parentheses, inner pair included; a rebind declares nothing.
  Emitted e("let ((a)) = 1; (b) = 2; a");
  // The diagnostics are compared in full and in order, so the Scope span, each parentheses report,
  // the undefined assignment and the declaration tags must all appear exactly as listed. The
  // rebind `(b) = 2` adds no Local tag.
  EXPECT_EQ(e.diagnostics(), (Strings{"Scope@0..25", "UnnecessaryParentheses@4..9", "UnnecessaryParentheses@5..8",
                                      "UnnecessaryParentheses@15..18", "UndefinedVariableAssignment@16..17",
                                      "LocalImmutable@6..7", "ReadLocal@24..25"}));
  // `mut` makes the variable mutable; sub-patterns of records declare too.
  Emitted m("let (x: mut a, ..b) = v; a");
  EXPECT_EQ(m.diagnostics(), (Strings{"Scope@0..26", "GlobalVariable@22..23", "RecordFieldIdName@5..6",
                                      "LocalMutable@12..13", "ReadLocal@25..26", "LocalImmutable@17..18",
                                      "UnusedLocalVariable@17..18"}));
}

// A destructuring at least as tall as the listed height runs on nil when the
// level above cannot fetch it: its fetch's failed branch gives the fetched
// register nil, and its own code gives its binds nil. The elements after it
// are guarded again by the type test kept apart (r7 here).
TEST(PatternTest, TallDestructuringRunsOnNil) {
  // The first levels of the nest each run after their parent's IfEnd, with their own IsArray on a
  // fetch that may be nil, while the deeper levels nest inside one another's If. On the way out
  // the lengths are checked innermost first, each folded into its parent's flag. Only then are r
  // and s fetched, under the kept r7.
  check({"v is [p, [[[[[[[[[[q]]]]]]]]]], r, ..s]",
         "Func r0, 0, 54\n"
         "  GetGlobal r6, K0\n"
         "  IsArray r5, r6\n"
         "  Assign r7, r5\n"
         "  If r5\n"
         "    GetIndex r9, r6, 0\n"
         "    Constant r8, K1\n"
         "    Assign r1, r9\n"
         "    And r5, r5, r8\n"
         "    GetIndex r10, r6, 1\n"
         "  Else\n"
         "    Assign r1, r0\n"
         "    Assign r10, r0\n"
         "  IfEnd\n"
         "  IsArray r8, r10\n"
         "  If r8\n"
         "    GetIndex r12, r10, 0\n"
         "  Else\n"
         "    Assign r12, r0\n"
         "  IfEnd\n"
         "  IsArray r11, r12\n"
         "  If r11\n"
         "    GetIndex r14, r12, 0\n"
         "  Else\n"
         "    Assign r14, r0\n"
         "  IfEnd\n"
         "  IsArray r13, r14\n"
         "  If r13\n"
         "    GetIndex r16, r14, 0\n"
         "  Else\n"
         "    Assign r16, r0\n"
         "  IfEnd\n"
         "  IsArray r15, r16\n"
         "  If r15\n"
         "    GetIndex r18, r16, 0\n"
         "    IsArray r17, r18\n"
         "    If r17\n"
         "      GetIndex r20, r18, 0\n"
         "      IsArray r19, r20\n"
         "      If r19\n"
         "        GetIndex r22, r20, 0\n"
         "        IsArray r21, r22\n"
         "        If r21\n"
         "          GetIndex r24, r22, 0\n"
         "          IsArray r23, r24\n"
         "          If r23\n"
         "            GetIndex r26, r24, 0\n"
         "            IsArray r25, r26\n"
         "            If r25\n"
         "              GetIndex r28, r26, 0\n"
         "              IsArray r27, r28\n"
         "              If r27\n"
         "                GetIndex r30, r28, 0\n"
         "                Constant r29, K1\n"
         "                Assign r2, r30\n"
         "                And r27, r27, r29\n"
         "              Else\n"
         "                Assign r2, r0\n"
         "              IfEnd\n"
         "              If r27\n"
         "                Length r31, r28\n"
         "                Constant r32, K2\n"
         "                Eq r27, r31, r32\n"
         "              IfEnd\n"
         "              And r25, r25, r27\n"
         "            Else\n"
         "              Assign r2, r0\n"
         "            IfEnd\n"
         "            If r25\n"
         "              Length r33, r26\n"
         "              Constant r34, K2\n"
         "              Eq r25, r33, r34\n"
         "            IfEnd\n"
         "            And r23, r23, r25\n"
         "          Else\n"
         "            Assign r2, r0\n"
         "          IfEnd\n"
         "          If r23\n"
         "            Length r35, r24\n"
         "            Constant r36, K2\n"
         "            Eq r23, r35, r36\n"
         "          IfEnd\n"
         "          And r21, r21, r23\n"
         "        Else\n"
         "          Assign r2, r0\n"
         "        IfEnd\n"
         "        If r21\n"
         "          Length r37, r22\n"
         "          Constant r38, K2\n"
         "          Eq r21, r37, r38\n"
         "        IfEnd\n"
         "        And r19, r19, r21\n"
         "      Else\n"
         "        Assign r2, r0\n"
         "      IfEnd\n"
         "      If r19\n"
         "        Length r39, r20\n"
         "        Constant r40, K2\n"
         "        Eq r19, r39, r40\n"
         "      IfEnd\n"
         "      And r17, r17, r19\n"
         "    Else\n"
         "      Assign r2, r0\n"
         "    IfEnd\n"
         "    If r17\n"
         "      Length r41, r18\n"
         "      Constant r42, K2\n"
         "      Eq r17, r41, r42\n"
         "    IfEnd\n"
         "    And r15, r15, r17\n"
         "  Else\n"
         "    Assign r2, r0\n"
         "  IfEnd\n"
         "  If r15\n"
         "    Length r43, r16\n"
         "    Constant r44, K2\n"
         "    Eq r15, r43, r44\n"
         "  IfEnd\n"
         "  And r13, r13, r15\n"
         "  If r13\n"
         "    Length r45, r14\n"
         "    Constant r46, K2\n"
         "    Eq r13, r45, r46\n"
         "  IfEnd\n"
         "  And r11, r11, r13\n"
         "  If r11\n"
         "    Length r47, r12\n"
         "    Constant r48, K2\n"
         "    Eq r11, r47, r48\n"
         "  IfEnd\n"
         "  And r8, r8, r11\n"
         "  If r8\n"
         "    Length r49, r10\n"
         "    Constant r50, K2\n"
         "    Eq r8, r49, r50\n"
         "  IfEnd\n"
         "  And r5, r5, r8\n"
         "  If r7\n"
         "    GetIndex r51, r6, 2\n"
         "    Constant r8, K1\n"
         "    Assign r3, r51\n"
         "    And r5, r5, r8\n"
         "    SliceEnd r52, r6, 3\n"
         "    Constant r8, K1\n"
         "    Assign r4, r52\n"
         "    And r5, r5, r8\n"
         "  Else\n"
         "    Assign r3, r0\n"
         "    Assign r4, r0\n"
         "  IfEnd\n"
         "  If r5\n"
         "    Length r53, r6\n"
         "    Constant r54, K3\n"
         "    Gte r5, r53, r54\n"
         "  IfEnd\n"
         "  Return r5\n"
         "FuncEnd\n",
         {"UnusedLocalVariable@6..7", "UnusedLocalVariable@19..20", "UnusedLocalVariable@32..33",
          "UnusedLocalVariable@37..38"}});
}

// Nests with a bind at every level: every bind is given nil on some failed
// branch, none more than a few times, and the code grows with the depth, not
// its square.
TEST(PatternTest, NestedBindsGetNilInCodeLinearInDepth) {
  struct Nest {
    const char* name;
    std::string (*source)(int depth);
  };
  // The nests come in four shapes, each a function that builds its source for a given depth. Each
  // is measured at depth 40 and again at depth 80.
  const Nest nests[] = {
      {"refutable arrays",
       [](int d) {
         std::string s = "v is ";
         for (int i = 0; i < d; ++i) s += "[a" + std::to_string(i) + ", ";
         return s + "z" + std::string(d, ']');
       }},
      {"a let's arrays",
       [](int d) {
         std::string s = "let ";
         for (int i = 0; i < d; ++i) s += "[a" + std::to_string(i) + ", ";
         return s + "z" + std::string(d, ']') + " = v;";
       }},
      {"refutable records",
       [](int d) {
         std::string s = "v is ";
         for (int i = 0; i < d; ++i) s += "(x: a" + std::to_string(i) + ", y: ";
         return s + "z" + std::string(d, ')');
       }},
      {"records and arrays in turn",
       [](int d) {
         std::string s = "v is ";
         // Even levels open an array and odd levels open a record. close runs backwards over the
         // levels so that each closer matches its opener.
         for (int i = 0; i < d; ++i) s += (i % 2 == 0 ? "[a" : "(x: a") + std::to_string(i) + (i % 2 == 0 ? ", " : ", y: ");
         std::string close;
         for (int i = d - 1; i >= 0; --i) close += i % 2 == 0 ? "]" : ")";
         return s + "z" + close;
       }},
  };
  // The count of each register's nil stores, and the count of instructions.
  auto measure = [](const std::string& source, std::map<int, int>& nils) {
    Emitted e(source, /*tags=*/false);
    std::istringstream lines(e.code());
    std::size_t count = 0;
    // count goes up once per listing line, so the returned value is the number of instructions,
    // including Func and FuncEnd.
    for (std::string line; std::getline(lines, line); ++count) {
      int reg = 0;
      // The leading space in the format skips any indentation, so nil stores are counted at every
      // nesting depth.
      if (std::sscanf(line.c_str(), " Assign r%d, r0", &reg) == 1) ++nils[reg];
    }
    return count;
  };
  for (const Nest& nest : nests) {
    SCOPED_TRACE(nest.name);
    constexpr int kDepth = 40;
    std::map<int, int> nils;
    const std::size_t shallow = measure(nest.source(kDepth), nils);
    // The binds a0.. and z are the frame's first registers.
    for (int reg = 1; reg <= kDepth + 1; ++reg) {
      // Each bind must get nil on at least one failed branch and at most ten times, which bounds
      // how many Else branches repeat a bind.
      EXPECT_GE(nils[reg], 1) << "r" << reg;
      EXPECT_LE(nils[reg], 10) << "r" << reg;
    }
    std::map<int, int> deeper_nils;
    const std::size_t deep = measure(nest.source(2 * kDepth), deeper_nils);
    // Doubling the depth may multiply the listing by at most 2.1. Code that grew with the square
    // of the depth would grow about fourfold.
    EXPECT_LE(deep, shallow * 21 / 10);
  }
}

// Where a nest starts giving its fetches nil is counted in levels, one a
// pattern, never in the stack a level takes (which varies with the build).
TEST(PatternTest, TallIsCountedInLevels) {
  for (const char* open : {"[", "(a: "}) {
    const char* close = open[0] == '[' ? "]" : ")";
    // Depth kListedHeight - 1 must leave every fetch alone, while depth kListedHeight must give
    // some fetch nil. This holds for array nests and for record nests alike.
    for (int depth : {Emitter::kListedHeight - 1, Emitter::kListedHeight}) {
      SCOPED_TRACE(std::string(open) + " x" + std::to_string(depth));
      std::string source = "v is ";
      for (int i = 0; i < depth; ++i) source += open;
      source += "x";
      for (int i = 0; i < depth; ++i) source += close;
      Emitted e(source, /*tags=*/false);
      std::istringstream lines(e.code());
      int fetches_given_nil = 0;
      for (std::string line; std::getline(lines, line);) {
        int reg = 0;
        // r1 is the bind x; any other register given nil is a fetch.
        if (std::sscanf(line.c_str(), " Assign r%d, r0", &reg) == 1 && reg != 1) ++fetches_given_nil;
      }
      // Only the presence of nil-given fetches is compared, not their number, so the test pins
      // where the switch happens.
      EXPECT_EQ(fetches_given_nil > 0, depth == Emitter::kListedHeight);
    }
  }
}

}  // namespace
}  // namespace vaxo_core::emitter::testing
