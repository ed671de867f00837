// The failure memo of the expression, statement and block rules, and what
// keeps successes from being read again in new roles: expression levels that
// remember where they are bound to fail (Level), the primaries a failed
// rule read, kept for the next rule that reads one there (keep, take_kept),
// and whole expressions dropped where an operand is read next (hold,
// take_held).
//
// A rule tried again at a position where it failed before fails at once: every
// rule is a pure function of its input, its position and its parameters. The
// parse's own ParserState keeps such failures in a hash set; while
// `parser::parse` runs, a flat table of one entry per token of the script's
// list answers for the script (the hot case) without hashing, and the token
// lists of an interpolated string get such tables too, one block per string
// found by the string token's address when the string is parsed. Rules run
// outside `parse`, and rules that have no bit, use the hash set. The tables
// live as long as the parse, so a rule retried on a nested list still finds
// its failures.
//
// The tables stand beside the finished tree at the parse's peak, hence a small
// entry per token (16 bits, against the tree's hundreds of bytes): the rules
// that fail or keep often, recovery's suffix chains included, have a bit of it
// each; the others share one that sends them to words in pages made on first
// use.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/lexer/keyword.h"
#include "core/lexer/operator.h"
#include "core/parser/ast.h"
#include "core/parser/basic_expressions.h"
#include "core/parser/parser_context.h"

namespace vaxo_core::parser::memo {

// One bit per remembered rule: the operator loop's slots from 0, one per
// minimum binding strength (Attempt), then the others.
enum class Rule : std::uint8_t {
  OperatorLoop = 0,
  IfExpression = 32,  // the room below is the operator loop's
  WhileExpression,
  ForInExpression,
  MatchExpression,
  FnExpression,
  JsonExpression,
  Statement,
  BracketSuffix,
  // A suffix chain read from here, followed by the operator loop of a whole
  // expression (minimum 0) or of a slice bound, fails.
  ChainFailsWhole,
  ChainFailsBound,
  ChainFailsRange,  // the same with a range position (minimum 0)
  // A suffix chain read from here inside a weak operand (WeakOperand) of a
  // range position leaves the position failed.
  ChainFailsWeakRange,
  // A suffix chain read from here, in the content of an index or slice
  // bracket, leaves the bracket without a form.
  ChainFailsBracket,
  ChainFailsWeakBracket,  // the same inside a weak operand of the content
  Kept,                   // a primary was kept here (keep): the only lookups that hash
};
static_assert(static_cast<int>(Rule::Kept) < 64, "one 64-bit word per position");

namespace detail {
// The operator loop's slot for each minimum it runs with, or -1: 0 (whole
// expressions), the slice bound's, and each operator's and keyword's value,
// lowered by one for a right-associative one (its right operand's). The
// slot after the last is the range position's (minimum 0).
struct PrattSlots {
  std::array<int, 256> of;
  int count;
};
inline constexpr PrattSlots kPrattSlots = [] {
  PrattSlots s{};
  for (int& slot : s.of) slot = -1;
  const auto add = [&s](int min) {
    if (s.of[static_cast<std::size_t>(min)] < 0) s.of[static_cast<std::size_t>(min)] = s.count++;
  };
  const auto add_entry = [&add](basic_expressions::PrecedenceResult p) {
    if (p.value == 0) return;
    add(p.value);
    if (p.right_associative) add(p.value - 1);
  };
  add(0);
  add(basic_expressions::kSliceBound.value);
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    add_entry(basic_expressions::precedence_of(static_cast<lexer::Operator>(i)));
  }
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    add_entry(basic_expressions::precedence_of(static_cast<lexer::Keyword>(i)));
  }
  return s;
}();
inline constexpr int kRangeSlot = kPrattSlots.count;

// The weakest binding power of any operator: a loop of a lower minimum
// takes every operator a whole expression's does.
inline constexpr std::uint8_t kWeakestBinding = [] {
  std::uint8_t weakest = 255;
  const auto add = [&weakest](basic_expressions::PrecedenceResult p) {
    if (p.value != 0) weakest = std::min(weakest, p.value);
  };
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    add(basic_expressions::precedence_of(static_cast<lexer::Operator>(i)));
  }
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    add(basic_expressions::precedence_of(static_cast<lexer::Keyword>(i)));
  }
  return weakest;
}();
static_assert(static_cast<int>(Rule::OperatorLoop) + kRangeSlot < static_cast<int>(Rule::IfExpression),
              "the operator loop's slots fit below the other rules");

// The loop after a range operator (minimum the range operators' value)
// takes what a slice bound's takes when no operator binds in between.
inline constexpr std::uint8_t kRangeValue = basic_expressions::precedence_of(lexer::Operator::SpreadRange).value;
inline constexpr bool kNothingBindsBelowSliceBound = [] {
  if (basic_expressions::precedence_of(lexer::Operator::HalfOpenRange).value != kRangeValue) return false;
  const auto between = [](basic_expressions::PrecedenceResult p) {
    return kRangeValue < p.value && p.value <= basic_expressions::kSliceBound.value;
  };
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    if (between(basic_expressions::precedence_of(static_cast<lexer::Operator>(i)))) return false;
  }
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    if (between(basic_expressions::precedence_of(static_cast<lexer::Keyword>(i)))) return false;
  }
  return true;
}();
static_assert(kNothingBindsBelowSliceBound, "a slice bound shares its chain bit with a range's right side");
}  // namespace detail

// A rule tried at a position: a named rule, or the operator loop with its
// minimum and whether it reads a range position. Both its bit in the flat
// table and its key in the hash set follow from it.
struct Attempt {
  Rule rule;
  std::uint8_t min = 0;
  bool range = false;

  constexpr Attempt(Rule r) : rule(r) {}  // NOLINT: implicit, a named rule is an attempt
  constexpr Attempt(Rule r, std::uint8_t m, bool in_range) : rule(r), min(m), range(in_range) {}

  // The bit, or -1 for a minimum the flat table has no slot for (the hash
  // set only).
  [[gnu::always_inline]] constexpr int bit() const {
    if (rule != Rule::OperatorLoop) return static_cast<int>(rule);
    if (range) return min == 0 ? static_cast<int>(Rule::OperatorLoop) + detail::kRangeSlot : -1;
    const int slot = detail::kPrattSlots.of[min];
    return slot < 0 ? -1 : static_cast<int>(Rule::OperatorLoop) + slot;
  }
  constexpr std::uint32_t key() const {
    return (std::uint32_t{static_cast<std::uint8_t>(rule)} << 9) | (std::uint32_t{min} << 1) | (range ? 1u : 0u);
  }
};

inline constexpr Attempt operator_loop(std::uint8_t min, bool range) { return {Rule::OperatorLoop, min, range}; }

namespace detail {
// A rule's bit in a position's entry, or -1 for the rules that share kOverflow.
using Entry = std::uint16_t;
inline constexpr Entry kOverflow = 0x8000;
inline constexpr std::array<std::int8_t, 64> kOwnBit = [] {
  std::array<std::int8_t, 64> own{};
  for (auto& b : own) b = -1;
  std::int8_t next = 0;
  for (int bit : {static_cast<int>(Rule::Statement), operator_loop(0, false).bit(), operator_loop(0, true).bit(),
                  static_cast<int>(Rule::IfExpression), static_cast<int>(Rule::BracketSuffix),
                  static_cast<int>(Rule::JsonExpression), static_cast<int>(Rule::FnExpression),
                  static_cast<int>(Rule::Kept), static_cast<int>(Rule::ChainFailsBracket),
                  static_cast<int>(Rule::ChainFailsWhole), static_cast<int>(Rule::ChainFailsBound),
                  static_cast<int>(Rule::ChainFailsRange), static_cast<int>(Rule::ChainFailsWeakRange),
                  static_cast<int>(Rule::ChainFailsWeakBracket)}) {
    own[bit] = next++;
  }
  return own;
}();
static_assert(std::count_if(kOwnBit.begin(), kOwnBit.end(), [](std::int8_t b) { return b >= 0; }) <=
                  std::countr_zero(kOverflow),
              "the own bits lie below kOverflow");

// One entry per position; kOverflow's rules in words, 64 positions a page.
class Table {
 public:
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // To `size` positions, the new ones clear.
  void grow(std::size_t size);
  std::size_t size() const { return size_; }

  [[gnu::always_inline]] bool failed(std::size_t at, int bit) const {
    const Entry b = own_[at];
    if (kOwnBit[bit] >= 0) return (b >> kOwnBit[bit]) & 1u;
    return (b & kOverflow) != 0 && overflow_failed(at, bit);
  }
  [[gnu::always_inline]] void remember(std::size_t at, int bit) {
    if (kOwnBit[bit] >= 0) {
      own_[at] |= static_cast<Entry>(1u << kOwnBit[bit]);
    } else {
      remember_overflow(at, bit);
    }
  }

 private:
  static constexpr std::size_t kPageShift = 6;
  bool overflow_failed(std::size_t at, int bit) const;
  void remember_overflow(std::size_t at, int bit);

  // A short script's table sits in place: no allocation, and nothing kept
  // for the next parse.
  static constexpr std::size_t kInPlace = 256;
  Entry* own_ = in_place_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInPlace;
  std::unique_ptr<Entry[]> heap_;
  Entry in_place_[kInPlace];
  std::vector<std::unique_ptr<std::uint64_t[]>> pages_;  // null until a rule of its positions fails
};

// Where a reading from each position of a table stopped, plus one (0 where
// not noted): made on first use as large as the table, so that it is zeroed
// once.
struct Stops {
  std::vector<std::uint32_t> at;
  void set(std::size_t start, std::size_t stop, std::size_t table_size) {
    if (start >= at.size()) at.resize(std::max({start + 1, table_size, 2 * at.size()}));
    // Positions lie below the table's size, which fits 32 bits.
    at[start] = static_cast<std::uint32_t>(stop + 1);
  }
  std::optional<std::size_t> find(std::size_t start) const {
    if (start >= at.size() || at[start] == 0) return std::nullopt;
    return at[start] - 1;
  }
};
}  // namespace detail

[[gnu::always_inline]] inline bool failed(const ParserContext& ctx, Attempt attempt);
[[gnu::always_inline]] inline void remember(ParserContext& ctx, Attempt attempt);

// The stop sets that `next_stop` finds; Eof is in every one.
enum class StopSet : std::uint8_t {
  Expression,  // where an Unknown expression stretch ends (expressions::is_expression_stop)
  Rebind,      // `=` and the tokens no pattern ever takes: where a rebind target must end
  Colon,       // `:` and `?:`: where a record member is named or its name left out
};

// The index of the first token at or after the context's position that is
// in `set`, or the list's size when there is none. Repeated questions inside
// one stretch are answered from the last scan on the script's list, and on
// an interpolation's from the answer noted at every position a scan passed:
// a string's lists are read in turns with those of the strings inside it.
std::size_t next_stop(const ParserContext& ctx, StopSet set);
// Whether a token of `set` may lie between the context's position and
// `last`, both included: answered from the scans above on the script's list,
// and true on any other, which has no scan to share.
bool may_meet(const ParserContext& ctx, StopSet set, std::size_t last);

// The work bound: every operator-loop and statement attempt of a parse is
// charged one unit. The memo keeps ordinary input far below the allowance
// (under one unit per token); input crafted to make enclosing attempts read
// the same successful stretch again is stopped by it: past the allowance the
// parse gives up as a whole (ParseAborted), like past the nesting bound.
inline constexpr std::size_t kWorkPerToken = 64;
inline constexpr std::size_t kWorkBase = 1 << 14;
inline void charge(const ParserContext& ctx);
// Widens the allowance for a token list parsed on its own (an interpolation).
void grant(const ParserContext& ctx, std::size_t tokens);

// How a list member's value read in an interpolation's list is watched
// (watch_value): a record member's value gives up where its own conditional
// is known to run to the end of the list (OpenListStops), and one whose
// reading begins with a suffix or a binary operator, at a chain position
// that a level read on to the end from (Scope::watch_level).
enum class ValueWatch : std::uint8_t { None, Value, Chains };

class RecordRead;
class ListStops;

