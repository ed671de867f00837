// Deeply nested and very long inputs: what the parser accepts, the emitter
// writes without overflowing the stack, on any thread; on a small thread
// stack deeper input ends in the front end giving up, never in an internal
// error or a crash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/emitter/support/disassembler.h"
#include "core/emitter/emitter.h"
#include "core/parser/parser_context.h"
#include "tests/emitter/support/front_end.h"
#include "tests/support/on_thread.h"

namespace vaxo_core::emitter::testing {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 1,000 levels of each kind of nesting, 10,000-term chains. The parser
// keeps stack back for every tree level, more in unoptimised and sanitized
// builds, so there it may refuse some of them; what it accepts must be
// emitted.
struct DeepCase {
  const char* name;
  std::string text;
};

#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !VAXO_HAS_ADDRESS_SANITIZER
constexpr bool kMustParse = true;
#else
constexpr bool kMustParse = false;
#endif

std::vector<DeepCase> deep_cases() {
  return {
      {"Sum", "let a = 1; a" + repeat(" + a", 9999) + ";"},
      {"Parentheses", repeat("(", 1000) + "1" + repeat(")", 1000) + ";"},
      {"Blocks", repeat("{ ", 1000) + "1" + repeat(" }", 1000)},
      {"Functions", repeat("fn { ", 1000) + "it" + repeat(" }", 1000) + ";"},
      {"Calls", repeat("f(", 1000) + "1" + repeat(")", 1000) + ";"},
      {"Arrays", repeat("[", 1000) + repeat("]", 1000) + ";"},
      {"Records", repeat("(a: ", 1000) + "1" + repeat(")", 1000) + ";"},
      {"Suffixes", "f" + repeat("()", 10000) + ";"},
      {"Members", "o" + repeat(".m", 10000) + ";"},
  };
}

// Emits `text`; returns false when the front end gave up (allowed only on a
// small stack). An InternalError propagates.
bool emit_text(const std::string& text) {
  config::Config config;
  config.diagnostic_sourcemap = true;
  FrontEnd front(text, config);
  if (front.script() == nullptr) return false;
  std::size_t before = front.collector().size();
  std::vector<std::uint8_t> bytes = emit(*front.script(), front.collector());
  std::size_t source_map = 0;
  for (std::size_t i = before; i < front.collector().size(); ++i) {
    source_map += front.collector()[i].error == DiagnosticCode::SourceMap;
  }
  EXPECT_EQ(count_instructions(bytes), source_map);
  return true;
}

class DeepInput : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepInput, EmitsOnTheMainThread) {
  bool emitted = false;
  EXPECT_NO_THROW(emitted = emit_text(GetParam().text));
  if (kMustParse) {
    EXPECT_TRUE(emitted) << "the parser should accept this input";
  }
}

TEST_P(DeepInput, SmallStackEndsCleanly) {
  int outcome = -1;  // 0 no tree, 1 emitted, 2 internal error
  test_support::on_thread(512 * 1024, [&] {
    try {
      outcome = emit_text(GetParam().text) ? 1 : 0;
    } catch (const InternalError&) {
      outcome = 2;
    }
  });
  EXPECT_TRUE(outcome == 0 || outcome == 1) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepInput, ::testing::ValuesIn(deep_cases()),
                         [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

// Nesting whose emission takes the most stack per level of the tree: just
// under the depth the parser accepts on a thread, the emitter finishes on it.
struct NestingCase {
  const char* name;
  const char* prefix;
  const char* open;
  const char* inner;
  const char* close;
  const char* suffix;

  std::string text(int n) const { return prefix + repeat(open, n) + inner + repeat(close, n) + suffix; }
};

const NestingCase kNestingCases[] = {
    {"Calls", "let v = ", "f(", "x", ")", ";"},
    {"MethodCalls", "let v = ", "a.m(", "x", ")", ";"},
    {"CallsOfArrays", "let v = ", "f([", "x", "])", ";"},
    {"Records", "let v = ", "(a: ", "1", ")", ";"},
    {"Arrays", "let v = ", "[", "x", "]", ";"},
    {"Indexes", "let v = ", "a[", "x", "]", ";"},
    {"Interpolations", "let v = ", "\"$(", "x", ")\"", ";"},
    {"RecordPatterns", "let ", "(a: ", "x", ")", " = v;"},
    {"ArrayPatterns", "let ", "[", "x", "]", " = v;"},
    {"ParameterPatterns", "fn f(", "(a: ", "x", ")", ") {}"},
    {"CasePatterns", "match v { case ", "(a: ", "x", ")", " {} }"},
    {"ForOverArrays", "", "for x in [", "1", "] { }", ""},
    {"RecoveredCalls", "let v = ", "f(", "1 +", ")", ";"},
    {"RecoveredArrays", "let v = ", "[", "1 +", "]", ";"},
    {"RightOperands", "let v = ", "a + (", "x", ")", ";"},
    {"Powers", "let v = ", "a ^ ", "x", "", ";"},
    {"ShortCircuits", "let v = ", "a and (", "x", ")", ";"},
};

TEST(DeepNesting, JustUnderTheAcceptedDepthEmitsOnSmallThreads) {
  for (std::size_t stack : {std::size_t{256} << 10, std::size_t{1} << 20}) {
    test_support::on_thread(stack, [&] {
      for (const NestingCase& c : kNestingCases) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(stack >> 10) + " KiB");
        auto accepted = [&](int n) {
          config::Config config;
          FrontEnd front(c.text(n), config);
          return front.script() != nullptr;
        };
        // The deepest accepted nesting, by bisection: deeper input gives up
        // as a whole.
        int low = 1, high = 20000;
        ASSERT_TRUE(accepted(low));
        while (high - low > 1) {
          int mid = (low + high) / 2;
          (accepted(mid) ? low : high) = mid;
        }
        // Where the parse's own recursion gives up moves with the stack
        // depth it starts at: the band is checked for what it emits, not for
        // where the front end gives up.
        int emitted = 0;
        for (int n = std::max(1, low - 16); n <= low + 2; ++n) {
          try {
            emitted += emit_text(c.text(n));
          } catch (const InternalError& e) {
            ADD_FAILURE() << n << " levels: " << e.what();
          }
        }
        EXPECT_GT(emitted, 0);
      }
    });
  }
}

