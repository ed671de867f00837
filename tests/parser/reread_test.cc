// Input that makes enclosing rules read the same stretch in new roles: an
// operand whose operator has no right side, nested in brackets, blocks and
// block-like forms. The parse keeps what such rules drop and remembers where
// an expression is bound to fail; these tests hold it to the tree a reading
// without either builds, and to finishing such input well below the work
// bound at a thousand levels.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/lexer/lexer.h"
#include "core/parser/basic_expressions.h"
#include "core/parser/basic_expressions_detail.h"
#include "core/parser/dump.h"
#include "core/parser/parser.h"
#include "core/parser/parser_context.h"

namespace vaxo_core::parser {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// `open` n times, `middle`, then `close` n times.
struct Shape {
  const char* open;
  const char* middle;
  const char* close;
  std::string make(int n) const { return repeat(open, n) + middle + repeat(close, n); }
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"a + (", "b", ") + ;"},          {"a * (", "b", ") == ;"},         {"a + [", "b", "] + ;"},
      {"a + {", "b", "} + ;"},          {"f(a + ", "b", ") + ;"},         {"(x: a + ", "b", ") + ;"},
      {"if a + (", "b", ") + ; {}"},    {"match a + (", "b", ") + ; {}"}, {"a ? (", "b", ") : ;"},
      {"-(a + ", "b", ") + ;"},         {"f(g(", "b", ") + ;"},           {"fn (a) { a + (", "b", ") + ; }"},
      {"[a + (", "b", ") + ;]"},        {"[a .. (", "b", ") + ;]"},       {"a[(b + ", "c", ") + ;..]"},
      {"a[f(", "b", ") + ;]"},          {"a[b + ", "c", "] + ;"},         {"a.b(a + ", "c", ") + ;"},
      {"{\"k\": a + (", "b", ") + ;}"}, {"\"${(a + ", "b", ") + ;}\""},   {"x = (a + ", "b", ") + ;"},
      {"a is (b) + (", "c", ") + ;"},   {"a = (b = ", "c", ") = ;"},      {"a + ( ) (", "b", ") + ;"},
      {"f({", "b", "} + ;)"},           {"not (a + ", "b", ") + ;"},      {"while a + (", "b", ") + ; {}"},
      {"if a {", "b", "} else + ;"},    {"a::(b + ", "c", ") + ;"},       {"(k: (", "b", ") + ;)"},
  };
  return all;
}

// Brackets left open at the end of input: each level's failed suffix holds
// the whole nest below it, which every enclosing level would read again.
const std::vector<const char*>& unclosed() {
  static const std::vector<const char*> all = {
      "a[f(", "f(a[", "a[(", "[f(a[", "{\"k\": a[f(", "a[{", "a[if a {f(", "a[fn (x) {f(", "a[x + (",
      "a::f(a[", "a.b[c(", "a[-(", "while a[f(", "a[[", "f(a[b..", "(match a + a[f(", "a[f()(", "f(a)(a[",
      // A match whose value's index may close at a later `]`: its case reads
      // the block the index read as its body, and an array read as a
      // primary is read again as an index.
      "match a[{ ", "a[[match a[f(",
      // Its case reads the `if` kept from the index as a guard and a body.
      "match a + a[f(if a { while a { ",
      // Each level's element fails after its array, which then ends at once;
      // every enclosing level reads the arrays after it as right operands.
      "- [", "not [",
      // The block kept from the match's value is read again as its braces
      // and its statements as a case.
      "{ (match a + ", "(match a + { ",
      // A block read as an argument, then as the body of the loop whose
      // source the call was.
      "x.m({ for x in ",
      // Each level's call is dropped and its list read again as a grouping,
      // with the deeper levels' record colons inside it.
      "(a: f((match a + ",
      // A call's list read again as a record with a named member: the record
      // takes the values the arguments read.
      "match a[f(g(a: ",
      // A block that fails as an assignment is read again as its block's
      // value: the record an extension reads as its caller is kept whole.
      "a::({ ", "a::(b: not { ",
      // A function expression read in an index, then as a named `fn`
      // statement in the case body after it.
      "fn f(match a[",
      // The same, the statement read in the function expression's body:
      // every third level reads the `fn` statements below it again.
      "a[[(: fn f((: ",
      // A function expression's body read again as a named `fn`
      // statement's, whose `{` a block kept from the first reading holds.
      "fn f() { a + (", "fn f() { fn f(match a[",
      // An extension's caller left empty where its grouping failed before:
      // the grouping, kept as an argument list, is the extension's arguments.
      "(a: a::((match a + ",
      // A match's value fails after its block, which holds every level
      // below, and no case begins in it: the statements after the match are
      // the block's. Each level's block, read as an operand, is dropped.
      "match a + { let x = ", "f(match a + { let x = ", "match a + { const c = ", "- a::((match a + { let x = ",
      // The same after a `;`, which the statement around the match may take
      // as its end, before a `fn` statement that a list may read instead.
      "match a + { ; ", "a[f(match a + { ; ", "x.m(a::(match a + { ; ", "a[match a + { ; fn f() { ",
      // The same before a `match`, which begins no case either (nor does a
      // `case` before it); a rule other than a statement loop that reads
      // after the match (a list's next member, an Unknown stretch) opens
      // the statements kept there.
      "match a + { ", "match a + { match b { case ", "f(match a + { match ", "fn f(x) (match a + { match b { case ",
      "match a + { case ",
      // A call whose `(` is missing reads its list on to the `)` that every
      // enclosing one reads on to: each level's list holds the entries of
      // every list below it, and the calls fail after it.
      "type [", "a::b [", "a::(b)[",
      // The same with a `type` call as a whole entry of each list: its own
      // list is read whole, and the list around it fails once it ends.
      "type type [", "a::b type match a + ",
      // The same as the then-branch of a conditional that fails for want of
      // an otherwise-branch after it.
      "type [a ? ", "a::b [a ? ", "a.x::b [a ? ",
      // Each array ends at once, and every enclosing element reads the ones
      // after it inside the right operand of an operator weaker than a range.
      "[- a ?? ", "[\"t\" || ",
      // Each then-branch is dropped for want of an else-branch; the
      // conditional around it, its own then-branch failed, reads it again as
      // its else-branch.
      "} 's' ? b ? fn f(",
      // The index that fails is read again as a case's pattern, which would
      // take apart the array kept there, and then as an array after the
      // object's member: the array and every level inside it read again.
      "{\"k\": match a[f(", "match a + a[f({\"k\": ",
  };
  return all;
}

std::vector<lexer::Token> lex(const std::string& text) {
  config::Config config;
  lexer::LexerInput in = lexer::to_input(text, config);
  auto tokens = lexer::lex(in);
  EXPECT_TRUE(tokens.has_value()) << text;
  return tokens ? std::move(*tokens) : std::vector<lexer::Token>{};
}

// The script loop run on its own, outside `parse`: every rule reads afresh,
// with only the failures of its hash set remembered.
std::string plain_dump(const std::vector<lexer::Token>& tokens) {
  ParserState state;
  ParserContext ctx = to_input(tokens, state);
  return dump(scripts::script(ctx));
}

// The parse of `text` builds the tree the plain reading builds.
void expect_plain_tree(const std::string& text) {
  SCOPED_TRACE(text);
  const auto tokens = lex(text);
  auto script = parse(tokens);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(dump(*script), plain_dump(tokens));
}

TEST(Reread, KeptAndDoomedReadingsBuildThePlainTree) {
  std::string all;
  for (const Shape& shape : shapes()) {
    for (int n : {1, 2, 3, 5}) {
      const std::string text = shape.make(n);
      SCOPED_TRACE(text);
      const auto tokens = lex(text);
      auto script = parse(tokens);
      ASSERT_TRUE(script.has_value());
      EXPECT_EQ(dump(*script), plain_dump(tokens));
    }
    // Each shape closing into the next one's brackets.
    all += shape.make(2);
  }
  const auto tokens = lex(all);
  auto script = parse(tokens);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(dump(*script), plain_dump(tokens));
}

TEST(Reread, UnclosedNestsBuildThePlainTree) {
  for (const char* open : unclosed()) {
    // Ending at the end of input, before trailing text, and in a bracket
    // whose operator has no right side; before a `}` with a `]` after it,
    // with and without a brace or keyword in between that may take the `}`;
    // and each of those in an interpolation, whose list has no Eof after
    // its `}`; and before `]`s that close the innermost brackets only.
    for (const char* end :
         {"", "\n", ";", "a[b>(c)</", ")..;", "}}]", "}}])..;", "{}}]", "match}}]", "if}]", "]]]] /]=]", " { x } }]]]] /]=]",
          ")a[b>(c)</;", "=)", "=a[b>(c)</;"}) {
      for (int n : {1, 2, 5, 9}) {
        const std::string nest = repeat(open, n) + end;
        expect_plain_tree(nest);
        expect_plain_tree("'${ " + nest + "}'");
      }
    }
  }
}