// An expression level: the reading of one whole expression or slice bound,
// its right operands and prefix operands included, up to the end of its
// operator loop (the operands' brackets and blocks are levels of their own).
//
// Why: an operand read as the right side of an operator that turns out to
// have no right side of its own would be read again in full by every
// enclosing attempt. Every loop of a level has a minimum at least the
// level's, so whether the level fails after a suffix chain depends only on
// where the chain starts: the operator loop from the chain's end makes the
// same right-operand calls whichever loop of the level meets it. So when a
// level fails, each position its suffix chains reached after a suffix with a
// reading inside (arguments, brackets), and where each primary that
// `postfix` read ended, is remembered; a level that reaches such a position
// again fails there, before building the rest of the chain. Only the levels
// whose minimum has a rule bit take part; every other expression entry opens
// an inactive level, which keeps its operands out of the enclosing one.
class Level {
 public:
  // No level at all (a right or prefix operand), and a level taking no part.
  static constexpr int kNone = -1;
  // The content of an index or slice bracket: its bound and the operator
  // loop after it, up to its `]`.
  static constexpr int kBracket = 256;
  // The level of an operator loop with minimum `min` (in a range position
  // with `range`), or kNone or kBracket.
  [[gnu::always_inline]] Level(const ParserContext& ctx, int min, bool range = false);
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  // The level's reading failed, doomed or not: its chain positions fail.
  void failed();
  // The level's reading ended: a member's value watched (watch_value) that
  // read on to the end of the list notes its chain positions.
  [[gnu::always_inline]] void ended(const ParserContext& ctx) {
    if (watched_ && ctx.at_end()) [[unlikely]] ran_out();
    // One that reads on to the end of a string's list leaves no token for
    // the member's comma, and its entry fails where it starts.
    if (member_ && !ctx.at_end()) [[unlikely]] note_member_chains();
  }
  // The level around it: its table and bit.
  const detail::Table* outer_table() const { return saved_table_; }
  int outer_bit() const { return saved_bit_; }

 private:
  void ran_out();
  void note_member_chains();

  Scope* scope_;
  detail::Table* saved_table_ = nullptr;
  std::size_t saved_record_ = 0;
  std::size_t base_ = 0;
  std::size_t weak_base_ = 0;
  std::int8_t saved_bit_ = -1;
  bool watched_ = false;  // given up at a chain position
  bool member_ = false;   // the value of a member of the record or array read (RecordRead)
  ValueWatch saved_watched_ = ValueWatch::None;
};

// The right operand of an operator weaker than the range operators, read
// while it lives. Its loop reads a range operator as an addition, where the
// loop of a range position (a range level, a bracket's content) ends at it:
// whether such a level fails after a chain no longer follows from where the
// chain ends alone, but also from whether the chain lies in such an operand.
// So its chains have a bit of their own, in a range position
// (ChainFailsWeakRange) and in a bracket's content (ChainFailsWeakBracket):
// past any chain in such an operand, every range operator is read as an
// addition, by whichever loop meets it first, so whether the position fails
// after the chain follows from where it ends alone again. Its chain
// positions are remembered with that bit when the position fails.
class WeakOperand {
 public:
  [[gnu::always_inline]] WeakOperand(const ParserContext& ctx, std::uint8_t min);
  [[gnu::always_inline]] ~WeakOperand();
  WeakOperand(const WeakOperand&) = delete;
  WeakOperand& operator=(const WeakOperand&) = delete;

 private:
  Scope* scope_ = nullptr;
  std::size_t marks_ = 0;  // where its chain positions start among the level's
  std::int8_t saved_bit_ = -1;
};

// The content of an index or slice bracket, read in `level` while it lives.
// An argument list read in that level itself, known to end where a `]`
// follows, closes the bracket there. With `chained`, the bracket is a suffix
// of a chain that goes on after it in the level around (not an extension's
// callee, which its arguments follow): where that level is known to fail
// there, the list is given up, and so is everything up to the bracket,
// which fails without remembering anything (index_given_up).
class IndexContent {
 public:
  [[gnu::always_inline]] inline IndexContent(const ParserContext& ctx, const Level& level, bool chained);
  [[gnu::always_inline]] inline ~IndexContent();
  IndexContent(const IndexContent&) = delete;
  IndexContent& operator=(const IndexContent&) = delete;

 private:
  Scope* scope_;
  const Level* saved_ = nullptr;
};

// A record read as a primary, while it lives: the reading of its `(` list.
// Where a member's value (a whole level) goes on from a chain position, it
// ends as it did from there before, the list after it ends where it did,
// and so does the record: a level reaching the record's end fails there or
// not whatever record it is. An array read as a primary alike, its
// elements range levels, its ends noted apart: its list reads on apart
// from a record's. So once a record ends where its level is known
// to fail (as chain_fails would find after it), the chain positions of its
// members' values are noted with that end; a member's value that reaches
// one, in a record whose level fails at the noted end, is given up: every
// rule up to the record fails remembering nothing, and the record fails
// unbuilt, dooming its level. In `(: type (: type … )a) + ;` every member's
// call is followed by the lists of every level below as calls, and each
// record would read them all again; in `[{} match a[[{} match a[… ])]` each
// array's element holds the matches of every level below. So too where the
// level reads on past the record but a rule around it fails
// (Scope::record_end_fails): every rule up to that one fails remembering
// nothing; in `{} match a[type [{} match a[type [… ]]` each array leads the
// entry of a `type` list, whose call fails after it. What it notes lives in
// the scope (detail::OpenRecord), not in the reader's frame, which every
// level of a nesting of arrays or records would carry.
class RecordRead {
 public:
  // `array`: the primary read is an array.
  [[gnu::always_inline]] inline RecordRead(const ParserContext& ctx, bool array);
  [[gnu::always_inline]] inline ~RecordRead();
  RecordRead(const RecordRead&) = delete;
  RecordRead& operator=(const RecordRead&) = delete;
  // The record's list ended at the context's position: true when a member's
  // value was given up, the record to be dropped with its level doomed.
  [[gnu::always_inline]] inline bool doomed(const ParserContext& ctx);

 private:
  Scope* scope_;
};

class ThenBranch;

namespace detail {
// A record or array being read (RecordRead).
struct OpenRecord {
  Table* table = nullptr;  // its level's, null when that takes no part
  // The then-branch it is read in the own level of, or null.
  ThenBranch* branch = nullptr;
  // The index content it is read in the own level of, or null.
  const Level* index = nullptr;
  std::size_t levels = 0;  // the levels open around it
  std::size_t marks = 0;   // where its members' chain positions start (Scope::member_marks_)
  std::size_t end = 0;     // where a given-up member's record ends
  std::int8_t bit = -1;    // its level's bit
  bool array = false;
  bool doomed = false;
  // Doomed for a rule around its level (its branch's conditional, the
  // level around its index), which fails: the rules up to it remember
  // nothing.
  bool doomed_around = false;
  bool given_up = false;  // a member's value was given up otherwise: nothing is noted
  // The list whose entry it leads, in the entry's own level, or null; read
  // in that entry, the record closes before the list does.
  ListStops* entry = nullptr;
};
}  // namespace detail

// After a bracket suffix failed: true when its content was given up for the
// level around (IndexContent), which the bracket would have left failing;
// that level is doomed, as chain_fails would find after the bracket.
[[gnu::always_inline]] inline bool index_given_up(const ParserContext& ctx);
// After a bracket suffix failed: its content was given up where it would
// have read on to the end of a string's list, which leaves the bracket no
// `]` (Scope::record_runs_out_index); the bracket fails as it would have.
[[gnu::always_inline]] inline void bracket_given_up(const ParserContext& ctx);

// At a position where a primary or suffix chain of the current level
// continues or ends: true, dooming the level, when the level is known to
// fail from here.
[[gnu::always_inline]] inline bool chain_fails(const ParserContext& ctx);
// The current level is doomed: every rule between the chain and the level's
// entry fails without remembering it, since only the level's reading fails.
[[gnu::always_inline]] inline bool doomed(const ParserContext& ctx);
// An operand read in the current level without a level of its own, whose
// reading found the level failing from a chain: read again in a level with
// the same bit, it reaches that chain again. So it is remembered by its
// position, its attempt and the level's bit (remember_doomed), and read
// there again it dooms the level at once (failed_doomed). In `[a ? [a ? …`
// each array's element reads the else-branch chain of every level below.
// Only a reading that found the doom itself, at some cost, where one was
// found before, is remembered (most are never read again), or at once where
// `eager`: `mark` is what doomed_read_mark gave before it.
[[gnu::always_inline]] inline bool failed_doomed(const ParserContext& ctx, Attempt attempt);
[[gnu::always_inline]] inline std::size_t doomed_read_mark(const ParserContext& ctx);
void remember_doomed(const ParserContext& ctx, Attempt attempt, std::size_t mark, bool eager = false);
// A conditional's otherwise-branch read at the context's position with
// minimum `min` found the level failing from a chain: remembered so, however
// cheap the reading, for a watched then-branch's function whose body stops
// there (ThenBranch::otherwise_doomed): the conditional fails doomed, and the
// function is given up. In `a ? fn x {} a ? fn x {} … [()(..` each
// then-branch's body stops before the `[`, and would hold every level below.
void note_otherwise_doomed(const ParserContext& ctx, std::uint8_t min, std::size_t mark);