// A chain is emitted down its heads in one frame, an else-if chain down its
// else branches: no length is too long for a small thread, and it is written
// as on a large one, also where a link's other parts are chains themselves.
TEST(DeepChain, ChainsOfAnyLengthEmitOnASmallThread) {
  auto bytes = [](const std::string& text) {
    config::Config config;
    FrontEnd front(text, config);
    EXPECT_NE(front.script(), nullptr);
    return front.script() ? emit(*front.script(), front.collector()) : std::vector<std::uint8_t>{};
  };
  const std::string texts[] = {
      "let a = 1; a" + repeat(" + a", 200000) + ";",
      "let a = 1; a" + repeat(" and a or a * 2", 50000) + ";",
      "let a = 1; let b = a ?? a" + repeat(" ?? a in global", 50000) + ";",
      "let a = 1; a" + repeat(".m(a, ..a)[a][1..]!.b", 50000) + ";",
      "let a = 1; let f = fn { it }; f" + repeat("(a.b.c + a)(a[1])", 50000) + ";",
      "let a = 1; a.m(" + repeat("a.b(a + a.c) + ", 50000) + "a)[a.d(" + repeat("a!.e + ", 50000) + "a)];",
      "let a = 1; let v = a; v = v" + repeat(".b[a]", 50000) + ";",
      "let a = 1; let v = " + repeat("if a == 1 { a } else ", 50000) + "{ 2 };",
      "let a = 1; " + repeat("if a is [b] { b } else if b is nil { a } else ", 25000) + "{}",
      "let a = 1; let mut v = a; v = " + repeat("if a { v + 1 } else ", 50000) + "{ v };",
      "let t = fn(s) { t }; t" + repeat(" 's' \"$(t)x$(1:>3)\".m", 50000) + ";",
      "let a = 1; let f = fn(x) { x }; a" + repeat("::f(a, ..a)::g()::(a.m)(1)::type()::global.h()", 20000) + ";",
      "let v = 1; match v { case " + repeat("1 or [2] or ", 50000) + "3 {} case _ {} }",
      "let v = 1; let w = v is " + repeat("> 0 and < 9 or ", 50000) + "3;",
      "let v = [1]; if v is [a] or " + repeat("(x: 1) or [2] and [..] or ", 30000) + "[3] { a }",
      "let v = [1]; match v { case [a] or " + repeat("[2] or ", 30000) + "[3] if a { a } case _ {} }",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 32));
    std::vector<std::uint8_t> on_main = bytes(text);
    std::vector<std::uint8_t> on_thread;
    test_support::on_thread(256 * 1024, [&] { on_thread = bytes(text); });
    EXPECT_FALSE(on_main.empty());
    EXPECT_EQ(on_thread, on_main);
  }
}

}  // namespace
}  // namespace vaxo_core::emitter::testing