// A `(` list read as a call's arguments and as a grouping or record: each
// level's call is dropped with the bracket around it, its list read again as
// a grouping in the enclosing arguments, then as arguments once more by the
// statements after. Every kind of member, the lists the two readings read
// apart (named, name-omitted, a `..` without operand, a colon further in)
// and those they read alike.
TEST(Reread, ListsReadAsArgumentsAndAsMembersBuildThePlainTree) {
  const char* const members[] = {
      "b",         "b, c",         "b c",       ", b",    "b,",      "..b",     "..",         "b, ..",
      "..b, c",    "x: b",         ": b",       "?: b",   "b, x: c", "\"k\": b", "'${k}': b", "if: b",
      "_: b",      "b ? c : d",    "(b)",       "(x: b)", "..(b)",   "b..c",    "(b, ..)",    "b : c",
      "b x: c",    "b ?: c",       "b, (x: c)", "b (x: c) d", "b, c d: e",
  };
  for (const char* m : members) {
    for (const char* level : {"a[f(%, ", "a[f(% ", "a[f(%)(", "(% (", "a[(%, "}) {
      std::string open = level;
      open.replace(open.find('%'), 1, m);
      for (const char* end : {"", ")", "a[b>(c)</;", "%"}) {
        std::string tail = end;
        if (tail == "%") tail = std::string(m) + ")]";
        for (int n : {1, 2, 4}) {
          const std::string nest = repeat(open, n) + tail;
          expect_plain_tree(nest);
          expect_plain_tree("'${ " + nest + "}'");
        }
      }
    }
  }
}

// Where a grouping or record is said to read as a call's arguments, its
// members are the arguments the call reads at the same `(`; the lists where
// a record reads a member that a call cannot are told apart.
TEST(Reread, MembersReadAsArgumentsOnlyWhereACallReadsThemAlike) {
  struct Alike {
    const char* list;
    bool alike;
  };
  const Alike cases[] = {
      {"(b)", true},      {"(b, c)", true},  {"(b c)", true},    {"(, b,)", true},    {"(..b, c)", true},
      {"()", true},       {"(b", true},      {"(b ? c : d)", true}, {"(: )", true},   {"(b, : ;", true},
      {"(..)", false},    {"(b, ..)", false}, {"(.. ;", false},  {"(x: b)", false},   {"(: b)", false},
      {"(?: b)", false},  {"(b : c)", false}, {"(\"k\": b)", false}, {"(if: b)", false}, {"('${k}': b)", false},
  };
  for (const Alike& c : cases) {
    const std::string text = std::string("f") + c.list;
    SCOPED_TRACE(text);
    const auto tokens = lex(text);
    ParserState state;
    ParserContext call_ctx = to_input(tokens, state);
    auto call = basic_expressions::postfix(call_ctx);
    ASSERT_TRUE(call != nullptr && call->is<Expression::Call>());
    ParserContext members_ctx = to_input(tokens, state);
    members_ctx.next();
    auto members = basic_expressions::record_like(members_ctx);
    ASSERT_TRUE(members != nullptr);
    ASSERT_EQ(basic_expressions::reads_as_arguments(*members), c.alike);
    if (!c.alike) continue;
    EXPECT_EQ(members_ctx.index, call_ctx.index);
    auto [open, arguments, close] = basic_expressions::detail::arguments_of(*members);
    const Expression rebuilt(Expression::Call{
        Callable{Callable::Expression{std::make_unique<Expression>(Expression::Variable{TokenRef::borrow(tokens[0])})}},
        std::move(open), std::move(arguments), std::move(close)});
    EXPECT_EQ(dump(rebuilt), dump(*call));
  }
}

// Random texts shaped like the input the memo serves: nested brackets,
// calls, indexes, slices, blocks and conditionals with operators strong and
// weak between them, ranges in and out of range positions, then a few tokens
// dropped or stray ones put in. With `patterns`, also matches and `is`,
// whose patterns read brackets that a failed rule kept, and interpolations,
// whose lists have no Eof to end a member at. Whatever the memo
// keeps or dooms, the tree is the one every rule reading afresh builds.
class RandomText {
 public:
  // With `tight`, no space follows a closing bracket, so that a token the
  // parser inserts there starts where the next token does.
  explicit RandomText(unsigned seed, bool patterns = false, bool tight = false)
      : random_(seed), patterns_(patterns), tight_(tight) {}

  std::string next() {
    pieces_.clear();
    expression(4);
    std::string text;
    for (const std::string& p : pieces_) {
      const int roll = pick(40);
      if (roll == 0) continue;  // dropped
      if (roll == 1) (text += kStray[pick(std::size(kStray) - (patterns_ ? 0 : 3))]) += ' ';
      text += p;
      if (!tight_ || (p != ")" && p != "]" && p != "}")) text += ' ';
    }
    return text;
  }

 private:
  static constexpr const char* kOperators[] = {"+", "*", "==", "??", "&&", "or", "..", "..<", "<", "-"};
  // The last three only with patterns.
  static constexpr const char* kStray[] = {")", "]", "}", ";", ",", "..", "=", "+",
                                           "?", "[", "(", "{", "case", "match", "is"};

  int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }
  void put(const char* p) { pieces_.emplace_back(p); }
  void list(int depth) {
    for (int n = pick(3); n > 0; --n) {
      expression(depth);
      if (n > 1) put(",");
    }
  }
  void operand(int depth) {
    switch (depth <= 0 ? pick(2) : pick(patterns_ ? 15 : 12)) {
      case 0: put("a"); break;
      case 1: put("1"); break;
      case 2: put("("); expression(depth - 1); put(")"); break;
      case 3: put("["); list(depth - 1); put("]"); break;
      case 4: put("f"); put("("); list(depth - 1); put(")"); break;
      case 5: put("a"); put("["); expression(depth - 1); put("]"); break;
      case 6: put("a"); put("["); expression(depth - 1); put(".."); expression(depth - 1); put("]"); break;
      case 7: put("{"); expression(depth - 1); put(";"); expression(depth - 1); put("}"); break;
      case 8: put("if"); expression(depth - 1); put("{"); expression(depth - 1); put("}"); break;
      case 9: put("("); put("x"); put(":"); expression(depth - 1); put(")"); break;
      case 10: put("-"); operand(depth - 1); break;
      case 11: operand(depth - 1); put(pick(2) == 0 ? "(" : "["); put(pick(2) == 0 ? ")" : "]"); break;
      case 12:
        put("match"); expression(depth - 1); put("{");
        for (int n = pick(3); n > 0; --n) {
          put("case"); pattern(depth - 1); put("{"); expression(depth - 1); put("}");
        }
        put("}");
        break;
      case 13: operand(depth - 1); put("is"); pattern(depth - 1); break;
      default: put("\"${"); expression(depth - 1); put("}\""); break;
    }
  }
  void pattern(int depth) {
    switch (depth <= 0 ? pick(2) : pick(5)) {
      case 0: put("a"); break;
      case 1: put("1"); break;
      case 2: put("["); for (int n = pick(3); n > 0; --n) { pattern(depth - 1); if (n > 1) put(","); } put("]"); break;
      case 3: put("("); for (int n = pick(3); n > 0; --n) { pattern(depth - 1); if (n > 1) put(","); } put(")"); break;
      default: put("("); put("x"); put(":"); pattern(depth - 1); put(")"); break;
    }
  }
  void expression(int depth) {
    operand(depth);
    for (int n = pick(3); n > 0; --n) {
      if (pick(6) == 0) {
        put("?"); expression(depth - 1); put(":");
      } else {
        put(kOperators[pick(std::size(kOperators))]);
      }
      operand(depth - 1);
    }
  }

  std::mt19937 random_;
  bool patterns_;
  bool tight_;
  std::vector<std::string> pieces_;
};