// Primary forms read by a rule that then failed, kept for the next rule that
// reads a primary at the same place: a bracketed operand, block or
// block-like form read as the right side of an operator that has none is
// read again as an operand or a statement of its own, and each such read
// would repeat everything inside it. A primary is a pure function of its
// position, so the kept node is exactly what the rule would build; it is
// handed over, and a rule that drops it again keeps it again. `dropped` is
// taken apart down to its primaries (through operators, prefixes, suffix
// chains, the arguments and bounds of calls, indexes and slices, and what a
// wrapping Unknown node recovered), of
// which those of 16 tokens or more are kept (argument lists, and groupings
// and records a call reads alike, from 4 tokens, for take_kept_arguments);
// everything else is freed.
void keep(const ParserContext& ctx, std::unique_ptr<Expression> dropped);
// The same for an array element: its value, or its range's bounds.
void keep(const ParserContext& ctx, std::unique_ptr<Iterable> dropped);
// Whole expressions read from the context's position up to `end` and
// dropped, where an operand is often read at the same position next: a
// list entry that ran to the end of its list (an interpolation's, which has
// no Eof: no token is left for its comma, and the list ends before it), read
// again as the else-branch of a conditional whose then-branch held the list
// or as the next entry of a list around it; a conditional's then-branch,
// dropped for want of an else-branch, read again as the else-branch of the
// conditional around it once its own then-branch fails. Each would read
// again every such expression dropped inside it: twice per level. An operand
// read from a position is a pure function of it and of its loop's minimum,
// and no minimum below every operator's binding power makes a difference; a
// range position reads what a whole expression does when no range operator
// is among its outermost operators. So the expression is held whole, one at
// a time, for the next operand read there (take_held); any rule that looks
// for what is kept at or past its start first takes it apart as `keep`
// does, but for a conditional's else-branch, which ends where it does and
// stays held, and a prefix operation's operand that starts past where the
// rule looks, which does too.
void hold(const ParserContext& ctx, std::unique_ptr<Expression> dropped, std::size_t end);
// The same for an array element, held when it is no range.
void hold(const ParserContext& ctx, std::unique_ptr<Iterable> dropped, std::size_t end);
// The first entry of an argument list whose `(` is missing, its call dropped
// where the list is known to end (ListStops) in the own level of a
// then-branch: the entry starts where the list does, and the branch, read
// again as an Unknown stretch up to it, leaves the entry to the
// else-branch (`a ? type [is a ? type [is …`: each else-branch would read
// every level below again). Held when its tokens are found from the
// context's position, else kept.
void hold_first_entry(const ParserContext& ctx, std::unique_ptr<Expression> dropped);
// Values that run to the end of a list. A list member's value or a
// conditional's then-branch that reads on to the end of an interpolation's
// list (which has no Eof) leaves no token for the member's comma or an
// else-branch, and is dropped.
//
// Functions. A function expression is a pure function of where it starts,
// so that is noted (note_function_runs_out), and a list that reaches an
// entry there again fails it unread (value_runs_out): in
// `'${ fn x.m(fn x.m(…` each level's statements read the next level's
// function as a member again, and with it the members of every level below.
// Its body's statement loop notes where it stopped at every statement start
// it passed: the loop of a later such body that reaches one stops there as
// well, so where the function then fails its value, it gives up
// (body_gives_up), every rule up to the value failing without remembering
// it (giving_up), and the value fails unbuilt (watch_function). In
// `'${ fn x {} f(fn x {} f(…` each level's function holds the statements of
// every level below, and would be built only to be dropped. A then-branch
// fails so in the script's list too, where its function's body reads on to
// the Eof or stops before a closer, or where an otherwise-branch failed
// before: no otherwise-branch begins there (in
// `a ? fn x {} a ? fn x {} …` each then-branch's body holds every level
// after it, read again by the statements after the conditional). So does
// an otherwise-branch read in the own level of a then-branch around, where
// the conditional around is then left no otherwise-branch (in
// `a ? fn x {} b ? a ? …` each function given up as a then-branch is read
// again as the otherwise-branch after the Unknown stretch its branch
// became). And a value gives up where its level is known to fail after the
// function, but fails as its reading would (`(fn x {} (fn x {} (… ) + ;`).
//
// Expressions. A member's value is a whole expression (a range position for
// an array's element), a pure function of where it starts too: where one
// was dropped is noted (note_value_runs_out) and read no more as a member
// (value_runs_out). Its level (Level) is watched while it is read
// (watch_value): where the level reads on to the end, every position its
// suffix chains reached is noted with the level's bit (whole, range or weak
// range), as a failing level remembers them, since any level of that bit
// reads on to the end from there alike. A watched level that reaches such a
// position gives up there, every rule up to the value failing without
// remembering it (giving_up), and the value fails unbuilt
// (value_given_up). Only a value that begins with a suffix or a binary
// operator, or a spread's value (its list ends before the `..`), is
// watched so: one that begins with another operand is read again whole
// once dropped, and held for that (hold). In
// `'${([-a??[-a??…-a??fn x}'` each array's element reads on to the end and
// is dropped, and the loop around the empty array reads every level after
// it as right operands: each element would read those of every level below
// it again.
//
// None of these is forced inline: in an unoptimised build their locals would
// stay on the stack of every level of a nest.
void note_function_runs_out(const ParserContext& ctx);
// `range`: the value is an array's element.
void note_value_runs_out(const ParserContext& ctx, bool range);
// A member's value read at the context's position fails unread.
inline bool value_runs_out(const ParserContext& ctx, bool range);
bool noted_value_runs_out(const ParserContext& ctx, bool range);
// An otherwise-branch about to be read at the context's position, after a
// then-branch read as an Unknown stretch, its conditional in the own level
// of a member's value (or of a then-branch watched as one): where a
// function there runs to the end of the list, so do the conditional and the
// value, which is given up as a watched level is (every rule up to it fails
// remembering nothing, and it fails unbuilt). In
// `'${ a ? fn x {} (: b ? a ? fn x {} (: b ? … x}'` each level's function,
// given up as a then-branch, leaves its branch to an Unknown stretch and is
// read again as the otherwise-branch after it: it would hand the statements
// of every level below on to the next. After a then-branch read whole, the
// value is not given up: dropped, it is held for the rules that read it
// again (`'${ (a: b ? a + (a: b ? a + … fn x {}fn}'`).
inline bool otherwise_runs_out(const ParserContext& ctx);
// A member's value is about to be read at the context's position: watched
// (watch_function, and in an interpolation's list its level) till
// value_given_up.
inline void watch_value(const ParserContext& ctx, bool range);
// What a watched function is read as: an entry's value, an array's element,
// a then-branch, an operand after what begins an entry (prefix operators,
// or a member's operands and operators that open nothing), which gives
// up only where no token is left for the entry's comma, an
// otherwise-branch read in the own level of a then-branch around, which
// gives up where the conditional around that branch fails, or one read in
// the own level of an argument list's entry, which gives up where the
// entry then ends the list and the list's call fails (ListStops): every
// rule up to the entry's value fails.
enum class Watched : std::uint8_t { Member, Element, ThenBranch, Operand, Otherwise, EntryOtherwise };
// A list entry's value or a conditional's then- or otherwise-branch about
// to be read at the context's position: watched when it starts with `fn`,
// till function_given_up. An element's function may follow prefix
// operators; a member's or a then-branch's, operands and operators that open
// nothing (past_flat_operands): the member or branch still ends with it.
std::size_t past_flat_operands(const ParserContext& ctx);
inline void watch_function(const ParserContext& ctx, Watched as);
// After that reading: whether its function's body gave up where the value
// then fails its entry or conditional (once: what that set is cleared, and
// the function noted where it runs out). Where the value's level fails
// after the function, it gives up as well, but the value fails as its
// reading would: false.
inline bool function_given_up(const ParserContext& ctx);
// After a member's value was read: whether the function or level watched
// gave up (once: the value is noted at its start).
inline bool value_given_up(const ParserContext& ctx, bool range);
// The function expression at `fn` is about to read its body: when it is the
// value watched, the next statement loop is watched (enter_body). Null once
// the body is read.
inline void function_body_next(const ParserContext& ctx, const lexer::Token* fn);
// A block's statement loop begins: 0, or when it is a watched body, its
// mark, which it hands to body_gives_up before each statement (true where
// a loop from there is known to stop where the value then fails: the loop
// gives up) and to leave_body after its value (where the loop stopped is
// noted at every start it passed). A list's entry fails where the function
// leaves no token for its comma; a then-branch, where its conditional is
// left no otherwise-branch: at the script's Eof, or before a closer; and
// either value where its level is known to fail after the function
// (chain_fails there).
inline std::size_t enter_body(const ParserContext& ctx);
bool body_gives_up(const ParserContext& ctx, std::size_t body);
void leave_body(const ParserContext& ctx, std::size_t body);
// The statements a body that gave up read before it did: kept one by one,
// for the rules that read them again, as from a function built and dropped.
void keep_given_up(const ParserContext& ctx, std::span<Statement> statements);
// Whether a watched value, or a member's value for its record (RecordRead),
// is being given up: no rule reads anything else.
inline bool giving_up(const ParserContext& ctx);
// The expression held at the context's position, consumed (the context at
// its end), when an operand of minimum `min` reads the same; else null.
[[gnu::always_inline]] inline std::unique_ptr<Expression> take_held(ParserContext& ctx, std::uint8_t min);
// The same for a range position.
[[gnu::always_inline]] inline std::unique_ptr<Iterable> take_held_iterable(ParserContext& ctx);
// The primary kept at the context's position, consumed, or null. With
// `statement`, only a block or block-like form is taken (what a statement
// starting there reads; a JSON literal or a grouping is left).
[[gnu::always_inline]] inline std::unique_ptr<Expression> take_kept(ParserContext& ctx, bool statement = false);
// A bracket at the context's position is read as a pattern, alone: the
// rules after the pattern read what it holds on their own, so a bracket or
// argument list kept there is taken apart, its members kept in their places.
// The first bracket of a list to open one (true) settles what it and the
// brackets inside it open once its own list is read, read or not
// (settle_opened); till then what they open waits, taken whole. Then only
// what lies past where the reading ended is kept: a member the pattern went
// into is taken apart in turn, as if kept and opened, down through the
// operators and suffix chains that hold the brackets it went into (kept
// whole, such a bracket would hide what lies past the end), and one it
// consumed whole is freed, as the rules after the pattern read from its end
// and it read its brackets as patterns. Kept one by one, the members of a
// deep pattern cost a search and a slot per level, only to be opened at the
// next bracket. On the script's list the brackets stay kept whole till a rule
// looks for what is kept past their start (Scope::deferred_).
[[gnu::always_inline]] inline bool open_kept(ParserContext& ctx);
void settle_opened(const ParserContext& ctx);
// A rule reads a primary's first token in a role that builds no such
// primary: an index or slice at the `[` of a kept array, a call suffix at
// the `(` of a kept record or grouping (kept as one, it reads apart from
// arguments), a pattern at the `type` of a kept `type(...)` call (an
// Unknown stretch that takes it: open_kept_type_calls), a case guard at the
// `if` of a kept `if`, a match's `{` at a kept block, a `fn` statement with
// a name at a kept function expression (its body's contents, held in order:
// Scope::hold_body). It and the rules after it read the members on their
// own, so they are kept in their places instead.
[[gnu::always_inline]] inline void open_kept_members(const ParserContext& ctx);
// An Unknown stretch took the tokens [first, end): a `type(...)` call kept at
// one of them lost its `type` to it, and the rules after the stretch read
// the call's arguments on their own (open_kept_members there).
[[gnu::always_inline]] inline void open_kept_type_calls(const ParserContext& ctx, std::size_t first,
                                                        std::size_t end);
// The argument list of a call suffix kept at the context's position (its
// `(`), consumed, or null. A call's arguments never fail once `(` is
// matched, so they are a pure function of that position like a primary, and
// `keep` keeps those of a dropped call of 4 tokens or more in one piece, as
// a Call whose callee is empty; a rule that reads a primary just inside them
// takes them apart. A dropped record or grouping whose members a call reads
// alike (basic_expressions::reads_as_arguments) is kept here too, as it is:
// the one list serves both readings of its `(`.
[[gnu::always_inline]] inline std::unique_ptr<Expression> take_kept_arguments(ParserContext& ctx);
// The `fn` statement kept at the context's position (its keyword), consumed,
// or null: a statement is a pure function of where it starts, like a
// primary. One is kept where a kept block's statements are kept one by one
// (open_kept_members at a function expression or a match's `{`): its body
// holds statements, which no primary reads.
[[gnu::always_inline]] inline std::unique_ptr<Statement> take_kept_statement(ParserContext& ctx);
// What a block's statement loop reads from a position, kept there (a run):
// its statements, then either its value, the loop stopping at `next`, or,
// `linked`, the rest of the loop, read from `next`. `stop` is where the loop
// from here stops in both cases. A statement loop is a pure function of
// where it starts.
struct Run {
  NodeList<Statement> statements;
  std::unique_ptr<Expression> value;
  std::size_t next = 0;
  std::size_t stop = 0;
  bool linked = false;
};
// A match's `{` at a kept block, followed by a `;`, a token that begins
// only a statement, or a `match`: the match reads no case and ends just
// inside the `{`, and the statement loop after it reads the block's
// statements again from there (or past the `;`, which the statement around
// the match may end with), with the deeper levels they hold. So the block's
// statements and value are kept there as a run instead.
[[gnu::always_inline]] inline void keep_kept_block_as_run(const ParserContext& ctx);
// The script's loop at a run: it reads on past where a block's loop stops,
// so the run's statements and value are kept one by one instead, as
// open_kept_members keeps a block's.
[[gnu::always_inline]] inline void open_kept_run(const ParserContext& ctx);
// The run kept at the context's position, left in place, or null.
[[gnu::always_inline]] inline const Run* kept_run(const ParserContext& ctx);
// The same, consumed, the context at its `next`.
std::unique_ptr<Run> take_kept_run(ParserContext& ctx);
// At a run kept at the context's position, met by the statement loop of a
// block read as a primary or as a function's body: true, with the level
// doomed, when the level is known to fail where the block would end (after
// the `}` where the run stops, or there), as chain_fails would find there.
// The block would only be dropped, so the rest of its statements are not
// made.
bool run_dooms_block(const ParserContext& ctx);
// What such a block's loop read from `first` up to the context's position
// (where a run is kept), kept as runs linked to that one, one at each
// statement's start, so that a loop after the dropped block (at `first`, or
// past a `fn` statement's name and body) takes them without reading them
// again. The statements are moved from.
void keep_linked_run(const ParserContext& ctx, std::size_t first, std::span<Statement> statements);
// What take_kept_arguments would hand over, left in place, and the position
// after it (`end`); null when nothing is kept there.
const Expression* peek_kept_arguments(const ParserContext& ctx, std::size_t& end);
// A record reads the `(` of an argument list kept at the context's position
// apart from the call (a member named or with its name left out): it reads
// the entries' values on their own, so they are kept in their places
// instead (open_kept_members does this for the other lists).
void open_kept_arguments(const ParserContext& ctx);
// At a call suffix whose argument list is kept at the context's position:
// true, past the list and with the level doomed, when the level is known to
// fail where the list ends (chain_fails there), or where a kept list that
// follows at once ends, so that no call is built only to be dropped again.
bool kept_call_fails(ParserContext& ctx);
// Rebind targets: where a bracket pattern (`(`, `[`) or a `not` pattern
// read with rebind at `start` of the script's list ended, the context's
// position. A rebind target that starts there again ends there again, so a
// statement starting inside a longer target that failed needs no reading
// to fail too.
void note_rebind_bracket(const ParserContext& ctx, std::size_t start);
// Where the bracket pattern read with rebind at the context's position
// ended, when one was read there.
std::optional<std::size_t> rebind_bracket_end(const ParserContext& ctx);
// No value could be read after the `=` at `equals` of the script's list (the
// value of a rebind is a pure function of where it starts), and whether that
// was found before.
void note_rebind_value_failed(const ParserContext& ctx, std::size_t equals);
bool rebind_value_failed(const ParserContext& ctx, std::size_t equals);
// The entry starts of an argument list whose `(` was inserted (after
// `type`, or an extension's callee), while it is read. The entries of an
// argument list from a position are a pure function of it, and nested
// lists whose `(` is missing all read on to the same `)`, so every
// enclosing list would read the entries of each inner one again. Where a
// list's entries stop is noted at each position where one of them started;
// a list that reaches such a position knows where it ends, and when the
// current level fails there (chain_fails), the call would only be dropped:
// it is not read on. A call (a `type` call, or the chain an extension's
// call ends) that is a whole entry of such a list around it (`type type …`)
// is the list's last entry when a closer follows it; when the call around
// that list is known to fail where that list ends, neither list is read on:
// the inner call fails, and so does every level up to the list around it,
// remembering nothing (their readings do not fail), and that list fails at
// its next entry; so it does where the conditional whose then-branch reads
// that call fails there (dooms_then).
class ThenBranch;
class ListStops {
 public:
  // `call`: where the chain of the call whose list this is starts (a `type`
  // call's `type`, the operand an extension's call follows).
  ListStops(const ParserContext& ctx, std::size_t call);
  ~ListStops();
  ListStops(const ListStops&) = delete;
  ListStops& operator=(const ListStops&) = delete;
  // Before an entry at the context's position: true, with the level
  // doomed, when the list is known to end where the current level fails,
  // or where the member's value the call lies in runs out
  // (Scope::value_runs_out_after).
  bool dooms(const ParserContext& ctx);
  // Where an entry that failed as an expression would be read as an Unknown
  // stretch up to the next stop: true, as dooms would find at the entry
  // after it, when that is known without reading it.
  bool dooms_past_stretch(const ParserContext& ctx);
  // The entries stopped at the context's position.
  void stopped(const ParserContext& ctx);
  // An entry was read, up to the context's position; `expression` when its
  // value is one, not the Unknown stretch a failed reading falls back to
  // (whose end says nothing of where a function in it ended).
  void entry_read(const ParserContext& ctx, bool expression);
  // Whether the call is read in the own level of a then-branch.
  bool leads_branch() const { return scope_ != nullptr && own_branch() != nullptr; }
  // The function starting the entry at `entry` (a position of the list's
  // table) ends at tokens[end], where its body's loop is known to stop: true
  // when it ends the list there and the call fails after it, or the list or
  // conditional around, as dooms would find there. Every level up to the
  // list then fails remembering nothing, and so does the list at its next
  // entry.
  bool fails_after(const ParserContext& ctx, std::size_t entry, std::size_t end);
  // The same for a then-branch's function, whose conditional is the list's
  // entry, read in its level: the conditional ends where the branch and its
  // otherwise-branch are known to end.
  bool fails_after_branch(const ParserContext& ctx, const ThenBranch& branch, std::size_t end);
  // The otherwise-branch's function of a conditional that is the list's
  // own entry ends at tokens[end], where its body's loop is known to stop:
  // true when nothing follows it there and fails_after would find the list
  // ends with the entry.
  bool fails_after_otherwise(const ParserContext& ctx, std::size_t end);
  // An argument list whose `(` is present, read from `levels` open in an
  // interpolation's list, stops where its call (whose chain starts at
  // `call`) ends at `end`, both positions of the table: true, giving up
  // the member's value around as value_runs_out_after does, when that call
  // is this list's whole entry and a function noted to run out begins at
  // `end` (this list stops there too, and its own call ends the branch).
  bool entry_call_runs_out(const ParserContext& ctx, std::size_t levels, std::size_t call, std::size_t end);
  // Whether a rule reading in `table` with `levels` open reads in the own
  // level of the list's entry.
  bool holds_entry(const detail::Table* table, std::size_t levels) const {
    return scope_ != nullptr && table == table_ && levels == levels_ + 1;
  }
  // Whether a record or array read at the context's position (`at` in
  // `table`, with `levels` open) leads the entry being read, behind prefix
  // operators at most, in the entry's own level.
  bool led_by(const ParserContext& ctx, const detail::Table* table, std::size_t at, std::size_t levels) const;
  // Whether the list's call is known to fail where the list stops when the
  // entry being read ends at position `end` of the table, nothing following.
  bool call_fails_after_entry(std::span<const lexer::Token> tokens, std::size_t end) const {
    return stop_failing_call(tokens, end).has_value();
  }
  // The same, the list left doomed there when it holds, as its next entry
  // finds; while the list is undecided.
  bool doom_after_entry(std::span<const lexer::Token> tokens, std::size_t end);

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Where the entries stop when the one being read ends at tokens[end]
  // (a list closer, or where the entries after it stopped).
  std::optional<std::size_t> stop_after(std::span<const lexer::Token> tokens, std::size_t end) const;
  // Where the call ends when the list stops at position `stop`: past a `)`.
  std::size_t call_end_at(std::span<const lexer::Token> tokens, std::size_t stop) const {
    const std::size_t index = stop - offset_;
    return index < tokens.size() && tokens[index] == lexer::Operator::CloseParen ? stop + 1 : stop;
  }
  // Where the list stops, as call_fails_after_entry finds.
  std::optional<std::size_t> stop_failing_call(std::span<const lexer::Token> tokens, std::size_t end) const;
  // The list's call fails after its stop: left doomed there.
  void doom_at(std::span<const lexer::Token> tokens, std::size_t stop) {
    inner_stop_ = stop;
    doomed_end_ = call_end_at(tokens, stop);
  }
  // Where the entries from position `at` of the list's table stop, when
  // that is known.
  std::optional<std::size_t> stop_at(std::size_t at) const;
  // The stop is known: noted at the entries read so far.
  void settle(std::size_t stop);
  // Whether a function or record read in an entry may still give the list
  // up: it is being read, its stop not yet known, nothing doomed, and its
  // call's level has a bit in its table.
  bool undecided() const;
  // fails_after once the list's own entry is known to end at tokens[end].
  bool entry_ends_list(const ParserContext& ctx, std::size_t end);
  // The list around this one, whose entry this list's call leads (behind
  // prefix operators at most), stops where that entry ends, with this call
  // (`end`) or where one whose call ended there did: true when its call
  // fails there, or the conditional whose then-branch reads it, or those of
  // the lists around it in turn, each led by the call of the one inside.
  bool dooms_outer(const ParserContext& ctx, std::size_t end);
  // The then-branch whose own level reads this list's call, or null.
  ThenBranch* own_branch() const;
  // That branch ends where the call ends (`end`) when nothing follows, or
  // where a branch whose call ended there did: true when the conditional
  // fails there.
  bool dooms_then(const ParserContext& ctx, std::size_t end);

  Scope* scope_ = nullptr;  // null when the list's table has none
  ListStops* outer_ = nullptr;
  // The branch open where the list began: those opened in its entries,
  // open while a function in one asks (fails_after_branch), lie deeper.
  ThenBranch* branch_ = nullptr;
  detail::Table* table_ = nullptr;
  std::size_t offset_ = 0;  // of the list's positions in its table
  std::size_t base_ = 0;    // this list's starts on the scope's stack
  std::size_t call_ = kNone;
  // The level of the call, where the list began, and how many levels were
  // open.
  detail::Table* call_table_ = nullptr;
  std::int8_t call_bit_ = -1;
  // This list's entries on the list memo's earlier_ends.
  std::uint32_t earlier_base_ = 0;
  std::size_t levels_ = 0;
  bool known_ = false;
  // Set by a list inside: where this list stops (also while looking
  // further out), and where its call ends with its level failed.
  std::size_t inner_stop_ = kNone;
  std::size_t doomed_end_ = kNone;
  // Set where the list or conditional around fails after an entry
  // (fails_after), or the conditional whose branch reads the call (by a
  // list inside, dooms_outer).
  bool given_up_ = false;
  // A list inside looked on past this one (dooms_outer).
  bool passed_ = false;
  // Its entries on earlier_ends below this are noted (note_entry_end).
  std::uint32_t earlier_noted_ = 0;
  // Where the last function or call read in the entry's own level ended,
  // plus one (leave_body, stopped).
  std::size_t primary_end_ = 0;
  // The same as ThenBranch::note_primary_end, for the entry being read.
  void note_primary_end(std::size_t end);
  // The entry being read ends at position `next` of the table, past its
  // comma: so does one whose function or call ended where one of this
  // entry's own level did. `inner`: the list whose call this entry reads,
  // whose own entries lie above this one's.
  void note_entry_end(std::size_t next, const ListStops* inner);

  friend void leave_body(const ParserContext&, std::size_t);
};

// A conditional's then-branch, while it is read. A call read in its own
// level (as in ListStops: behind operands and operators, `b ? c + type [`,
// but in no bracket) whose list is known to end ends the branch there when
// no suffix or operator follows, else where a branch whose call ended at
// the same place ended (read); when the otherwise-branch after it is known
// to fail, or to doom the conditional's level (note_otherwise_doomed: the
// level is left doomed), the conditional fails: the call fails at once, and
// so does every level up to the conditional, remembering nothing (their
// readings do not fail). When the otherwise-branch is known to end where nothing follows
// (note_otherwise_end), so does the conditional, and with it the then-branch
// of the conditional around, when it is read in that branch's own level: the
// same question is asked of that one, and so on outwards; when it is the
// entry of a list whose `(` is missing, read in the entry's own level, that
// list is asked as for a function ending the branch
// (ListStops::fails_after_branch). In a chain of
// conditionals whose then-branches all end at one `)` (`a ? b ? type [`…),
// the conditional that fails is given up from the innermost call. In an
// interpolation's list, a branch that reads on to the end leaves no
// otherwise-branch: its level is watched as a member's value is
// (Scope::watch_level), and given up, the conditional fails.
class ThenBranch {
 public:
  // `otherwise`: the minimum the otherwise-branch is read with.
  ThenBranch(const ParserContext& ctx, std::uint8_t otherwise);
  ~ThenBranch();
  ThenBranch(const ThenBranch&) = delete;
  ThenBranch& operator=(const ThenBranch&) = delete;
  // Whether the branch was given up so, or lies inside one given up: the
  // conditional fails.
  bool given_up() const { return given_up_ || inside_given_up_; }
  // The branch was read to the context's position: where its function or
  // call ended tells where such a branch ends.
  void read(const ParserContext& ctx) const;
  // Where the branch ends at tokens[next] (`offset` places them in its
  // table), and the conditional completes: the conditional around that
  // fails for want of an otherwise-branch, each conditional around whose
  // then-branch ends with the one inside asked in turn, or null.
  ThenBranch* failing_around(std::span<const lexer::Token> tokens, std::size_t offset, std::size_t next);
  // Its conditional fails, given up from the reading of `inner`, a branch
  // inside it (or itself): every branch between lies inside one given up.
  void give_up_from(ThenBranch* inner);
  // Whether its conditional's otherwise-branch read at tokens[at] (`offset`
  // places them in its table) was found to doom the conditional's level
  // (note_otherwise_doomed).
  bool otherwise_doomed(std::size_t offset, std::size_t at) const;
  // Whether a rule reading in `table` with `levels` open reads in the
  // branch's own level.
  bool holds(const detail::Table* table, std::size_t levels) const { return table == table_ && levels == levels_ + 1; }

 private:
  friend class ListStops;
  friend class Scope;
  friend void leave_body(const ParserContext&, std::size_t);

  Scope* scope_ = nullptr;  // null when the branch's table has none
  ThenBranch* outer_ = nullptr;
  detail::Table* table_ = nullptr;
  std::size_t start_ = 0;   // the branch's first position in the table
  std::size_t levels_ = 0;  // the levels open around the branch
  std::uint8_t otherwise_ = 0;
  bool given_up_ = false;
  bool inside_given_up_ = false;
  // Given up where its otherwise-branch dooms the conditional's level: the
  // level stays doomed, as that reading would leave it.
  bool given_up_doomed_ = false;
  bool watched_ = false;  // its level is (Scope::watch_level)
  // Its conditional is read in the own level of a member's value, or of a
  // then-branch watched as one (ValueWatch).
  bool in_value_ = false;
  // Where the last function or call read in its own level ended, plus one
  // (leave_body, ListStops).
  std::size_t primary_end_ = 0;
  // The bit of the level its conditional is read in, or -1.
  int bit_ = -1;
  // This branch's entries on the scope's earlier_ends.
  std::uint32_t earlier_base_ = 0;
  // A function or call read in its own level ended at position `end - 1`
  // of its table: the one before it, in a chain such as `a::b(…)::c`,
  // waits on the scope's earlier_ends to be noted with the branch's end.
  void note_primary_end(std::size_t end);
  // The branch ends at position `end` of its table: so does one whose
  // function or call ended where one of this branch's own level did. Those
  // before the last leave the scope's earlier_ends.
  void note_end(std::size_t end) const;
};