TEST(Reread, RandomTextsBuildThePlainTree) {
  // Found by it: a weak operator's operand, in a range position, whose loop
  // reads a range operator as an addition; a record kept with the end of the
  // argument list read at its `(`, which read on past a colon. Found by texts
  // without spaces: a body whose `{` was inserted, kept where its first
  // statement begins (`(a)match`), read as the `match` there. Found by a
  // generator of interpolations: an argument list taken as a record's
  // members, whose entry ended without a comma (a block) before one the
  // record reads apart (`: f`); a record kept as the argument list at its
  // `(`, whose `)` was inserted before a colon the argument list reads into
  // an Unknown stretch.
  std::vector<std::string> texts = {"[ if a [ 1 { } && a [ 1 ] .. ( ) ==",
                                    "type('${ ..\"k\": f(.. \"k\": f(.. \"k\": f(.. \"k\": f(.. \"k\": f(.. fn(, ,}'",
                                    "match a + a[f(if (a)match a[if (b)for x in (a)elsex(b)]", "a?m({}else[:f",
                                    "'${(:m(:m(a?(a:(..fn}'"};
  RandomText random(7);
  for (int i = 0; i < 5000; ++i) texts.push_back(random.next());
  RandomText with_patterns(11, true);
  for (int i = 0; i < 5000; ++i) texts.push_back(with_patterns.next());
  RandomText tight(13, true, true);
  for (int i = 0; i < 5000; ++i) texts.push_back(tight.next());
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto tokens = lex(text);
    auto script = parse(tokens);
    ASSERT_TRUE(script.has_value());
    ASSERT_EQ(dump(*script), plain_dump(tokens));
  }
}

// Unoptimised and sanitized builds take several times more stack per level,
// and the nesting guard's stack check ends these shapes earlier there.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !VAXO_HAS_ADDRESS_SANITIZER
constexpr int kLevels = 1000;
#else
constexpr int kLevels = 250;
#endif

TEST(Reread, AThousandLevelsStayWithinTheWorkBound) {
  for (const Shape& shape : shapes()) {
    const std::string text = shape.make(kLevels);
    SCOPED_TRACE(shape.open);
    EXPECT_TRUE(parse(lex(text)).has_value());
    // Copies after one another share the allowance.
    const std::string copies = text + "\n" + text + "\n" + text + "\n" + text;
    EXPECT_TRUE(parse(lex(copies)).has_value());
  }
}

TEST(Reread, AThousandUnclosedLevelsStayWithinTheWorkBound) {
  for (const char* open : unclosed()) {
    SCOPED_TRACE(open);
    for (const char* end :
         {"", "\n", "a[b>(c)</", ")..;", "}}])..;", "{}}]", "match}}]", "]]]] /]=]", " { x } }]]]] /]=]", ")a[b>(c)</;",
          "=)", "=a[b>(c)</;"}) {
      const std::string nest = repeat(open, kLevels) + end;
      EXPECT_TRUE(parse(lex(nest)).has_value());
      EXPECT_TRUE(parse(lex("'${ " + nest + "}'")).has_value());
    }
  }
}

// The attempts charged to the work bound for parsing `text`.
std::size_t work_of(const std::string& text) {
  const auto tokens = lex(text);
  ParserState state;
  ParserContext input = to_input(tokens, state);
  EXPECT_TRUE(parse(input).has_value());
  return state.work();
}

constexpr int kHalf = kLevels / 4;

// Twice the levels cost about twice the work: a rule that reads again what
// every enclosing level read doubles it once more. The work bound allows a
// quadratic shape far past a thousand levels.
void expect_linear(const std::string& half, const std::string& full) {
  const std::size_t w1 = work_of(half);
  const std::size_t w2 = work_of(full);
  EXPECT_LE(w2, w1 * 5 / 2) << w1 << " attempts for " << kHalf << " levels, " << w2 << " for twice as many";
}

TEST(Reread, WorkGrowsLinearlyWithTheLevels) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.open);
    expect_linear(shape.make(kHalf), shape.make(2 * kHalf));
  }
  for (const char* open : unclosed()) {
    SCOPED_TRACE(open);
    for (const char* end : {"", "a[b>(c)</", ")..;", "}}])..;", "match}}]", "]]]] /]=]", "=)", "=a[b>(c)</;"}) {
      SCOPED_TRACE(end);
      expect_linear(repeat(open, kHalf) + end, repeat(open, 2 * kHalf) + end);
    }
  }
}

std::string in_string(const char* open, int n, const char* end) { return "'${ " + repeat(open, n) + end + "}'"; }

// `open` n times and `end` in an interpolation: the plain tree at a few
// levels, within the work bound at kLevels, and linear work.
void expect_read_once_in_string(const char* open, const char* end) {
  SCOPED_TRACE(open);
  SCOPED_TRACE(end);
  for (int n : {1, 2, 3, 6}) expect_plain_tree(in_string(open, n, end));
  EXPECT_TRUE(parse(lex(in_string(open, kLevels, end))).has_value());
  expect_linear(in_string(open, kHalf, end), in_string(open, 2 * kHalf, end));
}

// `open` n times and `end`, in the script and in an interpolation: the
// plain tree at a few levels; in the script, within the work bound at
// kLevels and linear work.
void expect_read_once(const char* open, const char* end) {
  SCOPED_TRACE(open);
  SCOPED_TRACE(end);
  for (int n : {1, 2, 3, 6}) {
    expect_plain_tree(repeat(open, n) + end);
    expect_plain_tree(in_string(open, n, end));
  }
  EXPECT_TRUE(parse(lex(repeat(open, kLevels) + end)).has_value());
  expect_linear(repeat(open, kHalf) + end, repeat(open, 2 * kHalf) + end);
}

// An entry that runs to the end of an interpolation's list, which has no
// Eof, is dropped and its list ends before it; what reads on from there (the
// else-branch of the conditional around the list, the next entry or member
// value of the list around it, the statements after it) reads the entry
// again, with every entry dropped inside it the same way: twice per level.
TEST(Reread, EntriesRunningToTheEndOfAnInterpolationAreReadOnce) {
  for (const char* open : {"(a ? ", "a ? (", "f(a ? ", "(x, a ? ", "(k: a ? ", "(: a ? ", "(a ? [", "[f(a ? [",
                           "f(a ? type [", "[a .. (a ? "}) {
    for (const char* end : {"fn", "fn(..", "match a"}) expect_read_once_in_string(open, end);
  }
}

// A function expression dropped so is read again as a `fn` statement with a
// name, which reads the expression's first statements as its name,
// parameters and body; the statements after those, each holding the next
// level, are what the loop after the statement reads again.
TEST(Reread, AFunctionBodyDroppedAtTheEndOfAnInterpolationIsReadOnce) {
  for (const char* open :
       {"fn x : f(", "fn a[", "fn x ; f(", "fn x(a) f(", "fn x : g(a, ", "fn a[b, ", "fn x : (a ? "}) {
    for (const char* end : {"", "a", "fn x {}"}) expect_read_once_in_string(open, end);
  }
}

// A function that runs to the end of an interpolation's list is dropped
// wherever it stands as a value: a list's entry (whose comma has no token
// left) or a conditional's then-branch (no else-branch). Each level's
// statements read the next level's function again, as the argument of a
// call or the member of a record the `fn` statement's body reads there;
// where the statement has a body of its own, the statements after it are
// the loop's around it, and each level's function would hold those of every
// level below.
TEST(Reread, AFunctionRunningToTheEndOfAnInterpolationIsReadOnce) {
  for (const char* open : {"fn x.m(", "fn x = f(", "fn a::b(", "[fn x.m(", "fn x.m([", "fn x {} f(", "fn x(a) {} f(",
                           "fn x {};f(", "fn x {} (a ? ", "a ? fn x {} ", "[fn x {} f("}) {
    for (const char* end : {"", "a", "fn x {}"}) expect_read_once_in_string(open, end);
  }
}

// The same behind prefix operators: the member still ends with its function.
TEST(Reread, AMemberFunctionBehindPrefixOperatorsIsReadOnce) {
  for (const char* open : {"(a: +fn x {} ", "fn x {} (a: not ", "(: - -fn x {} "}) {
    for (const char* end : {"", ";", "})..;"}) expect_read_once_in_string(open, end);
  }
}

// And behind names, literals and binary operators, which open nothing.
TEST(Reread, AMemberFunctionBehindFlatOperandsIsReadOnce) {
  for (const char* open : {"(a: a..fn x {} ", "(a: -a??fn x {} ", "fn x {} (: a..", "fn x {} (: -a??"}) {
    for (const char* end : {")a;}}]", "else)a", "x } y } z }}}", "a ?  = v;"}) expect_read_once_in_string(open, end);
  }
}