// An argument list whose `(` is present. Its entries from a position are a
// pure function of it, so where a list read inside another stopped is noted
// at every position where one of its entries started, for the lists around
// it: a list that reaches such a position knows where it ends. So too for a
// list read inside a record or array, whose `(` may be read again as a
// call's list (`[(: {} match a[[(: {} match a[… ]) + ;`: each record fails,
// and its `(` is read as the list of a call on the array before it).
// - Where entries are left to read and the current level is known to fail
//   after the call there (as chain_fails would find), or the level around
//   the index whose content the call ends (IndexContent), the list is given
//   up with that level doomed, as a list whose `(` is missing is
//   (ListStops). In `match a + a[f(afn x {} match a + a[f(afn x {} … }}]`,
//   each level's index fails, its match then reads the index as its case's
//   pattern and ends where the next level's begins, and the list around
//   reads the matches of every level below one after another.
// - In an interpolation's list, read in the own level of a then-branch whose
//   conditional is read in the own level of a record member's value: where
//   nothing follows the call there, and the otherwise-branch after it is a
//   function known to run to the end of the list (note_function_runs_out),
//   so do the conditional and the value, which leaves no token for the
//   member's comma. The value is given up as a watched level is
//   (Scope::chain_runs_out): every rule up to it fails remembering nothing,
//   and it fails unbuilt. In `'${ (: b ? f((: b ? f(… fn x {} }'` each
//   level's list would read the entries of every level below it again. A
//   list whose `(` is missing asks the same where it knows its stop.
// - Read in the own chain of a level watched at its chain positions, with
//   entries left to read: where that chain, past the call, was noted to
//   run out (Scope::chain_runs_out), as chain_fails would find there. In
//   `'${ (: "s"(a: (: "s"(a: … )..fn}'` each member's value runs out at the
//   function after the `..`. So does a member's value past its colon that
//   begins with the call's chain on a name (claimed, not watched at its
//   chain positions), the calls that follow on the chain passed where their
//   lists' stops are known (`'${ (: x.m((: x.m(… ..fn}'`).
class OpenListStops {
 public:
  // `call`: where the chain of the call whose list this is starts.
  [[gnu::always_inline]] OpenListStops(const ParserContext& ctx, std::size_t call);
  [[gnu::always_inline]] ~OpenListStops() {
    if (scope_ != nullptr) release();
  }
  OpenListStops(const OpenListStops&) = delete;
  OpenListStops& operator=(const OpenListStops&) = delete;
  // Before an entry at the context's position: true, with the list given
  // up, when it is known to end where its level fails, where the value
  // runs out, where it ends a member's value whose record then fails, or
  // where it ends the entry and list around whose call then fails.
  [[gnu::always_inline]] inline bool gives_up(const ParserContext& ctx);
  // After the entries: true, with the call's level doomed, when a list
  // inside found the list to end where its call fails (around_call_fails).
  [[gnu::always_inline]] bool doomed_inside() { return scope_ != nullptr && doomed_end_ != kNone && doom_inside(); }
  // The entries stopped at the context's position.
  [[gnu::always_inline]] void stopped(const ParserContext& ctx) {
    if (notes_ && !known_) stopped_at(ctx);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void begin(const ParserContext& ctx, std::size_t call);
  void release();
  void note_start(std::size_t at);
  // The list's entries stop at position `known` of its table.
  bool gives_up_at(const ParserContext& ctx, std::size_t known);
  // The call ends the entry of the list around at tokens[end], in its own
  // level, and that list with it: true when its call fails there, that list
  // left to fail after its entries (doomed_inside) and every rule up to it
  // failing without remembering anything.
  bool around_call_fails(const ParserContext& ctx, std::size_t end);
  bool doom_inside();
  void stopped_at(const ParserContext& ctx);
  // The stop is known: noted at the entries read so far.
  void settle(std::size_t stop);

  Scope* scope_ = nullptr;  // null when the list's table has none
  detail::Table* table_ = nullptr;
  detail::Stops* stops_ = nullptr;  // the table's
  // Read inside another list, record or array: only such a list notes
  // where it stops, for the lists around it to find.
  bool notes_ = false;
  std::size_t offset_ = 0;  // of the list's positions in its table
  std::size_t base_ = 0;    // this list's starts on the scope's stack
  std::size_t call_ = 0;
  std::size_t levels_ = 0;  // the levels open where the list began
  bool known_ = false;
  OpenListStops* outer_ = nullptr;
  // The level of the call, where the list began.
  const detail::Table* call_table_ = nullptr;
  int call_bit_ = -1;
  // Set by a list inside: where this list stops, and where its call ends
  // with its level failed.
  std::size_t inner_stop_ = kNone;
  std::size_t doomed_end_ = kNone;
};

// The otherwise-branch of a conditional read from `start`, the branch's
// first position, ended at the context's position. Where the reading of an
// operand ends is a pure function of where it starts; noted once argument
// lists whose `(` is missing are met (ThenBranch asks), on the list's table,
// and always where it ran to the end of a string's list
// (Scope::record_runs_out_index asks).
[[gnu::always_inline]] inline void note_otherwise_end(const ParserContext& ctx, std::size_t start);

// The script's statement loop is at the context's position, which no rule
// reads behind again: once everything kept lies behind it, it is freed, so
// what the failed readings of one statement kept is not held to the end of
// the parse.
[[gnu::always_inline]] inline void forget_kept(const ParserContext& ctx);

// While it lives, the token lists of the interpolations of `string` use the
// string's tables: `next` before parsing each list, in order, every list
// included (`lists` of them, `tokens` tokens in all). Strings nest.
class StringTables {
 public:
  StringTables(const ParserContext& ctx, const lexer::Token& string, std::size_t lists, std::size_t tokens);
  ~StringTables();
  StringTables(const StringTables&) = delete;
  StringTables& operator=(const StringTables&) = delete;
  void next(std::span<const lexer::Token> tokens);

 private:
  Scope* scope_;
  std::size_t offset_ = 0;
  const lexer::Token* saved_list_ = nullptr;
  std::size_t saved_size_ = 0;
  std::size_t saved_offset_ = 0;
};

namespace detail {
// What a scope knows of values that run to the end of a list. Only an
// interpolation's list has no Eof: positions are those of the strings' table.
struct RunOutMemo {
  // A bit per position.
  struct Bits {
    std::vector<std::uint64_t> words;
    bool empty() const { return words.empty(); }
    bool test(std::size_t at) const { return at / 64 < words.size() && (words[at / 64] >> (at % 64) & 1u) != 0; }
    void set(std::size_t at) {
      if (at / 64 >= words.size()) words.resize(at / 64 + 1);
      words[at / 64] |= std::uint64_t{1} << (at % 64);
    }
  };
  // A watched body's statement loop being read: its function's `fn`, what
  // that is read as, where the statement starts it passed begin in
  // `starts`, and its table: 0 the strings', 1 the script's, -1 none.
  struct Loop {
    const lexer::Token* fn;
    Watched as;
    std::size_t starts;
    int table;
    ThenBranch* branch;  // a then-branch's function: that branch
  };
  Bits run_out;                           // at the `fn` of each noted
  const lexer::Token* watched = nullptr;  // the value's, while read
  Watched watched_as = Watched::Member;
  bool body_next = false;                 // its body's loop is read next
  std::size_t given_up = 0;               // where the one whose body gave up starts, plus one
  bool given_up_runs_out = false;         // it runs to the end of a string's list
  bool given_up_fails = false;            // its value fails, as its reading would
  bool given_up_doomed = false;           // and its level is doomed, as that reading found
  bool given_up_beyond = false;           // a conditional around its branch, or its list's call, fails
  bool given_up_value = false;            // every rule up to its entry's value fails (EntryOtherwise)
  std::vector<Loop> loops;
  std::vector<std::size_t> starts;
  // Where a loop from a start stopped.
  Stops loop_stops[2];  // by table
  // Where a then-branch ended whose functions and calls read in its own
  // level ended at a position: what follows is read the same from there.
  Stops branch_ends[2];  // by table
  // The ends, plus one, of those functions and calls but the last of each
  // open branch (ThenBranch::note_primary_end), till the branch is read.
  std::vector<std::uint32_t> earlier_ends;
  // The same for an entry of an argument list whose `(` is missing
  // (ListStops): where it ended, its comma included.
  Stops entry_ends[2];  // by table
  // Expressions: where dropped ones start, by kind (whole, range), and the
  // chain positions their levels reached, by the level's bit (chain_kind).
  Bits values[2];
  Bits chains[3];
  // Where otherwise-branches that ran to the end start.
  Bits otherwise_out;
  bool any_value = false;           // a value or function was noted
  std::size_t level_watched = 0;    // the watched value's start, plus one, till its level begins
  bool level_watches_chains = false;  // that level gives up at a chain position
  bool level_given_up = false;
  // That value is given up from a call in the own level of a watched
  // then-branch, which ends with the call: the branch's level passes it on.
  bool given_up_past_branch = false;
  // Or from a list read in the own level of an entry of a list whose `(` is
  // missing (ListStops::entry_call_runs_out): the entry passes it on.
  bool given_up_past_entry = false;
  // Where the entries of an argument list whose `(` is present stopped
  // (OpenListStops), by table, the starts of those being read, and how many
  // are being read.
  Stops open_list_stops[2];
  std::vector<std::uint32_t> open_list_starts;
  std::size_t open_lists = 0;
};
}  // namespace detail

// Makes the flat table available for `tokens` parsed with `state` while it
// lives. Scopes nest.
class Scope {
 public:
  Scope(ParserState& state, std::span<const lexer::Token> tokens);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  friend bool failed(const ParserContext&, Attempt);
  friend void remember(ParserContext&, Attempt);
  friend std::size_t next_stop(const ParserContext&, StopSet);
  friend bool may_meet(const ParserContext&, StopSet, std::size_t);
  friend void charge(const ParserContext&);
  friend void grant(const ParserContext&, std::size_t);
  friend bool chain_fails(const ParserContext&);
  friend bool doomed(const ParserContext&);
  friend bool failed_doomed(const ParserContext&, Attempt);
  friend void remember_doomed(const ParserContext&, Attempt, std::size_t, bool);
  friend std::size_t doomed_read_mark(const ParserContext&);
  friend class WeakOperand;
  friend class IndexContent;
  friend class RecordRead;
  friend bool index_given_up(const ParserContext&);
  friend void bracket_given_up(const ParserContext&);
  friend class StringTables;
  friend bool open_kept(ParserContext&);
  friend void settle_opened(const ParserContext&);
  friend void open_kept_members(const ParserContext&);
  friend void open_kept_type_calls(const ParserContext&, std::size_t, std::size_t);
  friend class Level;
  friend void keep(const ParserContext&, std::unique_ptr<Expression>);
  friend void hold(const ParserContext&, std::unique_ptr<Expression>, std::size_t);
  friend void note_function_runs_out(const ParserContext&);
  friend void note_value_runs_out(const ParserContext&, bool);
  friend bool value_runs_out(const ParserContext&, bool);
  friend bool noted_value_runs_out(const ParserContext&, bool);
  friend void watch_value(const ParserContext&, bool);
  friend void watch_function(const ParserContext&, Watched);
  friend bool function_given_up(const ParserContext&);
  friend bool value_given_up(const ParserContext&, bool);
  friend void function_body_next(const ParserContext&, const lexer::Token*);
  friend std::size_t enter_body(const ParserContext&);
  friend bool body_gives_up(const ParserContext&, std::size_t);
  friend void leave_body(const ParserContext&, std::size_t);
  friend void keep_given_up(const ParserContext&, std::span<Statement>);
  friend bool giving_up(const ParserContext&);
  friend std::unique_ptr<Expression> take_held(ParserContext&, std::uint8_t);
  friend std::unique_ptr<Iterable> take_held_iterable(ParserContext&);
  friend std::unique_ptr<Expression> take_kept(ParserContext&, bool);
  friend std::unique_ptr<Expression> take_kept_arguments(ParserContext&);
  friend std::unique_ptr<Statement> take_kept_statement(ParserContext&);
  friend void keep_kept_block_as_run(const ParserContext&);
  friend void open_kept_run(const ParserContext&);
  friend const Run* kept_run(const ParserContext&);
  friend std::unique_ptr<Run> take_kept_run(ParserContext&);
  friend bool run_dooms_block(const ParserContext&);
  friend void keep_linked_run(const ParserContext&, std::size_t, std::span<Statement>);
  friend void forget_kept(const ParserContext&);
  friend bool kept_call_fails(ParserContext&);
  friend const Expression* peek_kept_arguments(const ParserContext&, std::size_t&);
  friend void open_kept_arguments(const ParserContext&);
  friend void note_rebind_bracket(const ParserContext&, std::size_t);
  friend std::optional<std::size_t> rebind_bracket_end(const ParserContext&);
  friend void note_rebind_value_failed(const ParserContext&, std::size_t);
  friend bool rebind_value_failed(const ParserContext&, std::size_t);
  friend class ListStops;
  friend class OpenListStops;
  friend class ThenBranch;
  friend void note_otherwise_end(const ParserContext&, std::size_t);