// A member of a list that runs to the end of an interpolation's list is
// dropped and its list left empty; the operator loop around the empty list
// reads on through every level after it as right operands, and each level's
// member would read those of every level below it again: twice per level.
TEST(Reread, AMemberRunningToTheEndOfAnInterpolationIsReadOnce) {
  for (const char* open : {"[-a??", "[-a+", "(-a??", "f(-a??", "x.m(-a??", "(a, -a??", "(k: -a??", "[..-a??", "(-a??[",
                           "[-a??f("}) {
    for (const char* end : {"fn x", "-a??fn x", "-a??fn x {}"}) expect_read_once_in_string(open, end);
  }
}

// The same for a spread whose value begins with an operand: its list ends
// before the `..`, which the loop around reads as an operator, so the
// levels after it are read as a flat chain of right operands, once per
// level.
TEST(Reread, ASpreadRunningToTheEndOfAnInterpolationIsReadOnce) {
  for (const char* open : {"a + (..", "f(..f(..", "[..a + [..", "a - [..", "f(..-a??f(.."}) {
    for (const char* end : {"fn", "fn x"}) expect_read_once_in_string(open, end);
  }
}

// A conditional whose then-branch is a function reading on to the end of
// the script, or to a closer, or to where an otherwise-branch failed before
// (`match}`), fails for want of an otherwise-branch (an operator's operand,
// the branch ends with it all the same); the
// statements after it read the function as a `fn` statement, and then the
// next conditional, whose function's body holds the statements of every
// level after it again: once per level, or once per statement repeated.
TEST(Reread, AThenBranchFunctionLeftNoOtherwiseIsReadOnce) {
  for (const char* open :
       {"a ? fn x {} ", "fn x {} a ? ", "a ? fn x {} ;\n", "a ? fn(a) x; ", "a ? +fn x {} ", "fn x {} a ? not - ",
        "a ? b + fn x {} ", "a..fn x {} b ? ", "a ? b * -fn x {} "}) {
    for (const char* end : {"", ";", ")", ") + ;", "]", "fn x", "'${ a ? fn x}'", "match}", "a ? if}"}) {
      expect_read_once(open, end);
    }
  }
  // Given up before a closer, the function is no member that runs out: the
  // record reads it after the conditional fails.
  expect_plain_tree("'${(a?fn x?fn]}'");
  // Or where the otherwise-branch after it was found to doom the
  // conditional's level, however cheaply: the conditional fails as that
  // reading would.
  for (const char* open : {"a ? fn x {} ", "a ? b + fn x {} ", "fn x {} a ? "}) {
    for (const char* end : {"[()(..", "[()(..;", "{a[(a[(a[((f[()(..", "[(..)"}) expect_read_once(open, end);
  }
}

// The same function followed by a suffix or an operator, its body stopped
// at the `}` where every level's stops: where the branch ended past it at
// the innermost level tells where every level's ends.
TEST(Reread, AThenBranchFunctionFollowedByMoreIsReadOnce) {
  for (const char* open : {"a ? fn x {} ", "a ? b + fn x {} ", "[a ? fn x {} "}) {
    for (const char* end : {"}(a)", "} + b", "}.b", "}[0]", "}(a)]", "}(a):"}) expect_read_once(open, end);
  }
}

// A function whose body's `{` is missing reads the levels after it as its
// statements, up to a closer; the level around the list it is a member of
// fails after that closer, and the statements after the list read the next
// level's function again.
TEST(Reread, AMemberFunctionWhoseLevelFailsAfterItIsReadOnce) {
  for (const char* open : {"(fn x {} ", "fn x {} (", "f(fn x {} ", "x.m(fn x {} ", "(a: fn x {} ", "[fn x {} "}) {
    for (const char* end : {")..;", ") + ;", "})..;", "]..;"}) expect_read_once(open, end);
  }
}

// The same function as the last entry of a list whose `(` is missing: its
// body stops at the `)` where every level's does, and the call fails after
// it, or the conditional around the call is left no otherwise-branch there.
TEST(Reread, AFunctionEndingAListWhoseCallFailsIsReadOnce) {
  for (const char* open :
       {"type fn x {} ", "type a ? fn x {} ", "a ? fn x {} type [", "a ? type fn x {} ", "b ? type [a ? fn x {} ",
        "type not - fn x {} "}) {
    for (const char* end : {") + ;", ")..;", ")"}) expect_read_once(open, end);
  }
}

// The same function followed by more of its entry (a call on it, an
// operator, the otherwise-branch of the conditional whose then-branch it
// ends) or by more entries: where the list ends is known from an entry
// whose function ended at the same place before, or from where the
// otherwise-branch ends.
TEST(Reread, AFunctionFollowedByMoreInAListWhoseCallFailsIsReadOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"type fn x {} ", "}(a))..;"},          {"type fn x {} ", "}a[b>(c)</;"},
      {"a::b fn x {} ", "}(a)) + ;"},         {"a::b fn x {} ", "}a[b>(c)</;"},
      {"type a ? fn x {} ", "}(a))..;"},      {"type a ? fn x {} ", "}a[b>(c)</;"},
      {"a::b a ? fn x {} ", "}a[b>(c)</;"},   {"a ? fn x {} type [", "}(a)) + ;"},
      {"a ? fn x {} type [", "else) + ;"},    {"a ? fn x {} a::b [", "else) + ;"},
  };
  for (const auto& [open, end] : cases) expect_read_once(open, end);
}

// The same list leading a then-branch read in a function's body, its entry
// the conditional whose then-branch is the next level's function: every
// body stops at the last `}`, every conditional ends past it, and the end
// leaves the branch around no otherwise-branch. The function asks the list
// while its own conditional's branch is open; each level's body would hold
// every level below, past the held bodies' budget.
TEST(Reread, AListEndingABranchAskedFromAFunctionInItsEntryIsGivenUp) {
  for (const char* open : {"a ? fn x {} e b ? type ", "a ? fn x {} b ? type ", "a ? fn x {} e b ? a::b ",
                           "a ? fn x {} e b ? not type "}) {
    for (const char* end : {"} a", "}(a) : b"}) expect_read_once(open, end);
  }
}

// A call whose `(` is missing, leading the then-branch of a conditional
// that is itself the then-branch of one around, reads its list on to the
// `)` every level reads on to; the conditional inside completes, but the
// one around is left no otherwise-branch. Each level's list would read the
// entries of every level below it again before that conditional failed.
TEST(Reread, AConditionalAroundACompletedOneIsGivenUpFromTheCall) {
  for (const char* open : {"a ? b ? type [", "a ? x ? y : b ? type [", "a ? b + c ? type [", "a ? b ? x::y ["}) {
    for (const char* end : {")a", "):a", ")a + b;"}) expect_read_once(open, end);
  }
  // The conditional around ends at the end of an interpolation's list, where
  // nothing follows either.
  for (const char* end : {"fn", "fn x"}) expect_read_once_in_string("type [b ? c ? ", end);
}

// The same with a then-branch function whose body stops where the body of
// every level's does: the conditional completes, the one around it is left
// no otherwise-branch, and each level's body would hold every level below.
TEST(Reread, AConditionalAroundACompletedOneIsGivenUpFromTheFunction) {
  for (const char* open : {"a ? fn x {} a ? ", "a ? b ? fn x {} ", "a ? b + fn x {} c ? "}) {
    for (const char* end : {"x } y }", "}(a) : y }", "} y } + b"}) expect_read_once(open, end);
  }
}

// A then-branch function given up leaves its branch to an Unknown stretch,
// and the same function is read again as the otherwise-branch after it: its
// body holds every level after it, and the conditional ending with it ends
// the then-branch of the one around, which is left no otherwise-branch.
// Each level's function would hand the statements of every level below on
// to the next, past the held bodies' budget.
TEST(Reread, AnOtherwiseBranchFunctionEndingTheBranchAroundIsGivenUp) {
  for (const char* open : {"a ? fn x {} b ? a ? ", "a ? fn x {} a ? b ? ", "a ? b ? a ? fn x {} "}) {
    for (const char* end : {"", ")", "..]", "match}}]"}) expect_read_once(open, end);
  }
}

// An otherwise-branch function given up where it ends the branch around
// ends its conditional there too: a list whose call ends that conditional's
// then-branch finds the branch around left no otherwise-branch. In
// `'${ a ? b ? type [a ? b ? type [… (fn g(fn x {}}'` each level's list read
// on through the entries of every level below.
TEST(Reread, AGivenUpOtherwiseBranchFunctionEndsItsConditional) {
  for (const char* open : {"a ? b ? type [", "[a ? b ? type [", "a[a ? b ? a::b ["}) {
    for (const char* end : {"(fn g(fn x {}", "fn g(fn x {}", "(fn g(a, fn x {} + 1"}) {
      expect_read_once_in_string(open, end);
    }
  }
}

// The same function read again as the otherwise-branch of a conditional
// that is an entry of a list whose `(` is missing: the conditional ends with
// it, the list with the entry, and the list's call fails after it. Past the
// held bodies' budget each level's function would read the statements of
// every level below again.
TEST(Reread, AnOtherwiseBranchFunctionEndingAListWhoseCallFailsIsGivenUp) {
  for (const char* open : {"type b ? a ? fn x {} ", "a::b b ? a ? fn x {} ", "type b ? c ? x : a ? fn x {} "}) {
    for (const char* end : {") + ;) + ;", ")..;"}) expect_read_once(open, end);
  }
  // Where the value runs to the end of a string's list instead, it is read
  // whole and held: the otherwise-branch after its list, or one that takes
  // a member's colon as its own, reads it again where it starts.
  for (const char* open : {"type b ? - ", "x.m(b ? - "}) expect_read_once_in_string(open, "fn xelse");
  expect_read_once_in_string("(a: b ? - ", "fn}(a)");
}

// The same function read again as the otherwise-branch after the Unknown
// stretch, its conditional in the own level of a record member's value, in
// a string's list: the function runs to the end of the list, and so do the
// conditional and the value, which is given up. Each level's function would
// hand the statements of every level below on to the next, past the held
// bodies' budget. After a then-branch read whole, the value is held whole
// instead, for the rules that read it again.
TEST(Reread, AnOtherwiseBranchFunctionEndingAMemberIsGivenUp) {
  for (const char* open : {"a ? fn x {} (: b ? ", "a ? fn x {} (a: b ? "}) {
    for (const char* end : {"x", ")", " = v;} + b", "fn;"}) expect_read_once_in_string(open, end);
  }
  for (const char* open : {"(a: b ? - a ? (", "f((a: a ? ("}) expect_read_once_in_string(open, "fn(..;");
  expect_read_once_in_string("a ? a ? (a: ", "fn x { x } }))..;");
  expect_read_once_in_string("(: b ? a ? b : a + ", "fn;fn}");
  expect_read_once_in_string("(a: b ? a + ", "fn x {}fn}");
}

// A conditional whose then-branch is an array left open takes the next
// level's conditional as its else-branch, and so on down to a reading that
// finds the element's level failing (a chain in a weak operand there failed
// before): each level's element would read the else-branch chain of every
// level below again.
TEST(Reread, AnElseBranchChainFoundFailingIsReadOnce) {
  for (const char* open : {"[a ? ", "a ? [", "[a + b ? ", "a ? [..a::b ["}) {
    for (const char* end : {"a[b>(c)<", "a[b>(c)</;"}) expect_read_once(open, end);
  }
}

// The same call behind operands and operators in its branch, and a list
// that ends before a bracket that failed as a suffix there: the branch
// still ends with the call.
TEST(Reread, ACallBehindOperatorsInAThenBranchIsGivenUp) {
  for (const char* open : {"type [b ? not ", "type [b ? c + ", "a::b [b ? c + ", "a ? b ? - type [", "b ? type ["}) {
    for (const char* end : {"]:", ")a", "].."}) expect_read_once(open, end);
  }
}

// A suffix or an operator after the call goes on in the branch: where a
// branch whose call ended at the same place ended before, this one ends
// too, as what follows the call is read the same.
TEST(Reread, ACallFollowedByMoreInAThenBranchIsGivenUp) {
  for (const char* open : {"b ? type [", "type [b ? ", "type [b ? c + "}) {
    for (const char* end : {")'s'", ")(a)", ").b", ") + 1", ")'"}) expect_read_once(open, end);
  }
}

// A call before the last of its branch's chain: the branch ends where one
// whose call ended at the same place ended, read or found to end by the
// next call's list. In `a::b [b ? a::b [b ? … )::b` each level's list read
// on through the entries of every level below, and with more levels after
// the `)` each level's branch was given up unread, so nothing noted where
// it ends.
TEST(Reread, ACallBeforeTheLastOfItsBranchIsGivenUp) {
  for (const char* open : {"a::b [b ? ", "type [b ? ", "b ? type [", "a::b [b ? c + "}) {
    for (const char* end : {")::b", ").c::d(", ")::b()::c [", ")::b [b ? a::b [b ? ;"}) expect_read_once(open, end);
  }
}

// Where the branch ends, an otherwise-branch found to doom the conditional's
// level fails the conditional with its level doomed, as that reading would.
// In `a::b [b ? a::b [b ? … {[b ? f() +` each level's list reads on through
// the entries of every level below to the `{`, where the otherwise-branch,
// a block called and then `+` with no operand, dooms the level.
TEST(Reread, AThenBranchWhoseOtherwiseBranchDoomsItsLevelIsGivenUp) {
  for (const char* open : {"a::b [b ? ", "type [b ? ", "a::b[b?[b?", "[b ? type "}) {
    for (const char* end : {"{[b ? f() +", "{[a ? g(x) *"}) expect_read_once(open, end);
  }
}

// An `if` read as an entry of a list whose `(` is missing holds every level
// after it; the call fails after the list, and the `if` is kept. Each
// level's `else` reads it again as its `else if`, which takes the kept one.
TEST(Reread, AnElseIfKeptByAFailedReadingIsTakenAgain) {
  for (const char* open : {"else if a { type [", "else if type [", "else if a { b::c [", "else if a { a ? type ["}) {
    for (const char* end : {")..;", ":)..;", ") + ;"}) expect_read_once(open, end);
  }
}

// A call leading the entry of a list whose `(` is missing too, whose call
// leads a then-branch: the list around ends where the call ends, and its
// call ends the branch there.
TEST(Reread, AListAroundACallEndingAThenBranchIsGivenUp) {
  for (const char* open : {"a ? type a::b [", "a ? type type [", "b ? a::b x::y ["}) {
    for (const char* end : {")", ",}", ")a", "]"}) expect_read_once(open, end);
  }
  // More lists between, each led by the call of the one inside: each ends
  // where the innermost does. Each level's innermost list reads on through
  // the entries of every level below.
  for (const char* open : {"a::b[b?type type ", "a::b[b?a::b a::b ", "a::b a::b a::b[b?", "[b?c ? type a::b a::b "}) {
    for (const char* end : {"", " b a", "}]]", "} a"}) expect_read_once(open, end);
  }
}

// The same with prefix operators before the call that leads the entry of
// the list around: the entry ends where the call does. In
// `type [b ? type not type [b ? type not … ]` each level's `type` list read
// on through the entries of every level below.
TEST(Reread, ACallBehindPrefixOperatorsLeadingAListsEntryIsGivenUp) {
  for (const char* open : {"type [b ? type not ", "a::b [b ? a::b not ", "type [b ? type - - "}) {
    for (const char* end : {"]", "] a] is", ")"}) expect_read_once(open, end);
  }
  // A list in a string inside the entry reads another part of the string
  // tables: it leads no entry of the list around.
  expect_plain_tree("'${ c ? a::b c ? type a::b('${ (: type ]a[b>(c)</;}'}'");
}

// The same with operands and operators before the call, in the entry's own
// level: the entry ends with the call, or where one whose call ended at the
// same place ended. In `a + a::b [b ? a::b a + a::b [b ? a::b … } a]]` each
// level's then-branch list read on through the entries of every level below.
TEST(Reread, ACallBehindOperandsInAListsEntryIsGivenUp) {
  for (const char* open : {"a + a::b [b ? a::b ", "a ? b : a::b[b?a::b ", "type [b ? type x * ",
                           "a::b [b ? a::b c ? d : ", "a::b [b ? a::b x .. "}) {
    for (const char* end : {"", "} a]]", ") : c..", "]", ")::b"}) expect_read_once(open, end);
  }
}

// A spread entry ends where its value does, and is noted so as an element
// is: where an entry whose call ended at the same place ended, this one
// ends. In `..a::b [b ? a::b ..a::b [b ? a::b … ).. x` each level's list
// read on through the entries of every level below.
TEST(Reread, ASpreadEntryEndingWhereOneWhoseCallEndedThereEndedIsGivenUp) {
  for (const char* open : {"..a::b [b ? a::b ", "..type [b ? type ", "x, ..a::b [b ? a::b "}) {
    for (const char* end : {").. x", ") + x", ").x"}) expect_read_once(open, end);
  }
}