  struct LastScan {
    std::size_t from = 1;  // empty until the first scan
    std::size_t stop = 0;
  };

  // The table for this context's position and the position's place in it,
  // or a null table when it has none.
  struct Place {
    detail::Table* table;
    std::size_t at;
  };
  [[gnu::always_inline]] static Place place(const ParserContext& ctx) {
    Scope* s = ctx.state().memo_scope();
    if (s == nullptr) return {nullptr, 0};
    if (s->tokens_ == ctx.tokens.data()) return {&s->bits_, ctx.index};
    if (s->last_nested_ == ctx.tokens.data() && s->last_nested_ != nullptr &&
        s->last_nested_size_ == ctx.tokens.size()) {
      return {&s->nested_bits_, s->last_offset_ + ctx.index};
    }
    return {nullptr, 0};
  }

  // What is kept at a position of a list: a primary, a call's argument list,
  // a `fn` statement and a run of statements, each with where it ends
  // (owned; a taken one leaves null).
  struct Kept {
    const lexer::Token* list = nullptr;
    std::size_t at = 0;
    std::size_t end = 0;
    Expression* node = nullptr;
    std::size_t arguments_end = 0;
    Expression* arguments = nullptr;
    std::size_t statement_end = 0;
    Statement* statement = nullptr;
    Run* run = nullptr;
  };
  // The scope when anything is kept; the gate of every rule that looks for
  // what is kept in the context's list before `reach` (past its position by
  // default). An expression held there is taken apart first: nothing of it
  // lies before where it starts, nor in another list.
  [[gnu::always_inline]] static Scope* kept_scope(const ParserContext& ctx) {
    return kept_scope(ctx, ctx.index + 1);
  }
  [[gnu::always_inline]] static Scope* kept_scope(const ParserContext& ctx, std::size_t reach) {
    Scope* s = ctx.state().memo_scope();
    if (s == nullptr || s->kept_live_ == 0) [[likely]] return nullptr;
    if (s->held_ != nullptr || s->held_body_ != nullptr ||
        (!s->deferred_.empty() && s->deferred_.front().at + 1 < reach)) [[unlikely]] {
      return s->kept_scope_settled(ctx, reach);
    }
    return s;
  }
  // kept_scope with an expression or a body held, taken apart when it
  // starts in the context's list before `reach` (a body's statements one by
  // one, up to there): this scope, or null when nothing is kept.
  Scope* kept_scope_settled(const ParserContext& ctx, std::size_t reach);
  friend bool otherwise_runs_out(const ParserContext&);
  bool otherwise_runs_out_at(const ParserContext& ctx);
  // A list whose call's chain starts at `call` and ends at tokens[end],
  // read with `levels` open in an interpolation's list (`offset` places it
  // in the table): true, giving up the member's value (or the watched
  // then-branch) whose own level reads the conditional of the then-branch
  // whose own level reads the call, where nothing follows the call and a
  // function known to run to the end of the list begins past the colon
  // (OpenListStops), or, with entries of the list left to read, an
  // otherwise-branch that was read to the end from there. Where that
  // branch's own level is watched, it passes the give-up on
  // (given_up_past_branch).
  bool value_runs_out_after(const ParserContext& ctx, std::size_t offset, std::size_t levels, std::size_t call,
                            std::size_t end);
  // A list read in `table` (its list at `offset` in it) ends a call at
  // tokens[end]: true, with the current level doomed, when that level is
  // known to fail there, or, where the level is an index's content and a
  // `]` follows, when the level around is known to fail after the bracket
  // (IndexContent) (ListStops, OpenListStops).
  bool level_fails_after_call(const ParserContext& ctx, const detail::Table* table, std::size_t offset,
                              std::size_t end);
  // The same where the level is a member's whole value, which the call ends
  // at tokens[end] with its record: true, the value given up, when the
  // record is known to fail where it then ends (value_end_dooms).
  bool call_ends_member_doomed(const ParserContext& ctx, const detail::Table* table, std::size_t offset,
                               std::size_t end);
  // The innermost index content being read (IndexContent), and where the
  // level around it fails once its reading is given up, plus one.
  const Level* index_level_ = nullptr;
  std::size_t index_given_up_ = 0;
  // The innermost bracket's content is given up (bracket_given_up).
  bool bracket_given_up_ = false;
  // next_stop on an interpolation's list.
  std::size_t nested_stop(const ParserContext& ctx, StopSet set);
  // The held expression, handed to keep, for a rule that looks for what is
  // kept before `reach`.
  void settle_held(std::size_t reach = SIZE_MAX);
  // The same when it was read in a string's list, before the current string
  // list changes: keeping finds that list's table only while it is current.
  void settle_string_held();
  // The block `body` of a function expression kept at the context's
  // position, opened for a `fn` statement with a name, which reads its first
  // statements as a name, parameters and a body of its own: the statement
  // loop after it reads the rest of them again from where it ends, with the
  // deeper levels they hold. So the statements are held in order, one body
  // at a time; the rules that look for what is kept at or past the first
  // one still held take those up to there apart (settle_body), and a
  // block's statement loop at its start takes the rest as a run
  // (run_held_body). `end` is where the function ends.
  void hold_body(const ParserContext& ctx, std::unique_ptr<Expression> body, std::size_t end);
  // The held body's statements that start in its list before `reach`, kept
  // one by one as a kept block's are, then its value.
  void settle_body(std::size_t reach);
  // The held body's position at its first statement still held, else at
  // its value, else released: false when that start is not found.
  bool next_body_part();
  void release_body();
  // The rest of the held body, a run at the context's position when it
  // starts there. Where each `fn` statement has a body of its own, the
  // statements after it are the loop's around it, and each level's function
  // holds those of every level below: handed on from level to level, they
  // would be moved a number of times quadratic in the levels. So a list's
  // held bodies hand on a few statements per token of it at most
  // (body_moves_); past that the rest is kept one by one, as a kept block's
  // is.
  void run_held_body(const ParserContext& ctx);
  // The held expression, handed over when read at the context's position.
  std::unique_ptr<Expression> take_held_at(ParserContext& ctx);
  std::unique_ptr<Iterable> take_held_iterable_at(ParserContext& ctx);
  Kept* kept_slot(const lexer::Token* list, std::size_t at);
  // The slot at the context's position for a rule other than a statement
  // loop: a run kept there is opened first, as the script's loop opens one,
  // for its statements hold what such a rule takes.
  Kept* reader_slot(const ParserContext& ctx);
  // The slot for (list, at), made if there is none.
  Kept& new_kept_slot(const lexer::Token* list, std::size_t at);
  void put_kept(const lexer::Token* list, std::size_t at, std::size_t end, std::unique_ptr<Expression> node,
                bool arguments);
  std::unique_ptr<Expression> take_kept_at(ParserContext& ctx, bool statement);
  std::unique_ptr<Statement> take_kept_statement_at(ParserContext& ctx);
  void keep_kept_block_as_run_at(const ParserContext& ctx);
  const Run* kept_run_at(const ParserContext& ctx);
  void open_kept_run_at(const ParserContext& ctx);
  // A run of `statements` (moved from) read from `at` of the context's list,
  // kept there, but when one is kept there.
  void put_run(const ParserContext& ctx, std::size_t at, std::span<Statement> statements,
               std::unique_ptr<Expression> value, std::size_t next, std::size_t stop, bool linked);
  // A statement of a kept block whose contents are kept one by one: its
  // expressions are kept, and a `fn` statement whole (its body holds
  // statements, which no primary reads).
  void keep_statement(const ParserContext& ctx, Statement& statement);
  // Frees everything kept.
  void free_kept();
  // Takes apart the bracket or argument list kept at the context's
  // position, or holds it for settle_opened: true when this opening settles.
  bool open_kept_at(ParserContext& ctx);
  void open_kept_members_at(const ParserContext& ctx);
  // The members of an opened bracket or argument list kept in their places,
  // but those that end by byte `end`, where a pattern reading ended: a
  // member the reading went into is taken apart in turn, through operators
  // and suffix chains.
  void keep_members(const ParserContext& ctx, std::unique_ptr<Expression> bracket, std::size_t end);
  std::unique_ptr<Expression> take_kept_arguments_at(ParserContext& ctx);
  // A node put in `k` or taken from it.
  void counted(const Kept& k);
  void uncounted(const Kept& k);
  // What `k` holds (its argument list with `arguments`), handed over.
  std::unique_ptr<Expression> take(Kept& k, bool arguments);
  void forget_kept_before(std::size_t index);

  // Where the block of `words` entries of this string starts, made on first use.
  std::size_t string_block(const lexer::Token* string, std::size_t words);
  // Rebuilds the slots with room for `count` strings at most half full.
  void rehash_nested(std::size_t count);

  // Open addressing by string token address: a slot per interpolated string
  // met, no node per string.
  struct NestedSlot {
    const lexer::Token* string = nullptr;
    std::size_t words = 0;
    std::size_t offset = 0;
  };