// The same with a call before the last of the chain that leads the entry
// of the list around: the entry ends where one whose call ended at the same
// place ended, read or found to end by the next call's list.
TEST(Reread, ACallBeforeTheLastOfAListsEntryIsGivenUp) {
  for (const char* open : {"b ? a::b x::y [", "a ? type a::b [", "a ? type type [", "a::b[b?a::b a::b "}) {
    for (const char* end : {")::b", ").c::d(", "))::b", ")::b [b ? ;"}) expect_read_once(open, end);
  }
}

// A then-branch that reads on to the end of an interpolation's list leaves
// no otherwise-branch. Its conditional, a member of a list around, is read
// again as the member after the list's Unknown stretch, and the chain after
// that list reads every level below as calls: once per level.
TEST(Reread, AThenBranchRunningToTheEndOfAnInterpolationIsReadOnce) {
  for (const char* open : {"(a ? ", "a ? ("}) {
    for (const char* end : {"('b' ? type[fn", "(-b ? type(fn", "-b ? c(fn"}) expect_read_once_in_string(open, end);
  }
}

// A member's value whose conditional's then-branch ends with a call, and
// whose otherwise-branch is a function running to the end of an
// interpolation's list, runs to the end too. Each level's argument list
// reads the entries of every level below it, as the list around the
// dropped member reads them again; a list whose `(` is missing alike.
TEST(Reread, AValueRunningOutAfterACallInItsThenBranchIsReadOnce) {
  for (const char* open : {"(: b ? f(", "a::b((: a ? ", ": a ? x.m(", "(a: b ? a::b(", "(a: a ? type(",
                           "a::b [(a: a ? ", "(a: b ? type [", "(: b ? a::b ", "(k: c ? type "}) {
    for (const char* end : {"fn x { x } }", "fn xa ? ", "fn}.b", "fn.."}) expect_read_once_in_string(open, end);
  }
  // An argument list's entry runs out alike, but dropped, it is read again
  // whole where it starts, as the otherwise-branch of a conditional whose
  // then-branch the list ended: it is held for that, not given up.
  for (const char* open : {"x.m(f(b ? ", "a ? x.m(x.m(", "b ? x.m(f("}) {
    for (const char* end : {"fn x = v;", "fn xelse.."}) expect_read_once_in_string(open, end);
  }
  // A then-branch that begins with a suffix (a string called) has its own
  // level watched: the value is given up past it, and the branch's level,
  // which ends with the call, is noted as running out nowhere.
  for (const char* open : {"a ? \"(a: ", "(a: b ? \"s\"(", "(: b ? \"s\"("}) {
    for (const char* end : {"fn;", "fn x { x } }", "fn}.b"}) expect_read_once_in_string(open, end);
  }
  // A member's value that begins with a string called is watched at its
  // chain positions: its call's list, known to end where the chain was found
  // to run out (an operator before the function that does), gives it up.
  for (const char* open : {"(: \"s\"(a: ", "(a: \"s\"(k: ", "(: 't'((: "}) {
    for (const char* end : {")..fn", ") + fn x {}", ") * fn}"}) expect_read_once_in_string(open, end);
  }
  // The otherwise-branch need not be a function: one that was read to the
  // end of the list (behind a colon left out, an array whose element ran
  // out, or a conditional) gives the value up alike. Each level's list
  // stops before the innermost array.
  for (const char* open : {"(: c ? type [", "(a: c ? type [", "(: c ? a::b [", "(: c ? d + type [", "(: c ? x.m(",
                           "(: c ? f("}) {
    for (const char* end : {"-a??fn", "a ? b : fn", "-fn x {} }"}) expect_read_once_in_string(open, end);
  }
  // A member's value that is a call on a name is not watched at its chain
  // positions, but it is given up alike where its list, and the lists of
  // the calls after it, end at one noted to run out: each level's list
  // reads on through the members of every level below.
  for (const char* open : {"(: x.m(", "(a: f(", "[(: x::y(", "(k: f(x, ", "(: a.b.c("}) {
    for (const char* end : {"..fn", "-fn", ")..fn", ")(fn x) + fn x {}}"}) expect_read_once_in_string(open, end);
  }
  // A call that is the whole entry of a `type` call's list, whose `(` is
  // missing: where the call's list stops, before the function, so do the
  // `type` call's list and the branch. The entry passes the give-up on.
  for (const char* open : {"(: c ? type f(", "s(k: c ? type ", "(k: c ? type a.b(", "\"s\"((k: c ? type "}) {
    for (const char* end : {"fn x", "fn x {}", "fn xelse..fn x = v;"}) expect_read_once_in_string(open, end);
  }
}

// A match whose value's index fails reads that index as its case's pattern,
// and the function's body after it as the case's body: it ends where the
// next level's match begins. So each level's argument list, once its own
// entry is read that way, reads the matches of every level below it one
// after another, up to where the list inside stopped, and its index (or the
// level around it) fails there as the one inside did.
TEST(Reread, AListReadingOnToWhereOneInsideStoppedIsGivenUp) {
  for (const char* open : {"match a + a[f(afn x {} ", "afn x {} match a + a[f(", "{\"k\": match a + a[f(afn x {} "}) {
    for (const char* end : {"}}]} + b", "]a[b>(c)</;", ")..;", "else.."}) {
      expect_read_once(open, end);
      expect_read_once_in_string(open, end);
    }
  }
  // Where `]`s close the innermost levels' indexes, the list of each level
  // around stops at the next `]`, which closes its index too; the match's
  // value then fails at the `/` after it, as the one inside did.
  for (const char* open : {"fn x {} match a + a[f(a", "match a + a[f(afn x {} "}) {
    for (const char* end : {"]]]] /]=]:", "] / ]] /", "])] / ]"}) {
      expect_read_once(open, end);
      expect_read_once_in_string(open, end);
    }
  }
  // An extension's callee is followed by its arguments, not by the chain:
  // a `]` closing its index says nothing of the level around.
  expect_read_once("not a::b [", ")]..");
}

// A call whose list is known to stop ends a then-branch whose conditional
// is the entry of a list around, read in that entry's own level: the entry
// ends where the conditional's otherwise-branch is known to, and that list
// fails there as after a function ending the branch. In
// `a ? a::b[b?c ? type a ? a::b[b?c ? type … )a) + ;` each level's `a::b`
// list read on through the entries of every level below.
TEST(Reread, AListEndingAConditionalThatIsAnEntryIsGivenUp) {
  for (const char* open : {"a ? a::b[b?c ? type ", "a ? type [b ? c ? type ", "a ? a::b[b?c ? type - "}) {
    for (const char* end : {")a) + ;", ")a)(x) + ;", ")a, b) + ;"}) expect_read_once(open, end);
  }
  // The branch is not read on as an Unknown stretch, whose else-branch
  // would be read while the levels up to that list fail.
  expect_plain_tree("e(:a::b t()?a::e not(:a::b)c)?");
  // A list whose stop a function in its entry found asks nothing of the
  // list around: that one, settling first, would take the inner list's
  // entries for its own.
  expect_plain_tree("c?a::b c?a::b c?a::b c?a::b c?a::b..fn)f");
}

// An array that leads the entry of a list whose `(` is missing, in the
// entry's own level, ends the entry where nothing follows it; where the
// list then stops and its call is known to fail, the array is given up as
// where its own level fails. In `{} match a[type [{} match a[type [… ]]`
// each level's array holds the matches of every level below.
TEST(Reread, AnArrayEndingAListsEntryWhereItsCallFailsIsGivenUp) {
  for (const char* open : {"{} match a[type [", "{} match a[a::b [", "a::b[b?{} match a[", "{} match a[type - [",
                           "{} match a[type [c ? "}) {
    for (const char* end : {"]]", "]]a[b>(c)</;", "], b]]"}) expect_read_once(open, end);
  }
}

// A record's `(` read again as a call's argument list reads the entries
// an argument list inside the record read: where that one stopped is noted
// for it, as for a list around. In `[(: {} match a[[(: {} match a[… ]) + ;`
// each level's record fails, its array's `]` is inserted before the `(`,
// and the `(` read as the array's call reads the matches of every level
// below before its level fails.
TEST(Reread, AListInARecordNotesWhereItStops) {
  for (const char* open : {"[(: {} match a[", "[[[(: {} match a[", "fn x {} [[[(: {} match a["}) {
    for (const char* end : {"]) + ;", "]) + ;]]"}) expect_read_once(open, end);
  }
}

// An extension dropped with the conditional around it keeps its argument
// list whole, as a call's is: in `a::b(c ? f(a) + a::b(c ? f(a) + … ]` each
// level's list read the extensions of every level below again. A `type`
// after `::` reads its list as no call does, and keeps its own.
TEST(Reread, AnExtensionsArgumentListIsKeptWhole) {
  for (const char* open : {"a::b(c ? f(a) + a::b(", "a::b(c ? type f(a) - a::b(a, ", "a::b(c ? f(a) + a::(b)("}) {
    for (const char* end : {"]", ")", ")(x) + ;"}) expect_read_once(open, end);
  }
  for (const char* open : {"a::b(c ? f(a) + a::type(", "a::b(c ? f(a) + a::type(a) + type("}) {
    for (int n : {1, 2, 3}) expect_plain_tree(repeat(open, n) + "]");
  }
}

// A `type` call after `::` takes no argument: the list it reads is dropped
// for an Unknown stand-in, and the levels around read it again at its `(`,
// every level inside with it, unless it is kept whole as a dropped call's.
TEST(Reread, AnInvalidTypeCallsArgumentListIsKeptWhole) {
  for (const char* open : {"a::type(c ? f(a) + a::type(", "a::type(c ? type f(a) - a::type(a, ",
                           "x::type(c ? f(a) + a::type(a)::type("}) {
    for (const char* end : {"]", ")", ")(x) + ;"}) expect_read_once(open, end);
  }
  // A `type` primary's list kept whole is the same list.
  for (const char* text : {"type(a, b) + type(", "a::type(type(x, y)) + (type(a, b)).c", "type(a, b)(c, d)"}) {
    expect_plain_tree(text);
  }
}

// A conditional whose else-branch is the next level's conditional, and so
// on to the end of an interpolation's list, is dropped and taken apart once
// an index that read it fails; the array read again there reads its
// else-branch, every level below, again unless it is held whole.
TEST(Reread, ADroppedConditionalsElseBranchIsHeldWhole) {
  for (const char* open : {"a::b [b ? ", "a ? a::b [a::b [", "- a ? type ["}) {
    for (const char* end : {"fn", "fn x"}) expect_read_once_in_string(open, end);
  }
}

// A then-branch dropped for want of an else-branch is held whole for the
// else-branch after it; where its branch is read again as an Unknown stretch
// that takes prefix operators, the else-branch starts at their operand,
// which is held in its place. In `[ ? c ? [ ? c ? … -fn x` each level's
// else-branch would read the function again, and give up the conditionals
// around it, remembering nothing.
TEST(Reread, TheOperandOfAHeldPrefixOperationIsHeldInItsPlace) {
  for (const char* open : {"[ ? c ? ", "[ ? c ? - "}) {
    for (const char* end : {"-fn x", "- -fn x", "not fn x", "-fn x {} )"}) expect_read_once(open, end);
  }
}

// A function whose body's `{` is missing reads the levels after it as its
// statements; where its level fails after the body, the `fn` statement read
// in its place takes the body's first statements as its name and body, and
// the loop after it reads the rest again, each holding the next level.
TEST(Reread, AFunctionWhoseLevelFailsAfterItsBodyIsReadOnce) {
  for (const char* open : {"fn x {} - ", "aa[fn x {} ", "fn x {} (match a + ", "fn x {} a + (a["}) {
    for (const char* end : {"(c)/", " = v;a[b>(c)</;", "fn x]]]] /]=]", "})..;"}) expect_read_once(open, end);
  }
}

// A member that begins with an operand is not given up where its level
// reads on to the end: dropped, it is held for the otherwise-branch that
// reads it again. Cut down from a fuzzed input, which took twenty times the
// work with such members given up.
TEST(Reread, AMemberBeginningWithAnOperandIsHeldNotGivenUp) {
  const std::string text = "'${(" + repeat("a?type[", 30) +
                           "type[a?type[a?type[a?type[a?type[a?type[a?type[a?type[a?type[a?type[a?type[a?type[a?type["
                           "p[a?type[a?[a e[a[a?e[a?t<[a t[a type[a?[a e[p[a?type[fn}'";
  EXPECT_TRUE(parse(lex(text)).has_value());
  EXPECT_LE(work_of(text), 1000u);
}

// A function given up keeps the statements its body read before it gave
// up, as one built and dropped is taken apart: the rules after it read them
// again. Cut down from a fuzzed input, which took five times the work
// without them kept (and whose reading without the memo takes a minute).
TEST(Reread, AFunctionGivenUpKeepsWhatItsBodyRead) {
  const std::string text =
      "'${(fn[(fn[fn f(fn[(fn f((fn[(fn f((fn f[(:fn f(fn f[(:fn f((fn f(fn f((fn f(fn f((fn[[(:fn f((fn[[f"
      "n f((fn f(fn f(fn f a[[(:fn f((fn f(fn f(a[[(fn f((fn f((fn[[(fn f((fn f((fn f((a[[(fn f((fn f((fn f"
      "((((fn f[(:fn f((fn f(fn[(:fn f((fn f(fn fn[n f[fn f[fn f(fn f(fn f(match[h[fn f[fn a[fn f a:fn[n a["
      "n match a[fn f((match[n a[n a[n a[n a[n[fn f[fn f[fn f[fn f[fn f[fn f[fn n f;``5\nr[]n f()````)``a[["
      "h a[a a\x0e""[fn f(match a a[fn h a[fn h a[h a[h a[a[fn f a[fn h a[h a[a[fn f a[fn``5\nr[fn()````)h "
      "a[h a[[[(fn}'";
  EXPECT_TRUE(parse(lex(text)).has_value());
  EXPECT_LE(work_of(text), 1200u);
}

// A loop that fails after its body keeps the body for the block read at its
// `{`: the block as such a reading builds it, with its trailing value.
TEST(Reread, ALoopBodyIsKeptAsABlockReadsIt) {
  const std::string body = "{ a; b; c; d; x + x + x + x + x }";
  for (const char* loop : {"while a ", "for a in b ", "f(while a ", "a + for a in b "}) {
    for (const char* after : {" else {\"k\": 1}", " else {\"k\": 1} }", ""}) {
      expect_plain_tree(loop + body + after);
      expect_plain_tree(loop + std::string("{\"k\": a; b; c; d; e; f; g; h}") + after);
    }
  }
}

// A statement inside a rebind target that failed ends where the pattern
// read there ended: a bracket, or a `not` before one.
TEST(Reread, RebindTargetsInsideAFailedTargetBuildThePlainTree) {
  for (const char* open : {"[not ", "(not [", "[not not ", "not (a: "}) {
    for (const char* end : {")] = v;", "] = ;", ") = v", "] or a = v;", "]]] = v"}) {
      for (int n : {1, 2, 5, 9}) expect_plain_tree(repeat(open, n) + end);
    }
  }
}

// The else-branch of a conditional in an index on an extension's callee is
// the right operand of an operator weaker than a range: each level's reads
// on through the levels below, whose brackets find no form, and each
// enclosing bracket would read them all again.
TEST(Reread, AWeakOperandInAnIndexIsReadOnce) {
  for (const char* open : {"[a::b [a ? ", "a::b [b ? c : "}) {
    for (const char* end : {"] /", ")]..", "]]]] /]=]"}) expect_read_once(open, end);
  }
}

// A call whose `(` is missing leads a then-branch and is dropped where its
// list is known to end: the branch is read again as an Unknown stretch up to
// the list's first entry, which the else-branch reads again, with every
// level inside it.
TEST(Reread, TheFirstEntryOfADroppedCallIsReadOnceAsTheElseBranch) {
  for (const char* open : {"a ? type [is ", "a ? a::b [is ", "a ? a.b::c [is "}) {
    for (const char* end : {"a[b>(c)</;", "a[b>(c)</; = v;"}) expect_read_once(open, end);
  }
}

// The same match with a `type(` call in its index: its case reads `type` as
// a pattern and the call's argument, the next level's match, as its body.
TEST(Reread, TypeCallsInAMatchIndexAreReadOnce) {
  // A valid call is kept whole; an invalid one (no argument at the end of a
  // level, two arguments) drops its arguments. A record argument that an
  // operator without right side drops is read again as the arguments of a
  // call on the invalid call. An Unknown stretch that takes a call's `type`
  // leaves its arguments to the rules after it.
  for (const char* open :
       {"match a[type(", "match a[type(a, ", "match a + a[f(type((a: ", "match a + a[f(type(", "{ type(match a + a[f(",
        "match a + a[f(- type("}) {
    for (const char* end : {"", ")..;", "]]]] /]=]", "match}}]", ")]) + ;", "}}])..;", "..]]]] /]=]"}) {
      for (int n : {1, 2, 5, 9}) expect_plain_tree(repeat(open, n) + end);
      EXPECT_TRUE(parse(lex(repeat(open, kLevels) + end)).has_value()) << open << end;
    }
  }
}