  ParserState* state_;
  const lexer::Token* tokens_;
  detail::Table bits_;  // one entry per position, the end included
  LastScan scans_[3];
  // By stop set, where a scan from each position of the strings' table
  // stops, plus one (0 where none passed yet).
  std::vector<std::uint32_t> nested_stops_[3];
  std::size_t work_ = 0;
  std::size_t allowance_;
  Scope* outer_;
  detail::Table nested_bits_;  // the strings' blocks, one after another
  std::vector<NestedSlot> nested_slots_;    // a power of two, at most half full, or empty
  std::size_t nested_count_ = 0;
  // The list being parsed and its table (set by StringTables).
  const lexer::Token* last_nested_ = nullptr;
  std::size_t last_nested_size_ = 0;
  std::size_t last_offset_ = 0;
  // The current expression level (Level): its table and bit, or bit -1
  // when it takes no part; how many levels are open; the chain positions of
  // the open levels, in order.
  detail::Table* level_table_ = nullptr;
  std::size_t levels_open_ = 0;
  std::int8_t level_bit_ = -1;
  // Whether it is a member's value watched (watch_value), and how.
  ValueWatch level_watched_ = ValueWatch::None;
  bool doomed_ = false;
  // The records and arrays being read (RecordRead), innermost last; the
  // one whose member's value the current level is, by its place there plus
  // one (0: none); the chain positions of their members' values read; and
  // where a member's value from a chain position ends its record, plus one,
  // by arrays or records and table (0 the strings').
  std::vector<detail::OpenRecord> records_;
  std::size_t level_record_ = 0;
  std::vector<std::uint32_t> member_marks_;
  detail::Stops member_ends_[2][2];
  // The innermost one, unless its level takes no part.
  detail::OpenRecord* record_open() {
    return !records_.empty() && records_.back().table != nullptr ? &records_.back() : nullptr;
  }
  // A member's value of the innermost one was given up (member_dooms).
  bool record_doomed() const {
    return !records_.empty() && records_.back().table != nullptr && records_.back().doomed;
  }
  detail::Stops& member_ends(const detail::OpenRecord& record) {
    return member_ends_[record.array ? 1 : 0][record.table == &bits_ ? 1 : 0];
  }
  // RecordRead's work, out of line: what it works with would otherwise stay
  // in the frame of every array and record read.
  void open_record(const ParserContext& ctx, bool array);
  void close_record();
  bool record_ends_doomed(const ParserContext& ctx);
  // Notes the chain positions of `record`'s members' values with its end
  // `end` (a position of its table), where record_end_fails finds it fails.
  void note_record_end(const ParserContext& ctx, const detail::OpenRecord& record, std::size_t end);
  // Whether records_[index]'s level fails where the record ends at `end` (a
  // position of its table), known so; or the then-branch it is read in the
  // own level of ends there leaving its conditional no otherwise-branch, or,
  // in a string's list, with an otherwise-branch that reads on to its end
  // from an index's content; or the index content it is read in the own
  // level of ends there, the bracket closes, and the level around is known
  // to fail after it; or it leads the entry of the list whose `(` is
  // missing it is read in, and that list's call fails where the list stops
  // after it; or, the whole value of a member of the record around, that
  // one ends with it where one of those holds for it.
  bool record_end_fails(const ParserContext& ctx, std::size_t index, std::size_t end) const;
  bool record_ends_branch(const ParserContext& ctx, const detail::OpenRecord& record, std::size_t end) const;
  // The `]` that closes the index content `record` ends at `end` (past plain
  // strings, suffixes that read nothing more), when the level around the
  // index is known to fail after it.
  std::optional<std::size_t> record_closes_index(const ParserContext& ctx, const detail::OpenRecord& record,
                                                 std::size_t end) const;
  // Whether the then-branch `record` is read in the own level of ends with
  // it at `end` and its conditional, in the own level of an index's
  // content, reads on to the end of a string's list with an otherwise-branch
  // known to: the bracket is then left no `]`.
  bool record_runs_out_index(const ParserContext& ctx, const detail::OpenRecord& record, std::size_t end) const;
  // Where the record around records_[index] ends when that one, read in the
  // own level of one of its members' values, ends at `end`: there, or just
  // after at its closer, when the value ends with it; where a value that
  // reached `end` as a chain position ended it before, when the value reads
  // on; nullopt when unknown.
  std::optional<std::size_t> around_end(const ParserContext& ctx, std::size_t index, std::size_t end) const;
  // At a chain position of a member's value: true, the value given up, when
  // its record, or the one around it that record_end_fails names, is known
  // to fail where it ends (end_dooms).
  bool member_dooms(const ParserContext& ctx, std::size_t at);
  // A member's value of records_[index] ends it at `end`: true, the value
  // given up, when it or the record around it is known to fail there, as
  // member_dooms finds.
  bool value_end_dooms(const ParserContext& ctx, std::size_t index, std::size_t end);
  // `record` ends at `end`: true, doomed and the rule around given up as
  // record_end_fails names, when one of its own cases holds.
  bool end_dooms(const ParserContext& ctx, detail::OpenRecord& record, std::size_t end);
  // A value given up (value_given_up): a member's ends its record where it
  // starts, not where the record was noted to end.
  bool member_given_up(bool given_up) {
    detail::OpenRecord* record = record_open();
    if (given_up && record != nullptr && record->levels == levels_open_) record->given_up = true;
    return given_up;
  }
  // remember_doomed's, made on first use: position, attempt, level bit and
  // table in a word, and the positions where any was found, by table (0 the
  // strings').
  struct DoomedReads {
    std::unordered_set<std::uint64_t> remembered;
    detail::RunOutMemo::Bits found[2];
  };
  std::unique_ptr<DoomedReads> doomed_reads_;
  std::uint64_t doomed_read_key(Place p, Attempt attempt) const { return doomed_read_key(p, attempt, level_bit_); }
  std::uint64_t doomed_read_key(Place p, Attempt attempt, int bit) const {
    return std::uint64_t{p.at} << 24 | std::uint64_t{attempt.key()} << 7 | static_cast<std::uint64_t>(bit) << 1 |
           (p.table == &bits_ ? 1u : 0u);
  }
  std::vector<std::uint32_t> chain_marks_;
  std::vector<std::uint32_t> weak_marks_;  // those of chains in weak operands (WeakOperand)
  // Kept primaries: open addressing by list and position, a power of two at
  // most half full, or empty.
  std::vector<Kept> kept_;
  std::size_t kept_slots_used_ = 0;
  std::size_t kept_live_ = 0;  // the held expression counted
  std::size_t runs_live_ = 0;    // how many of them are runs, which every statement loop looks for
  std::size_t kept_last_ = 0;    // the last position of the script's list that anything was kept at
  std::size_t kept_nested_ = 0;  // how many kept nodes of other lists are held
  std::vector<std::unique_ptr<Expression>> keep_pending_;  // keep()'s work list, empty between calls
  // The expression held whole (hold), the context it was read in, at its
  // start, and where it ends.
  std::unique_ptr<Expression> held_;
  std::optional<ParserContext> held_at_;
  std::size_t held_end_ = 0;
  // The body held (hold_body), the context of its list at its first part
  // still held, that part's statement (its value when past the last), and
  // where its statement loop stopped.
  std::unique_ptr<Expression> held_body_;
  std::optional<ParserContext> held_body_at_;
  std::size_t held_body_next_ = 0;
  std::size_t held_body_stop_ = 0;
  // By list, the statements run_held_body moved; made on first use.
  std::unique_ptr<std::unordered_map<const lexer::Token*, std::size_t>> body_moves_;
  // The list whose opened brackets wait for settle_opened, and those: taken
  // whole, or on the script's list left in their slots (`opened_at_`).
  const lexer::Token* pattern_list_ = nullptr;
  std::vector<std::unique_ptr<Expression>> opened_;
  std::vector<std::size_t> opened_at_;
  // Brackets of the script's list a pattern read into, left kept whole once
  // settled, and where the pattern's reading ended (a byte): taken apart as
  // settle_opened takes them (keep_members) only when a rule looks for what
  // is kept past their start (kept_scope). A rule that reads one again from
  // its start, the pattern's reading dropped, takes it whole.
  struct Deferred {
    std::size_t at;
    std::size_t end;
    static bool later(const Deferred& a, const Deferred& b) { return a.at != b.at ? a.at > b.at : a.end > b.end; }
  };
  std::vector<Deferred> deferred_;  // a heap, the first at its front (Deferred::later)
  void open_deferred(const ParserContext& ctx, std::size_t reach);
  // What a pattern opens at a kept slot: its argument list and its bracket,
  // taken.
  std::array<std::unique_ptr<Expression>, 2> take_lists(Kept& k);
  std::unordered_map<std::size_t, std::size_t> rebind_brackets_;  // start to end, on the script's list
  std::unordered_set<std::size_t> rebind_values_failed_;         // `=` positions, on the script's list
  detail::RunOutMemo run_out_;  // values that run to the end of a list
  // ListStops: where the entries of an argument list from a position stop,
  // plus one (0 where not known), by position, for the script's table and
  // for the strings' one; and the starts of the lists being read. Made for
  // the first list whose `(` is missing.
  // Also where the otherwise-branches read from a position end, plus one,
  // by position, for each table (note_otherwise_end).
  struct ListMemo {
    std::vector<std::uint32_t> stops[2];
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> otherwise_ends[2];
    // The ends, plus one, of the functions and calls but the last read in
    // the own level of each open list's entry (ListStops::note_primary_end).
    std::vector<std::uint32_t> earlier_ends;
  };
  std::unique_ptr<ListMemo> lists_;
  void note_otherwise_end_at(const ParserContext& ctx, std::size_t start);
  // An otherwise-branch from position `start` of `table` ends at `end`.
  void set_otherwise_end(const detail::Table* table, std::size_t start, std::size_t end);
  // An otherwise-branch starting at tokens[start] ran to the end of a
  // string's list.
  void note_otherwise_runs_out(const ParserContext& ctx, std::size_t start);
  ListStops* lists_open_ = nullptr;  // the innermost list being read
  OpenListStops* open_lists_open_ = nullptr;  // the same, of those whose `(` is present
  // A list inside gave up one of those around (OpenListStops::around_call_fails)
  // that has not yet failed.
  bool open_list_doomed_ = false;
  ThenBranch* then_open_ = nullptr;  // the innermost then-branch being read
  // Whether the context's position lies in that branch's own level.
  bool in_branch_level(const ParserContext& ctx) const {
    return then_open_ != nullptr && then_open_->holds(place(ctx).table, levels_open_);
  }
  // Whether it lies in the own level of the innermost list's entry.
  bool in_entry_level(const ParserContext& ctx) const {
    return lists_open_ != nullptr && lists_open_->holds_entry(place(ctx).table, levels_open_);
  }
  // A list's call fails for the list around it (ListStops): the
  // levels between fail remembering nothing, the doom kept, till that list
  // reads on.
  bool abandoning_ = false;
  void abandon() {
    doomed_ = true;
    abandoning_ = true;
  }
  // watch_value in an interpolation's list.
  void watch_nested_value(const ParserContext& ctx, bool range);
  // The level of a value read at the context's position `p` is watched,
  // where it may be given up: whether it is.
  bool watch_level(const ParserContext& ctx, Place p);
  // How the level `min` at `p` is watched: as the member's value watched, or
  // not.
  ValueWatch claims_watch(Place p, int min);
  // The watched level's chain reached position `at`: true, giving up, when
  // a level read on to the end from there.
  bool chain_runs_out(std::size_t at);
};

inline bool failed(const ParserContext& ctx, Attempt attempt) {
  if (const int bit = attempt.bit(); bit >= 0) {
    if (const Scope::Place p = Scope::place(ctx); p.table != nullptr) return p.table->failed(p.at, bit);
  }
  return ctx.failed_before(attempt.key());
}

inline void remember(ParserContext& ctx, Attempt attempt) {
  if (const int bit = attempt.bit(); bit >= 0) {
    if (const Scope::Place p = Scope::place(ctx); p.table != nullptr) {
      p.table->remember(p.at, bit);
      return;
    }
  }
  ctx.remember_failure(attempt.key());
}

inline Level::Level(const ParserContext& ctx, int min, bool range)
    : scope_(min != kNone ? ctx.state().memo_scope() : nullptr) {
  if (scope_ == nullptr) return;
  ++scope_->levels_open_;
  saved_table_ = scope_->level_table_;
  saved_bit_ = scope_->level_bit_;
  base_ = scope_->chain_marks_.size();
  weak_base_ = scope_->weak_marks_.size();
  const Scope::Place p = Scope::place(ctx);
  int bit = -1;
  if (min == 0) bit = static_cast<int>(range ? Rule::ChainFailsRange : Rule::ChainFailsWhole);
  if (min == kBracket) bit = static_cast<int>(Rule::ChainFailsBracket);
  // A range's right side reads as a slice bound does (kNothingBindsBelowSliceBound).
  if ((min == detail::kRangeValue || min == basic_expressions::kSliceBound.value) && !range) {
    bit = static_cast<int>(Rule::ChainFailsBound);
  }
  scope_->level_table_ = p.table;
  scope_->level_bit_ = static_cast<std::int8_t>(p.table != nullptr ? bit : -1);
  saved_watched_ = scope_->level_watched_;
  ValueWatch watch = ValueWatch::None;
  if (scope_->run_out_.level_watched != 0) [[unlikely]] watch = scope_->claims_watch(p, min);
  watched_ = watch == ValueWatch::Chains;
  scope_->level_watched_ = watch;
  saved_record_ = scope_->level_record_;
  const detail::OpenRecord* record = scope_->record_open();
  member_ = record != nullptr && record->levels + 1 == scope_->levels_open_ &&
            bit == static_cast<int>(record->array ? Rule::ChainFailsRange : Rule::ChainFailsWhole) &&
            p.table == record->table;
  scope_->level_record_ = member_ ? scope_->records_.size() : 0;
}

[[gnu::always_inline]] inline Level::~Level() {
  if (scope_ == nullptr) return;
  --scope_->levels_open_;
  scope_->chain_marks_.erase(scope_->chain_marks_.begin() + static_cast<std::ptrdiff_t>(base_),
                             scope_->chain_marks_.end());
  scope_->weak_marks_.erase(scope_->weak_marks_.begin() + static_cast<std::ptrdiff_t>(weak_base_),
                            scope_->weak_marks_.end());
  scope_->level_table_ = saved_table_;
  scope_->level_bit_ = saved_bit_;
  scope_->level_watched_ = saved_watched_;
  scope_->level_record_ = saved_record_;
}

inline WeakOperand::WeakOperand(const ParserContext& ctx, std::uint8_t min) {
  if (min >= detail::kRangeValue) [[likely]] return;
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || (s->level_bit_ != static_cast<int>(Rule::ChainFailsRange) &&
                       s->level_bit_ != static_cast<int>(Rule::ChainFailsBracket))) {
    return;
  }
  scope_ = s;
  saved_bit_ = s->level_bit_;
  marks_ = s->chain_marks_.size();
  s->level_bit_ = static_cast<std::int8_t>(
      s->level_bit_ == static_cast<int>(Rule::ChainFailsRange) ? Rule::ChainFailsWeakRange
                                                                : Rule::ChainFailsWeakBracket);
}