// A record member's `type` call whose argument list stops at the next
// level's record reads that record's `(` as the list of a call on it, and so
// on to the end: every member's value reads the lists of every level below,
// and the record around it ends where its level fails. A member's value that
// reaches a chain position whose record was found to end there is given up.
TEST(Reread, AMemberValueEndingItsRecordWhereItsLevelFailsIsGivenUp) {
  for (const char* open : {"(: type ", "(a: type ", "x + (: type ", "(: f (a: type ", "[(: type ", "(: type (a: x.m "}) {
    for (const char* end : {")a) + ;", "))..;", "))))..;", ")a) + ;) ?", "))..;]"}) expect_read_once(open, end);
  }
  // In a string's list; a value that reads on to its end is none.
  for (const char* open : {"(: type ", "(: type (: a::b ", "a ? b : (a: type "}) {
    for (const char* end : {")a) + ;", "+)a) + ;", "))..;x", "fn"}) expect_read_once_in_string(open, end);
  }
  // A record given up so ends where it would have: so do the members it
  // read before. In `({} match a[({} match a[… ]` each index's record holds
  // the matches of every level below, each index failing, and the record
  // around reaches them from the next level's first member.
  for (const char* open : {"({} match a[", "(x {} match a[", "(a: {} match a["}) {
    for (const char* end : {"]", "] + b", ")]"}) expect_read_once(open, end);
  }
  // An array's elements alike, its ends noted apart from records'.
  for (const char* open : {"[{} match a[", "[b?{} match a[", "[1, {} match a[", "[- {} match a["}) {
    for (const char* end : {"]", "] + b", ")]"}) expect_read_once(open, end);
  }
  // Records the value ends at once keep being built, for the rules that
  // read them again; so do records after a member's value given up.
  for (const char* open : {"a[(", "a::b [(", "x + (: type ", "(: fn x {} a ? "}) {
    for (const char* end : {"]]] a", "] +))]] +", ")a)))..;", "fn;)..;"}) expect_read_once(open, end);
  }
}

// A record or array ending where its level reads on but a rule around the
// level fails is given up as one ending where its level fails, the rules up
// to that one remembering nothing: in `[{} match a[b ? [{} match a[b ? … ]`
// each then-branch's array holds the matches of every level below, each
// conditional left no otherwise-branch at the end; in `({} match a[({}
// match a[… ] a] is` each index's record does, and the level around each
// index fails after its `]`; in `[({} match a[[({} match a[… ] + ;` each
// record is an array's whole element, and the array ends with it where its
// level fails; in a string's list, a branch's conditional may read on to its
// end, leaving the index around no `]`.
TEST(Reread, AMemberValueEndingItsRecordWhereARuleAroundItsLevelFailsIsGivenUp) {
  for (const char* open : {"[{} match a[b ? ", "({} match a[b ? ", "[1, {} match a[b ? ", "[{} match a[b ? x + "}) {
    for (const char* end : {"]", "] ]", "]}", ": c]", "] : c"}) expect_read_once(open, end);
  }
  for (const char* open : {"({} match a[", "[{} match a[", "(x {} match a[", "({} match a[x + "}) {
    for (const char* end : {"] a] is", "] a] + ;", "] a]..]", "]] is"}) expect_read_once(open, end);
  }
  // Strings after the record are suffixes that read nothing more: the
  // content still ends at the `]` after them.
  for (const char* open : {"({} match a[", "(x {} match a["}) {
    for (const char* end : {")'']/", ")'' ''] + ;"}) expect_read_once(open, end);
  }
  for (const char* open : {"[({} match a[", "([{} match a[", "[(x {} match a[", "[({} match a[b ? "}) {
    for (const char* end : {"] + ;", "]", "]]", "] a] is"}) expect_read_once(open, end);
  }
  // In a string's list the last member's value reads on to its end, and
  // the list ends before it.
  for (const char* open : {"[({} match a[", "([{} match a[", "[(x {} match a["}) {
    for (const char* end : {"] + ;", "]", "]]"}) expect_read_once_in_string(open, end);
  }
  // There a then-branch's array ends before the last match, which its
  // conditional's otherwise-branch then reads on to the end: the index
  // around is left no `]`.
  for (const char* open : {"[{} match a[b ? ", "({} match a[b ? ", "[1, {} match a[b ? ", "[{} match a[b ? x + "}) {
    for (const char* end : {"]", "] ]", "]}"}) expect_read_once_in_string(open, end);
  }
}

// A call that is a member's whole value ends it with its list, and its
// record with it where a closer follows: a list whose stop is known gives
// the value up there where that record is known to fail, as a member's
// value reaching a noted chain position does. In `[f({} match a[[f({}
// match a[… ]` each array, an index's whole content, is left no `]` (the
// bracket fails), and each call's list reads the entries of every level
// below.
TEST(Reread, ACallEndingAMembersValueWhereItsRecordFailsIsGivenUp) {
  for (const char* open : {"[f({} match a[", "[[f({} match a[", "[x {} match a[[f({} match a[", "[f(x, {} match a[",
                           "(: f({} match a[", "[a::b({} match a[", "[f({} match a[b ? "}) {
    for (const char* end : {"]", "] + b", "] a] is"}) expect_read_once(open, end);
  }
}

// The record around the one whose member's value the call ends is known to
// end too where no entry begins after that one (`=`, `;`, a compound
// assignment: its closer is inserted there), or where a member's value that
// reached the same chain position ended it before. In `[[f({} match a[[[f({}
// match a[… }] = v;` every inner array closes at the one `]` and the array
// around it ends at the `=`, where each index fails; each call's list reads
// the entries of every level below.
TEST(Reread, ACallEndingAMembersValueWhereTheRecordAroundFailsIsGivenUp) {
  for (const char* open :
       {"[[f({} match a[", "([f({} match a[", "[[f(x, {} match a[", "[[x + f({} match a[", "[[a::b({} match a["}) {
    for (const char* end : {"}] = v;", "}]; b", "}] += 1;", "}] + v;"}) expect_read_once(open, end);
  }
  // The call's list itself may stop before such a token, ending the value
  // and its record there: in `([f({} match a[… }] + v] = v;` the innermost
  // index closes at the one `]`, and each list around stops at the `=`.
  for (const char* open : {"([f({} match a[", "[(: f({} match a[", "[(f({} match a["}) {
    for (const char* end : {"}] + v] = v;", "}] + v];", "}] + v] += 1"}) expect_read_once(open, end);
  }
}

// A call that ends the entry of the list around it, in the entry's own
// level, ends that list too where a closer follows, or a token no entry
// begins at (`;`, `=`, a compound assignment): where that list's call
// is known to fail there, the call inside gives up, and the list around
// fails after its entries with its level doomed. In `f(f({} match a[f(f({}
// match a[… ]` each index's content is a call whose entry is a call reading
// the matches of every level below, and each index fails at the end.
TEST(Reread, ACallEndingTheEntryOfAListWhoseCallFailsIsGivenUp) {
  for (const char* open : {"f(f({} match a[", "f(x, f({} match a[", "f(- f({} match a[", "x.m(f({} match a[",
                           "a::b(f({} match a[", "type(f({} match a["}) {
    for (const char* end : {"]", "] + b", "}]", "]);", "]) = v;"}) expect_read_once(open, end);
  }
  // Up to the list around nothing is read on: the extension's `a::` is no
  // Unknown stretch there, and the call on the grouping after it is not read
  // while that list is given up (its list would stop early, and be kept).
  expect_plain_tree("a[f(a::(match a[((match[])(b?\"\"(");
}

// Each entry of the lists whose `(` is missing in `a::b a::b … ))..;` fails
// as an expression and is read as an Unknown stretch to the same stop, where
// the list is known to be doomed; the stretch is not built then (its tokens
// are not charged as attempts: the tree is what shows).
TEST(Reread, EntriesBeforeWhereADoomedListEndsBuildThePlainTree) {
  for (const char* open : {"a::b ", "type ", "a::b a::b ", "a.b::c ", "type a::b "}) {
    for (const char* end : {"))..;", "))..;match}}]", ")", "..) : c", ", x))..;"}) expect_read_once(open, end);
  }
}

}  // namespace
}  // namespace vaxo_core::parser