inline WeakOperand::~WeakOperand() {
  if (scope_ == nullptr) return;
  scope_->level_bit_ = saved_bit_;
  // Remembered with the weak bit, should the level fail.
  std::vector<std::uint32_t>& marks = scope_->chain_marks_;
  scope_->weak_marks_.insert(scope_->weak_marks_.end(), marks.begin() + static_cast<std::ptrdiff_t>(marks_),
                             marks.end());
  marks.resize(marks_);
}

inline bool chain_fails(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->level_bit_ < 0) return false;
  const Scope::Place p = Scope::place(ctx);
  if (p.table != s->level_table_) return false;
  s->chain_marks_.push_back(static_cast<std::uint32_t>(p.at));
  if (!p.table->failed(p.at, s->level_bit_)) [[likely]] {
    if (s->level_record_ != 0 && s->member_dooms(ctx, p.at)) [[unlikely]] return true;
    return s->level_watched_ == ValueWatch::Chains && s->chain_runs_out(p.at);
  }
  s->doomed_ = true;
  return true;
}

inline RecordRead::RecordRead(const ParserContext& ctx, bool array) : scope_(ctx.state().memo_scope()) {
  if (scope_ != nullptr) scope_->open_record(ctx, array);
}

inline RecordRead::~RecordRead() {
  if (scope_ != nullptr) scope_->close_record();
}

inline bool RecordRead::doomed(const ParserContext& ctx) {
  return scope_ != nullptr && scope_->record_ends_doomed(ctx);
}

inline IndexContent::IndexContent(const ParserContext& ctx, const Level& level, bool chained)
    : scope_(ctx.state().memo_scope()) {
  if (scope_ == nullptr) return;
  saved_ = scope_->index_level_;
  scope_->index_level_ = chained ? &level : nullptr;
}

inline IndexContent::~IndexContent() {
  if (scope_ != nullptr) scope_->index_level_ = saved_;
}

inline bool index_given_up(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->index_given_up_ == 0) [[likely]] return false;
  s->chain_marks_.push_back(static_cast<std::uint32_t>(s->index_given_up_ - 1));
  s->index_given_up_ = 0;
  s->abandoning_ = false;
  return true;
}

inline void bracket_given_up(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || !s->bracket_given_up_) [[likely]] return;
  s->bracket_given_up_ = false;
  s->abandoning_ = false;
  s->doomed_ = false;
}

inline OpenListStops::OpenListStops(const ParserContext& ctx, std::size_t call) {
  if (ctx.state().memo_scope() == nullptr) return;
  begin(ctx, call);
}

inline bool OpenListStops::gives_up(const ParserContext& ctx) {
  if (scope_ == nullptr) return false;
  // An entry read on past a list inside that gave this one up.
  if (doomed_end_ != kNone) [[unlikely]] return doom_inside();
  if (known_) return false;
  const std::size_t at = offset_ + ctx.index;
  const std::optional<std::size_t> stop = stops_->find(at);
  if (stop) return gives_up_at(ctx, *stop);
  if (notes_) note_start(at);
  return false;
}

inline bool value_runs_out(const ParserContext& ctx, bool range) {
  const Scope* s = ctx.state().memo_scope();
  if (s == nullptr || !s->run_out_.any_value) [[likely]] return false;
  return noted_value_runs_out(ctx, range);
}

inline bool otherwise_runs_out(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || !s->run_out_.any_value || s->level_watched_ == ValueWatch::None) [[likely]] return false;
  return s->otherwise_runs_out_at(ctx);
}

inline void watch_value(const ParserContext& ctx, bool range) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr) return;
  if (s->tokens_ == ctx.tokens.data()) [[likely]] {
    watch_function(ctx, range ? Watched::Element : Watched::Member);
    return;
  }
  s->watch_nested_value(ctx, range);
}

inline void watch_function(const ParserContext& ctx, Watched as) {
  std::size_t at = ctx.index;
  if (as == Watched::ThenBranch) {
    at = past_flat_operands(ctx);
  } else if (as == Watched::Otherwise) {
    // Only a function the conditional ends with, in a then-branch's own
    // level or an argument list entry's.
    if (at >= ctx.tokens.size() || !(ctx.tokens[at] == lexer::Keyword::Fn)) [[likely]] return;
    const Scope* s = ctx.state().memo_scope();
    if (s == nullptr) return;
    if (!s->in_branch_level(ctx)) {
      if (!s->in_entry_level(ctx)) return;
      as = Watched::EntryOtherwise;
    }
  } else if (as == Watched::Member) {
    at = past_flat_operands(ctx);
    if (at != ctx.index) as = Watched::Operand;
  } else {
    while (at < ctx.tokens.size() && basic_expressions::precedence_of(ctx.tokens[at].kind).can_be_prefix) ++at;
    if (at != ctx.index) as = Watched::Operand;
  }
  if (at >= ctx.tokens.size() || !(ctx.tokens[at] == lexer::Keyword::Fn)) [[likely]] return;
  const lexer::Token* t = &ctx.tokens[at];
  if (Scope* s = ctx.state().memo_scope(); s != nullptr) {
    s->run_out_.watched = t;
    s->run_out_.watched_as = as;
  }
}

inline bool function_given_up(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr) [[unlikely]] return false;
  detail::RunOutMemo& m = s->run_out_;
  // A value inside, read since, may have cleared it.
  m.watched = nullptr;
  if (m.given_up == 0) [[likely]] return false;
  // Left for the entry's value (value_given_up).
  if (m.given_up_value) return true;
  const std::size_t fn = std::exchange(m.given_up, 0) - 1;
  // Every rule fails on up to the conditional around, or the list, which
  // clears it.
  if (std::exchange(m.given_up_beyond, false)) return true;
  // A then-branch may be given up where it ends before a closer.
  if (m.given_up_runs_out) {
    m.run_out.set(fn);
    m.any_value = true;
  }
  s->abandoning_ = false;
  s->doomed_ = std::exchange(m.given_up_doomed, false);
  return !m.given_up_fails;
}

inline bool value_given_up(const ParserContext& ctx, bool range) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr) [[unlikely]] return false;
  if (s->record_doomed()) [[unlikely]] return true;
  detail::RunOutMemo& m = s->run_out_;
  m.level_watched = 0;
  // An otherwise-branch's function, whose list's call fails.
  if (std::exchange(m.given_up_value, false)) return s->member_given_up(function_given_up(ctx));
  if (function_given_up(ctx)) return s->member_given_up(true);
  if (!m.level_given_up) [[likely]] return false;
  if (std::exchange(m.given_up_past_entry, false)) return false;
  m.level_given_up = false;
  m.given_up_past_branch = false;
  note_value_runs_out(ctx, range);
  s->abandoning_ = false;
  s->doomed_ = false;
  return s->member_given_up(true);
}

inline void function_body_next(const ParserContext& ctx, const lexer::Token* fn) {
  Scope* s = ctx.state().memo_scope();
  if (s != nullptr) s->run_out_.body_next = fn != nullptr && s->run_out_.watched == fn;
}

inline std::size_t enter_body(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || !s->run_out_.body_next) [[likely]] return 0;
  detail::RunOutMemo& m = s->run_out_;
  m.body_next = false;
  const Scope::Place p = Scope::place(ctx);
  const int table = p.table == &s->nested_bits_ ? 0 : p.table == &s->bits_ ? 1 : -1;
  // Nothing between the branch and its function opens a branch (for an
  // otherwise-branch, between the branch around and the conditional).
  const bool branch_kind = m.watched_as == Watched::ThenBranch || m.watched_as == Watched::Otherwise;
  ThenBranch* branch = branch_kind && table >= 0 ? s->then_open_ : nullptr;
  // Where otherwise-branches end tells where the conditionals around end.
  if (branch != nullptr && s->lists_ == nullptr) s->lists_ = std::make_unique<Scope::ListMemo>();
  m.loops.push_back({m.watched, m.watched_as, m.starts.size(), table, branch});
  return m.loops.size();
}

inline bool giving_up(const ParserContext& ctx) {
  const Scope* s = ctx.state().memo_scope();
  return s != nullptr && (s->run_out_.given_up != 0 || s->run_out_.level_given_up ||
                          s->record_doomed() || s->bracket_given_up_ || s->open_list_doomed_);
}

inline std::unique_ptr<Expression> take_held(ParserContext& ctx, std::uint8_t min) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->held_ == nullptr) [[likely]] return nullptr;
  if (min >= detail::kWeakestBinding) return nullptr;
  return s->take_held_at(ctx);
}

inline std::unique_ptr<Iterable> take_held_iterable(ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->held_ == nullptr) [[likely]] return nullptr;
  return s->take_held_iterable_at(ctx);
}

inline std::unique_ptr<Expression> take_kept(ParserContext& ctx, bool statement) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) [[likely]] return nullptr;
  return s->take_kept_at(ctx, statement);
}

inline std::unique_ptr<Statement> take_kept_statement(ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) [[likely]] return nullptr;
  return s->take_kept_statement_at(ctx);
}

inline void keep_kept_block_as_run(const ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) [[likely]] return;
  s->keep_kept_block_as_run_at(ctx);
}

inline void open_kept_run(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->runs_live_ == 0) [[likely]] return;
  s->open_kept_run_at(ctx);
}

inline const Run* kept_run(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || (s->runs_live_ == 0 && s->held_body_ == nullptr)) [[likely]] return nullptr;
  return s->kept_run_at(ctx);
}

inline std::unique_ptr<Expression> take_kept_arguments(ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) [[likely]] return nullptr;
  return s->take_kept_arguments_at(ctx);
}

inline bool open_kept(ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) [[likely]] return false;
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return false;
  return s->open_kept_at(ctx);
}

inline void open_kept_members(const ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) [[likely]] return;
  s->open_kept_members_at(ctx);
}

inline void open_kept_type_calls(const ParserContext& ctx, std::size_t first, std::size_t end) {
  Scope* s = Scope::kept_scope(ctx, end);
  if (s == nullptr) [[likely]] return;
  ParserContext at = ctx;
  for (at.index = first; at.index < end; ++at.index) {
    if (ctx.tokens[at.index] == lexer::Keyword::Type) s->open_kept_members_at(at);
  }
}

inline void forget_kept(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->kept_slots_used_ == 0) [[likely]] return;
  if (s->tokens_ == ctx.tokens.data()) s->forget_kept_before(ctx.index);
}

inline void note_otherwise_end(const ParserContext& ctx, std::size_t start) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr) [[unlikely]] return;
  if (ctx.at_end()) [[unlikely]] s->note_otherwise_runs_out(ctx, start);
  if (s->lists_ == nullptr) [[likely]] return;
  s->note_otherwise_end_at(ctx, start);
}

inline bool doomed(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  return s != nullptr && s->doomed_;
}

inline bool failed_doomed(const ParserContext& ctx, Attempt attempt) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->doomed_reads_ == nullptr) [[likely]] return false;
  const Scope::DoomedReads& d = *s->doomed_reads_;
  const Scope::Place p = Scope::place(ctx);
  if (s->level_bit_ < 0 || p.table != s->level_table_ || !d.found[p.table == &s->bits_ ? 1 : 0].test(p.at) ||
      !d.remembered.contains(s->doomed_read_key(p, attempt))) {
    return false;
  }
  s->doomed_ = true;
  return true;
}

inline std::size_t doomed_read_mark(const ParserContext& ctx) {
  const Scope* s = ctx.state().memo_scope();
  return s == nullptr || s->doomed_ ? SIZE_MAX : s->work_;
}

inline void charge(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr) return;
  if (++s->work_ > s->allowance_) [[unlikely]] throw ParseAborted();
}

}  // namespace vaxo_core::parser::memo
