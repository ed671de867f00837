#include "core/parser/failure_memo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/parser/ast.h"
#include "core/parser/expressions.h"
#include "core/parser/helper.h"

namespace vaxo_core::parser::memo {
namespace {


bool rebind_stop(const lexer::Token& t) {
  if (t.kind.is_eof()) return true;
  if (auto* op = t.kind.get_if<lexer::TokenKind::Operator>()) {
    return op->op == Operator::Assign || op->op == Operator::Semicolon || op->op == Operator::OpenBrace ||
           op->op == Operator::CloseBrace;
  }
  if (auto* kw = t.kind.get_if<lexer::TokenKind::Keyword>()) {
    return lexer::stops_expression(kw->keyword);
  }
  return false;
}

// Each set as one table per operator and keyword, made from the predicates
// themselves; every other kind is a stop only when it is Eof.
struct StopTable {
  bool operators[lexer::kOperatorCount];
  bool keywords[lexer::kKeywordCount];
};

template <typename Pred>
StopTable make_table(Pred pred) {
  StopTable table{};
  for (std::size_t i = 0; i < lexer::kOperatorCount; ++i) {
    table.operators[i] = pred(lexer::Token::make(TokenKind(static_cast<Operator>(i)), ByteRange{0, 0}));
  }
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    table.keywords[i] = pred(lexer::Token::make(TokenKind(static_cast<Keyword>(i)), ByteRange{0, 0}));
  }
  return table;
}

const StopTable kExpressionStops = make_table(expressions::is_expression_stop);
const StopTable kRebindStops = make_table(rebind_stop);
const StopTable kColons = make_table([](const lexer::Token& t) { return helper::is_colon(t); });

bool in_set(const lexer::Token& t, StopSet set) {
  const StopTable& table = set == StopSet::Expression ? kExpressionStops
                           : set == StopSet::Rebind   ? kRebindStops
                                                      : kColons;
  switch (t.kind.tag()) {
    case TokenKind::Tag::Operator:
      return table.operators[static_cast<std::size_t>(t.kind.get_if<TokenKind::Operator>()->op)];
    case TokenKind::Tag::Keyword:
      return table.keywords[static_cast<std::size_t>(t.kind.get_if<TokenKind::Keyword>()->keyword)];
    case TokenKind::Tag::Eof:
      return true;
    case TokenKind::Tag::Identifier:
    case TokenKind::Tag::Ordinal:
    case TokenKind::Tag::Number:
    case TokenKind::Tag::String:
    case TokenKind::Tag::InterpolatedString:
    case TokenKind::Tag::Unknown:
    case TokenKind::Tag::Empty:
      return false;
  }
  return false;
}

std::size_t scan(std::span<const lexer::Token> tokens, std::size_t from, StopSet set) {
  std::size_t i = from;
  while (i < tokens.size() && !in_set(tokens[i], set)) ++i;
  return i;
}

// A scan from before the last scanned stretch reuses its answer once it
// reaches the stretch.
template <typename Last>
std::size_t scan_until(std::span<const lexer::Token> tokens, std::size_t from, const Last& last, StopSet set) {
  std::size_t i = from;
  while (i < last.from && !in_set(tokens[i], set)) ++i;
  return i < last.from ? i : last.stop;
}

}  // namespace

std::size_t next_stop(const ParserContext& ctx, StopSet set) {
  Scope* s = ctx.state().memo_scope();
  const std::size_t at = ctx.index;
  if (s == nullptr) return scan(ctx.tokens, at, set);
  if (s->tokens_ != ctx.tokens.data()) return s->nested_stop(ctx, set);
  Scope::LastScan& last = s->scans_[static_cast<int>(set)];
  // No stop lies in [last.from, last.stop), so any position in it shares the answer.
  if (last.from <= at && at <= last.stop) return last.stop;
  std::size_t stop = (at < last.from && last.from <= last.stop) ? scan_until(ctx.tokens, at, last, set)
                                                                  : scan(ctx.tokens, at, set);
  last = Scope::LastScan{at, stop};
  return stop;
}

// A scan this short costs less than noting where it stops.
constexpr std::size_t kShortScan = 16;

std::size_t Scope::nested_stop(const ParserContext& ctx, StopSet set) {
  const std::size_t near = std::min(ctx.tokens.size(), ctx.index + kShortScan);
  for (std::size_t i = ctx.index; i < near; ++i) {
    if (in_set(ctx.tokens[i], set)) return i;
  }
  if (near == ctx.tokens.size()) return near;
  const Place p = place(ctx);
  if (p.table != &nested_bits_) return scan(ctx.tokens, near, set);
  std::vector<std::uint32_t>& stops = nested_stops_[static_cast<int>(set)];
  if (stops.size() < nested_bits_.size()) stops.resize(nested_bits_.size());
  const std::size_t offset = p.at - ctx.index;
  // Up to a stop, or to a position a scan passed before.
  std::size_t i = ctx.index;
  std::size_t stop = ctx.tokens.size();
  for (; i < ctx.tokens.size(); ++i) {
    if (stops[offset + i] != 0) {
      stop = stops[offset + i] - 1 - offset;
      break;
    }
    if (in_set(ctx.tokens[i], set)) {
      stop = i;
      break;
    }
  }
  // Positions lie below the table's size, which fits 32 bits.
  for (std::size_t j = ctx.index; j < i; ++j) stops[offset + j] = static_cast<std::uint32_t>(offset + stop + 1);
  return stop;
}

bool may_meet(const ParserContext& ctx, StopSet set, std::size_t last) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->tokens_ != ctx.tokens.data()) return true;
  return next_stop(ctx, set) <= last;
}

// Attempts a doomed reading must have charged to be remembered: the few
// levels at the bottom of a chain are read again, the rest not.
constexpr std::size_t kDoomedReadWork = 16;

void remember_doomed(const ParserContext& ctx, Attempt attempt, std::size_t mark, bool eager) {
  Scope* s = ctx.state().memo_scope();
  // Doomed by a chain, not given up for a reading around.
  if (s == nullptr || mark == SIZE_MAX || (!eager && s->work_ - mark < kDoomedReadWork) || !s->doomed_ ||
      s->abandoning_ || s->level_bit_ < 0) {
    return;
  }
  const Scope::Place p = Scope::place(ctx);
  if (p.table != s->level_table_) return;
  if (s->doomed_reads_ == nullptr) s->doomed_reads_ = std::make_unique<Scope::DoomedReads>();
  // Remembered once it is read again: most are not.
  detail::RunOutMemo::Bits& found = s->doomed_reads_->found[p.table == &s->bits_ ? 1 : 0];
  if (!found.test(p.at)) {
    found.set(p.at);
    if (!eager) return;
  }
  s->doomed_reads_->remembered.insert(s->doomed_read_key(p, attempt));
}

void note_otherwise_doomed(const ParserContext& ctx, std::uint8_t min, std::size_t mark) {
  remember_doomed(ctx, operator_loop(min, false), mark, true);
}

void Level::failed() {
  Scope* s = scope_;
  if (s == nullptr) return;
  if (s->abandoning_) {
    // Given up: it would have read on to the end, unless the give-up only
    // passes it (a then-branch's level that ends with its call).
    if (watched_ && s->run_out_.level_given_up && !s->run_out_.given_up_past_branch &&
        !s->run_out_.given_up_past_entry) {
      ran_out();
    }
    // A member's value given up for its record: every chain position it
    // reached leads to the same end.
    if (const detail::OpenRecord* record = member_ ? &s->records_[s->level_record_ - 1] : nullptr;
        record != nullptr && record->doomed) {
      detail::Stops& ends = s->member_ends(*record);
      for (auto it = s->chain_marks_.begin() + static_cast<std::ptrdiff_t>(base_); it != s->chain_marks_.end(); ++it) {
        ends.set(*it, record->end, record->table->size());
      }
    }
    return;
  }
  std::vector<std::uint32_t>& marks = s->chain_marks_;
  std::vector<std::uint32_t>& weak = s->weak_marks_;
  const auto first = marks.begin() + static_cast<std::ptrdiff_t>(base_);
  const auto first_weak = weak.begin() + static_cast<std::ptrdiff_t>(weak_base_);
  if (const int bit = s->level_bit_; bit >= 0) {
    detail::Table& table = *s->level_table_;
    for (auto it = first; it != marks.end(); ++it) table.remember(*it, bit);
    // Chains in weak operands: a range position's or a bracket's.
    const Rule weak_bit = bit == static_cast<int>(Rule::ChainFailsRange) ? Rule::ChainFailsWeakRange
                                                                          : Rule::ChainFailsWeakBracket;
    for (auto it = first_weak; it != weak.end(); ++it) table.remember(*it, static_cast<int>(weak_bit));
  }
  marks.erase(first, marks.end());
  weak.erase(first_weak, weak.end());
  s->doomed_ = false;
}

void Level::note_member_chains() {
  Scope* s = scope_;
  s->member_marks_.insert(s->member_marks_.end(), s->chain_marks_.begin() + static_cast<std::ptrdiff_t>(base_),
                          s->chain_marks_.end());
}

bool Scope::member_dooms(const ParserContext& ctx, std::size_t at) {
  const std::size_t index = level_record_ - 1;
  const std::optional<std::size_t> end = member_ends(records_[index]).find(at);
  // Where the record closes just after, nothing is left to spare, and the
  // record, read, is kept for the rules that read it again.
  if (!end || *end <= at + 1 || level_record_ != records_.size()) return false;
  return value_end_dooms(ctx, index, *end);
}

bool Scope::value_end_dooms(const ParserContext& ctx, std::size_t index, std::size_t end) {
  if (!end_dooms(ctx, records_[index], end)) {
    const std::optional<std::size_t> around = around_end(ctx, index, end);
    if (!around || !end_dooms(ctx, records_[index - 1], *around)) return false;
    detail::OpenRecord& record = records_[index];
    record.doomed = true;
    record.doomed_around = true;
    record.end = end;
  }
  abandon();
  return true;
}

bool Scope::end_dooms(const ParserContext& ctx, detail::OpenRecord& record, std::size_t end) {
  if (!record.table->failed(end, record.bit)) {
    // Its level reads on past it: every rule up to the one that fails
    // fails remembering nothing.
    ThenBranch* then = record.branch;
    if (then != nullptr && then == then_open_ && !then->given_up() && record_ends_branch(ctx, record, end)) {
      then->give_up_from(then);
    } else if (const std::optional<std::size_t> bracket =
                   record.index != nullptr && record.index == index_level_ ? record_closes_index(ctx, record, end)
                                                                           : std::nullopt) {
      index_given_up_ = *bracket + 2;
    } else if (then != nullptr && then == then_open_ && !then->given_up() && record_runs_out_index(ctx, record, end)) {
      bracket_given_up_ = true;
    } else if (record.entry == nullptr || !record.entry->doom_after_entry(ctx.tokens, end)) {
      return false;
    }
    record.doomed_around = true;
  }
  record.doomed = true;
  record.end = end;
  return true;
}

void Scope::open_record(const ParserContext& ctx, bool array) {
  detail::OpenRecord& record = records_.emplace_back();
  record.array = array;
  if (level_bit_ >= 0 && place(ctx).table == level_table_) record.table = level_table_;
  record.levels = levels_open_;
  if (record.table != nullptr && then_open_ != nullptr && then_open_->holds(record.table, record.levels)) {
    record.branch = then_open_;
  }
  // No conditional of the content's level waits for an otherwise-branch.
  if (record.table != nullptr && level_bit_ == static_cast<int>(Rule::ChainFailsBracket) && !in_branch_level(ctx)) {
    record.index = index_level_;
  }
  record.marks = member_marks_.size();
  record.bit = level_bit_;
  if (record.table != nullptr && lists_open_ != nullptr &&
      lists_open_->led_by(ctx, record.table, place(ctx).at, record.levels)) {
    record.entry = lists_open_;
  }
}

void Scope::close_record() {
  const std::size_t marks = records_.back().marks;
  records_.pop_back();
  if (member_marks_.size() > marks) member_marks_.resize(marks);
}

bool Scope::record_ends_doomed(const ParserContext& ctx) {
  const detail::OpenRecord& record = records_.back();
  if (record.table == nullptr) return false;
  const bool noted = member_marks_.size() > record.marks;
  if (record.doomed) {
    // Its level fails as after the record's end, which the members read
    // before the one given up lead to as well; or, doomed for a rule around
    // it, the rules up to that one fail remembering nothing.
    if (!record.doomed_around) abandoning_ = false;
    if (noted) note_record_end(ctx, record, record.end);
    return true;
  }
  if (noted) [[unlikely]] note_record_end(ctx, record, place(ctx).at);
  return false;
}

void Scope::note_record_end(const ParserContext& ctx, const detail::OpenRecord& record, std::size_t end) {
  if (record.given_up || !record_end_fails(ctx, static_cast<std::size_t>(&record - records_.data()), end)) return;
  detail::Stops& ends = member_ends(record);
  for (auto it = member_marks_.begin() + static_cast<std::ptrdiff_t>(record.marks); it != member_marks_.end(); ++it) {
    ends.set(*it, end, record.table->size());
  }
}

void grant(const ParserContext& ctx, std::size_t tokens) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr) return;
  s->allowance_ += kWorkPerToken * tokens;
}

namespace detail {

void Table::grow(std::size_t size) {
  if (size > capacity_) {
    const std::size_t capacity = std::max(size, 2 * capacity_);
    auto heap = std::make_unique_for_overwrite<Entry[]>(capacity);
    std::memcpy(heap.get(), own_, size_ * sizeof(Entry));
    heap_ = std::move(heap);
    own_ = heap_.get();
    capacity_ = capacity;
  }
  if (size > size_) std::memset(own_ + size_, 0, (size - size_) * sizeof(Entry));
  size_ = size;
}

bool Table::overflow_failed(std::size_t at, int bit) const {
  const std::size_t page = at >> kPageShift;
  if (page >= pages_.size() || pages_[page] == nullptr) return false;
  return (pages_[page][at & ((std::size_t{1} << kPageShift) - 1)] >> bit) & 1u;
}

void Table::remember_overflow(std::size_t at, int bit) {
  const std::size_t page = at >> kPageShift;
  if (page >= pages_.size()) pages_.resize((size_ >> kPageShift) + 1);
  if (pages_[page] == nullptr) pages_[page] = std::make_unique<std::uint64_t[]>(std::size_t{1} << kPageShift);
  pages_[page][at & ((std::size_t{1} << kPageShift) - 1)] |= std::uint64_t{1} << bit;
  own_[at] |= kOverflow;
}

}  // namespace detail

namespace {
// Tokens sit at nearby, growing addresses: without mixing they would fill one
// long run of slots.
std::size_t token_hash(const lexer::Token* token) {
  std::uint64_t x = reinterpret_cast<std::uintptr_t>(token) * 0x9e3779b97f4a7c15ULL;
  return static_cast<std::size_t>(x ^ (x >> 29));
}
}  // namespace

std::size_t Scope::string_block(const lexer::Token* string, std::size_t words) {
  if (2 * (nested_count_ + 1) > nested_slots_.size()) rehash_nested(nested_count_ + 1);
  const std::size_t mask = nested_slots_.size() - 1;
  std::size_t i = token_hash(string) & mask;
  while (nested_slots_[i].string != nullptr &&
         (nested_slots_[i].string != string || nested_slots_[i].words != words)) {
    i = (i + 1) & mask;
  }
  NestedSlot& slot = nested_slots_[i];
  if (slot.string == nullptr) {
    slot = NestedSlot{string, words, nested_bits_.size()};
    ++nested_count_;
    nested_bits_.grow(nested_bits_.size() + words);
  }
  return slot.offset;
}

void Scope::rehash_nested(std::size_t count) {
  std::size_t size = nested_slots_.empty() ? 16 : nested_slots_.size();
  while (size < 2 * count) size *= 2;
  if (size == nested_slots_.size()) return;
  std::vector<NestedSlot> old = std::move(nested_slots_);
  nested_slots_.assign(size, NestedSlot{});
  const std::size_t mask = size - 1;
  for (const NestedSlot& slot : old) {
    if (slot.string == nullptr) continue;
    std::size_t i = token_hash(slot.string) & mask;
    while (nested_slots_[i].string != nullptr) i = (i + 1) & mask;
    nested_slots_[i] = slot;
  }
}

StringTables::StringTables(const ParserContext& ctx, const lexer::Token& string, std::size_t lists,
                           std::size_t tokens)
    : scope_(ctx.state().memo_scope()) {
  if (scope_ == nullptr) return;
  scope_->settle_string_held();
  saved_list_ = scope_->last_nested_;
  saved_size_ = scope_->last_nested_size_;
  saved_offset_ = scope_->last_offset_;
  offset_ = scope_->string_block(&string, tokens + lists);
}

StringTables::~StringTables() {
  if (scope_ == nullptr) return;
  scope_->settle_string_held();
  scope_->last_nested_ = saved_list_;
  scope_->last_nested_size_ = saved_size_;
  scope_->last_offset_ = saved_offset_;
}

void StringTables::next(std::span<const lexer::Token> tokens) {
  if (scope_ == nullptr) return;
  scope_->settle_string_held();
  scope_->last_nested_ = tokens.data();
  scope_->last_nested_size_ = tokens.size();
  scope_->last_offset_ = offset_;
  offset_ += tokens.size() + 1;
}

Scope::Scope(ParserState& state, std::span<const lexer::Token> tokens)
    : state_(&state),
      tokens_(tokens.data()),
      allowance_(kWorkBase + kWorkPerToken * tokens.size()),
      outer_(state.memo_scope()) {
  bits_.grow(tokens.size() + 1);
  state.set_memo_scope(this);
}

Scope::~Scope() {
  state_->set_work(work_);
  free_kept();
  state_->set_memo_scope(outer_);
}

void Scope::free_kept() {
  for (Kept& k : kept_) {
    delete k.node;
    delete k.arguments;
    delete k.statement;
    delete k.run;
  }
  kept_ = {};
  held_.reset();
  held_at_.reset();
  held_body_.reset();
  held_body_at_.reset();
  deferred_.clear();
  kept_slots_used_ = 0;
  kept_live_ = 0;
  runs_live_ = 0;
  kept_last_ = 0;
}

}  // namespace vaxo_core::parser::memo

namespace vaxo_core::parser::memo {
namespace {

// The first token of `tokens` that starts at or after `pos`, searched outward
// from `hint`: a dropped node ends near where its rule gave up, and a search
// of the whole list would cost a cache miss per step on a long script.
std::size_t lower_bound_near(std::span<const lexer::Token> tokens, std::size_t pos, std::size_t hint) {
  auto starts_before = [](const lexer::Token& t, std::size_t p) { return t.range.start < p; };
  const std::size_t size = tokens.size();
  hint = std::min(hint, size);
  std::size_t lo = 0;
  std::size_t hi = size;
  if (hint < size && tokens[hint].range.start < pos) {
    lo = hint + 1;  // every token before `lo` starts before `pos`
    std::size_t step = 1;
    while (lo + step - 1 < size && tokens[lo + step - 1].range.start < pos) {
      lo += step;
      step *= 2;
    }
    hi = std::min(lo + step - 1, size);
  } else {
    hi = hint;  // `hi` is the list's end or starts at or after `pos`
    std::size_t step = 1;
    while (step <= hi && tokens[hi - step].range.start >= pos) {
      hi -= step;
      step *= 2;
    }
    lo = step > hi ? 0 : hi - step + 1;
  }
  return static_cast<std::size_t>(std::lower_bound(tokens.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   tokens.begin() + static_cast<std::ptrdiff_t>(hi), pos,
                                                   starts_before) -
                                  tokens.begin());
}

// Whether a node whose bytes end at `byte` ends before the token `end`, as
// span_of finds its end.
bool ends_before(std::span<const lexer::Token> tokens, std::size_t end, std::size_t byte) {
  const lexer::Token& last = tokens[end - 1];
  if (last.range.end != byte || last.range.start == last.range.end) return false;
  return end == tokens.size() || tokens[end].range.start != tokens[end].range.end || tokens[end].range.start != byte ||
         tokens[end].kind.is_eof();
}

// The tokens [first, end) a node read from `tokens` spans, found from its
// byte range near `hint`: every part of it is a token it took or a zero-width
// one made at the end of the token before. False where a zero-width token of
// the list at either edge leaves it open; the end of input is no such token,
// as only the script itself takes it.
bool span_of(std::span<const lexer::Token> tokens, std::size_t hint, ByteRange r, std::size_t& first,
             std::size_t& end) {
  first = lower_bound_near(tokens, r.start, hint);
  if (first >= tokens.size() || tokens[first].range.start != r.start || tokens[first].range.end == r.start) {
    return false;
  }
  end = std::max(lower_bound_near(tokens, r.end, first + 1), first + 1);
  return ends_before(tokens, end, r.end);
}

// The opening and closing tokens of a record or grouping.
const TokenRef& paren_of(const Expression::Grouping& g) { return g.open_paren; }
const TokenRef& paren_of(const Expression::Record& r) { return r.open; }
const TokenRef& close_of(const Expression::Grouping& g) { return g.close_paren; }
const TokenRef& close_of(const Expression::Record& r) { return r.close; }

// Whether a record or grouping a call reads alike, which ends before
// tokens[end], ends where an argument list from its `(` would. Without its
// `)`, it ended at a token that begins no member it reads; an argument list
// reads any token but a stop into an Unknown stretch (a colon, say), and a
// member named there may fail the record where the call reads an argument.
bool ends_as_arguments(std::span<const lexer::Token> tokens, const TokenRef& close, std::size_t end) {
  if (close.is_borrowed() || end >= tokens.size()) return true;
  const bool named = end + 1 < tokens.size() && helper::is_colon(tokens[end + 1]);
  return expressions::is_expression_stop(tokens[end]) && !named;
}

constexpr std::size_t kKeptSpan = 16;

// The tokens [first, end) of a node of `r` read from the context's list, when
// it spans kKeptSpan of them or more: a shorter node costs less to read again
// than to keep, and fewer bytes than that many tokens need no search.
bool kept_span(const ParserContext& ctx, ByteRange r, std::size_t& first, std::size_t& end) {
  return r.end - r.start >= kKeptSpan && span_of(ctx.tokens, ctx.index, r, first, end) && end - first >= kKeptSpan;
}

// An argument list is kept from fewer tokens: taking it back is one lookup,
// and reading it again rebuilds the recovery tokens of each broken member.
constexpr std::size_t kKeptArguments = 4;

std::size_t kept_hash(const lexer::Token* list, std::size_t at) {
  std::uint64_t x = (reinterpret_cast<std::uintptr_t>(list) + at * 0x100000001b3ULL) * 0x9e3779b97f4a7c15ULL;
  return static_cast<std::size_t>(x ^ (x >> 29));
}

// The parts of a node that holds primaries without being one (operators,
// prefixes, suffix chains other than calls, what an Unknown stretch
// recovered), each moved to the end of `out`; false, and nothing moved, for
// any other.
template <typename T>
bool take_operands(T& n, std::vector<std::unique_ptr<Expression>>& out) {
  if constexpr (std::is_same_v<T, Expression::Infix>) {
    out.push_back(std::move(n.left));
    out.push_back(std::move(n.right));
  } else if constexpr (std::is_same_v<T, Expression::Prefix>) {
    out.push_back(std::move(n.operand));
  } else if constexpr (std::is_same_v<T, Expression::Is> || std::is_same_v<T, Expression::NonNil>) {
    out.push_back(std::move(n.expression));
  } else if constexpr (std::is_same_v<T, Expression::Cond>) {
    out.push_back(std::move(n.condition));
    out.push_back(std::move(n.then_expression));
    out.push_back(std::move(n.otherwise->else_expression));
  } else if constexpr (std::is_same_v<T, Expression::Access>) {
    out.push_back(std::move(n.object));
  } else if constexpr (std::is_same_v<T, Expression::Index>) {
    out.push_back(std::move(n.object));
    out.push_back(std::move(n.index));
  } else if constexpr (std::is_same_v<T, Expression::Slice>) {
    out.push_back(std::move(n.object));
    out.push_back(std::move(n.bounds->start));
    out.push_back(std::move(n.bounds->end));
  } else if constexpr (std::is_same_v<T, Expression::TaggedString>) {
    out.push_back(std::move(n.tag));
  } else if constexpr (std::is_same_v<T, Expression::Extension>) {
    out.push_back(std::move(n.receiver));
    out.push_back(n.call->callee.node.take_expression());
    for (ArgumentItem& item : n.call->arguments) {
      visit_node([&](auto& argument) { out.push_back(std::move(argument.value)); }, item.element.node);
    }
  } else if constexpr (std::is_same_v<T, Expression::Unknown>) {
    // A stretch is no primary; what a wrapper recovered was read as one
    // (a record as an extension's caller).
    out.push_back(std::move(n.recovered));
  } else {
    return false;
  }
  return true;
}

}  // namespace

[[gnu::always_inline]] inline Scope::Kept* Scope::kept_slot(const lexer::Token* list, std::size_t at) {
  if (kept_.empty()) return nullptr;
  const std::size_t mask = kept_.size() - 1;
  for (std::size_t i = kept_hash(list, at) & mask;; i = (i + 1) & mask) {
    Kept& k = kept_[i];
    if (k.list == nullptr) return nullptr;
    if (k.list == list && k.at == at) return &k;
  }
}

Scope::Kept* Scope::reader_slot(const ParserContext& ctx) {
  Kept* k = kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->run == nullptr) return k;
  open_kept_run_at(ctx);
  return kept_slot(ctx.tokens.data(), ctx.index);  // keeping may have grown the table
}

Scope::Kept& Scope::new_kept_slot(const lexer::Token* list, std::size_t at) {
  if (Kept* k = kept_slot(list, at)) return *k;
  if (2 * (kept_slots_used_ + 1) > kept_.size()) {
    std::vector<Kept> old = std::move(kept_);
    kept_.assign(old.empty() ? 64 : 2 * old.size(), Kept{});
    kept_slots_used_ = 0;
    for (const Kept& k : old) {
      if (k.list == nullptr) continue;
      const std::size_t mask = kept_.size() - 1;
      std::size_t i = kept_hash(k.list, k.at) & mask;
      while (kept_[i].list != nullptr) i = (i + 1) & mask;
      kept_[i] = k;
      ++kept_slots_used_;
    }
  }
  const std::size_t mask = kept_.size() - 1;
  std::size_t i = kept_hash(list, at) & mask;
  while (kept_[i].list != nullptr) i = (i + 1) & mask;
  kept_[i] = Kept{list, at};
  ++kept_slots_used_;
  return kept_[i];
}

void Scope::put_kept(const lexer::Token* list, std::size_t at, std::size_t end, std::unique_ptr<Expression> node,
                     bool arguments) {
  Kept& k = new_kept_slot(list, at);
  Expression*& held = arguments ? k.arguments : k.node;
  if (held != nullptr) return;  // the same reading, done twice: one is enough
  (arguments ? k.arguments_end : k.end) = end;
  held = node.release();
  counted(k);
}

void Scope::counted(const Kept& k) {
  ++kept_live_;
  if (k.list == tokens_) {
    kept_last_ = std::max(kept_last_, k.at);
  } else {
    ++kept_nested_;
  }
}

void Scope::uncounted(const Kept& k) {
  --kept_live_;
  if (k.list != tokens_) --kept_nested_;
}

std::unique_ptr<Expression> Scope::take(Kept& k, bool arguments) {
  std::unique_ptr<Expression> node(std::exchange(arguments ? k.arguments : k.node, nullptr));
  uncounted(k);
  return node;
}

std::unique_ptr<Expression> Scope::take_kept_at(ParserContext& ctx, bool statement) {
  const Place p = place(ctx);
  constexpr int kKeptBit = static_cast<int>(Rule::Kept);
  if (p.table == nullptr || !p.table->failed(p.at, kKeptBit)) return nullptr;
  Kept* k = reader_slot(ctx);
  if (k == nullptr || k->node == nullptr || (statement && !k->node->is_block_like())) return nullptr;
  std::unique_ptr<Expression> node = take(*k, false);
  ctx.index = k->end;
  return node;
}

std::unique_ptr<Statement> Scope::take_kept_statement_at(ParserContext& ctx) {
  const Place p = place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return nullptr;
  Kept* k = reader_slot(ctx);
  if (k == nullptr || k->statement == nullptr) return nullptr;
  std::unique_ptr<Statement> statement(std::exchange(k->statement, nullptr));
  uncounted(*k);
  ctx.index = k->statement_end;
  return statement;
}

void Scope::put_run(const ParserContext& ctx, std::size_t at, std::span<Statement> statements,
                    std::unique_ptr<Expression> value, std::size_t next, std::size_t stop, bool linked) {
  const Place p = place(ctx);
  if (p.table == nullptr) return;
  // Kept past the `;`s it starts with: the statement around a match may take
  // the first as its end, and a loop reads on past them either way.
  std::size_t skip = 0;
  while (skip < statements.size() && statements[skip].is<Statement::Empty>() && at + skip < ctx.tokens.size() &&
         ctx.tokens[at + skip] == lexer::Operator::Semicolon) {
    ++skip;
  }
  at += skip;
  if (linked && at == next) return;
  Kept& k = new_kept_slot(ctx.tokens.data(), at);
  if (k.run != nullptr) return;  // the same reading, done twice: one is enough
  auto run = std::make_unique<Run>();
  run->statements.reserve(statements.size() - skip);
  for (Statement& statement : statements.subspan(skip)) run->statements.push_back(std::move(statement));
  run->value = std::move(value);
  run->next = next;
  run->stop = stop;
  run->linked = linked;
  p.table->remember(p.at - ctx.index + at, static_cast<int>(Rule::Kept));
  k.run = run.release();
  counted(k);
  ++runs_live_;
}

void Scope::keep_kept_block_as_run_at(const ParserContext& ctx) {
  const Place p = place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return;
  Kept* k = kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->node == nullptr || !k->node->is<Expression::Block>()) return;
  // The loop stopped at the `}`, or where a missing one was put.
  const ByteRange close = k->node->get_if<Expression::Block>()->close_brace.get().range;
  const std::size_t stop = close.end > close.start ? k->end - 1 : k->end;
  std::unique_ptr<Expression> kept = take(*k, false);
  auto& block = *kept->get_if<Expression::Block>();
  put_run(ctx, ctx.index + 1, std::span(block.statements.begin(), block.statements.end()), std::move(block.value),
          stop, stop, false);
}

const Run* Scope::kept_run_at(const ParserContext& ctx) {
  if (held_body_ != nullptr) run_held_body(ctx);
  const Place p = place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return nullptr;
  const Kept* k = kept_slot(ctx.tokens.data(), ctx.index);
  return k != nullptr ? k->run : nullptr;
}

void Scope::open_kept_run_at(const ParserContext& ctx) {
  const Place p = place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return;
  Kept* k = kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->run == nullptr) return;
  // Taken before anything is kept, which may grow the table.
  std::unique_ptr<Run> run(std::exchange(k->run, nullptr));
  uncounted(*k);
  --runs_live_;
  for (Statement& statement : run->statements) keep_statement(ctx, statement);
  keep(ctx, std::move(run->value));
}

std::unique_ptr<Run> take_kept_run(ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->runs_live_ == 0) return nullptr;
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return nullptr;
  Scope::Kept* k = s->kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->run == nullptr) return nullptr;
  std::unique_ptr<Run> run(std::exchange(k->run, nullptr));
  s->uncounted(*k);
  --s->runs_live_;
  ctx.index = run->next;
  return run;
}

bool run_dooms_block(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  const Run* run = kept_run(ctx);
  if (run == nullptr || s->level_bit_ < 0) return false;
  const Scope::Place p = Scope::place(ctx);
  if (p.table != s->level_table_) return false;
  std::size_t end = run->stop;
  if (end < ctx.tokens.size() && ctx.tokens[end] == lexer::Operator::CloseBrace) ++end;
  const std::size_t at = p.at - ctx.index + end;
  if (!p.table->failed(at, s->level_bit_)) return false;
  // What chain_fails does after the block.
  s->chain_marks_.push_back(static_cast<std::uint32_t>(at));
  s->doomed_ = true;
  return true;
}

// The first token from the context's position that is no name or literal
// and no prefix or binary operator, but for `?` and `is`, which read more
// than an operand.
std::size_t past_flat_operands(const ParserContext& ctx) {
  using Tag = lexer::TokenKind::Tag;
  std::size_t at = ctx.index;
  // Operands and operators in turn: an operand after an operand ends the
  // expression (a string there is a tag), so a scan from each entry of a
  // list reads only its own.
  bool operand = true;
  for (; at < ctx.tokens.size(); ++at) {
    const lexer::Token& t = ctx.tokens[at];
    const Tag tag = t.kind.tag();
    if (tag == Tag::Identifier || tag == Tag::Ordinal || tag == Tag::Number || tag == Tag::String) {
      if (!operand && tag != Tag::String) break;
      operand = false;
      continue;
    }
    if (t == lexer::Operator::Question || t == lexer::Keyword::Is) break;
    const basic_expressions::PrecedenceResult p = basic_expressions::precedence_of(t.kind);
    if (!(operand ? p.can_be_prefix : p.value > 0)) break;
    operand = true;
  }
  return at;
}

void keep_linked_run(const ParserContext& ctx, std::size_t first, std::span<Statement> statements) {
  const Run* next = kept_run(ctx);
  if (next == nullptr) return;
  Scope* s = ctx.state().memo_scope();
  const std::size_t stop = next->stop;
  // Each statement at its own start, linked to the next.
  std::size_t at = first;
  std::size_t from = 0;
  for (std::size_t i = 1; i < statements.size(); ++i) {
    std::size_t start = 0;
    std::size_t end = 0;
    if (!span_of(ctx.tokens, at, statements[i].cached_range(), start, end) || start <= at || start >= ctx.index) {
      continue;
    }
    s->put_run(ctx, at, statements.subspan(from, i - from), nullptr, start, stop, true);
    at = start;
    from = i;
  }
  s->put_run(ctx, at, statements.subspan(from), nullptr, ctx.index, stop, true);
}

void Scope::keep_statement(const ParserContext& ctx, Statement& statement) {
  if (statement.is<Statement::Function>()) {
    const Place p = place(ctx);
    std::size_t first = 0;
    std::size_t end = 0;
    if (p.table == nullptr || !kept_span(ctx, statement.cached_range(), first, end)) return;
    Kept& k = new_kept_slot(ctx.tokens.data(), first);
    if (k.statement != nullptr) return;  // the same reading, done twice: one is enough
    p.table->remember(p.at - ctx.index + first, static_cast<int>(Rule::Kept));
    k.statement_end = end;
    k.statement = std::make_unique<Statement>(std::move(statement)).release();
    counted(k);
    return;
  }
  std::visit(
      [&](auto& n) {
        if constexpr (requires { n.assignee; }) keep(ctx, std::move(n.assignee));
        if constexpr (requires { n.expression; }) keep(ctx, std::move(n.expression));
        if constexpr (requires { n.value; }) keep(ctx, std::move(n.value));
      },
      statement.node);
}

void Scope::open_kept_members_at(const ParserContext& ctx) {
  const Place p = place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return;
  Kept* k = reader_slot(ctx);
  if (k == nullptr || k->node == nullptr) return;
  if (k->node->is<Expression::If>()) {
    // A guard reads the condition, and the case body the then-block.
    std::unique_ptr<Expression> kept = take(*k, false);
    auto& branch = *kept->get_if<Expression::If>();
    keep(ctx, std::move(branch.condition));
    keep(ctx, std::move(branch.then_block));
    if (branch.else_block != nullptr) keep(ctx, std::move(branch.else_block->body));
    return;
  }
  // The expressions of a block's statements and its value.
  const auto keep_contents = [&](Expression::Block& block) {
    for (Statement& statement : block.statements) keep_statement(ctx, statement);
    keep(ctx, std::move(block.value));
  };
  if (k->node->is<Expression::Block>()) {
    // A match's `{`: its cases read the statements' expressions.
    std::unique_ptr<Expression> kept = take(*k, false);
    keep_contents(*kept->get_if<Expression::Block>());
    return;
  }
  if (k->node->is<Expression::Function>()) {
    // A `fn` statement with a name reads it where the expression read its
    // body: the body's contents are read on their own.
    const std::size_t end = k->end;
    std::unique_ptr<Expression> kept = take(*k, false);
    std::unique_ptr<Expression>& body = kept->get_if<Expression::Function>()->body;
    if (body->is<Expression::Block>()) {
      hold_body(ctx, std::move(body), end);
    } else {
      keep(ctx, std::move(body));
    }
    return;
  }
  const auto* call = k->node->get_if<Expression::Call>();
  const bool list = k->node->is<Expression::Array>() || k->node->is<Expression::Grouping>() ||
                    k->node->is<Expression::Record>() || (call != nullptr && call->callee.node.as_type() != nullptr);
  if (list) keep_members(ctx, take(*k, false), 0);
}

namespace {

bool is_list(const Expression* node) {
  return node != nullptr &&
         (node->is<Expression::Grouping>() || node->is<Expression::Record>() || node->is<Expression::Array>());
}

}  // namespace

std::array<std::unique_ptr<Expression>, 2> Scope::take_lists(Kept& k) {
  // Both are taken before any member is kept, which may grow the table.
  std::array<std::unique_ptr<Expression>, 2> lists;
  if (k.arguments != nullptr) lists[0] = take(k, true);
  if (is_list(k.node)) lists[1] = take(k, false);
  return lists;
}

bool Scope::open_kept_at(ParserContext& ctx) {
  Kept* outer = reader_slot(ctx);
  if (outer == nullptr || (outer->arguments == nullptr && !is_list(outer->node))) return false;
  if (ctx.tokens.data() == tokens_ && (pattern_list_ == nullptr || pattern_list_ == tokens_)) {
    const bool settles = pattern_list_ == nullptr;
    pattern_list_ = tokens_;
    opened_at_.push_back(ctx.index);
    return settles;
  }
  std::array<std::unique_ptr<Expression>, 2> lists = take_lists(*outer);
  // A list met while another's openings wait (no pattern reads a string's
  // list, nor a string's pattern the script's) keeps the members at once.
  const bool settles = pattern_list_ == nullptr;
  if (settles) pattern_list_ = ctx.tokens.data();
  for (std::unique_ptr<Expression>& bracket : lists) {
    if (bracket == nullptr) continue;
    if (pattern_list_ == ctx.tokens.data()) {
      opened_.push_back(std::move(bracket));
    } else {
      keep_members(ctx, std::move(bracket), 0);
    }
  }
  return settles;
}

void Scope::keep_members(const ParserContext& ctx, std::unique_ptr<Expression> bracket, std::size_t end) {
  std::vector<std::unique_ptr<Expression>> lists;  // the members the pattern went into, still to take apart
  std::vector<std::unique_ptr<Expression>> chains;  // operators and suffix chains it went into
  // A node the pattern went into, unless kept whole: a bracket or a call's
  // list it opened, or an operator or suffix chain holding one.
  const auto went_into = [&](std::unique_ptr<Expression>& m) {
    if (m->is<Expression::Grouping>() || m->is<Expression::Record>() || m->is<Expression::Array>()) {
      lists.push_back(std::move(m));
      return true;
    }
    if (auto* call = m->get_if<Expression::Call>(); call != nullptr && call->callee.node.as_type() == nullptr) {
      keep(ctx, call->callee.node.take_expression());
      lists.push_back(std::move(m));
      return true;
    }
    return std::visit([&](auto& n) { return take_operands(n, chains); }, m->node);
  };
  const auto member = [&](std::unique_ptr<Expression> m) {
    if (m == nullptr) return;
    const ByteRange r = m->cached_range();
    if (r.end <= end) return;  // consumed by the pattern
    if (r.start < end && went_into(m)) return;
    keep(ctx, std::move(m));
  };
  // A part of a chain is kept as `keep` keeps it, but one the pattern went into.
  const auto settle_chains = [&] {
    while (!chains.empty()) {
      std::unique_ptr<Expression> part = std::move(chains.back());
      chains.pop_back();
      if (part == nullptr) continue;
      const ByteRange r = part->cached_range();
      if (r.start < end && r.end > end && went_into(part)) continue;
      keep(ctx, std::move(part));
    }
  };
  for (std::unique_ptr<Expression> list = std::move(bracket); list != nullptr;) {
    if (auto* call = list->get_if<Expression::Call>()) {
      for (ArgumentItem& item : call->arguments) {
        visit_node([&](auto& argument) { member(std::move(argument.value)); }, item.element.node);
      }
    } else if (auto* g = list->get_if<Expression::Grouping>()) {
      member(std::move(g->expression));
    } else if (auto* r = list->get_if<Expression::Record>()) {
      for (RecordItem& item : r->elements) {
        std::visit([&](auto& m) { member(std::move(m.value)); }, item.element.node);
      }
    } else {
      for (ArrayLiteralItem& item : list->get_if<Expression::Array>()->items) {
        if (auto* spread = item.element.as_spread()) {
          member(std::move(spread->value));
        } else {
          std::unique_ptr<Iterable> element = std::move(item.element.as_element()->value);
          if (element == nullptr) continue;
          if (auto* value = std::get_if<Iterable::Value>(&element->node)) {
            if (value->value.cached_range().end > end) member(std::make_unique<Expression>(std::move(value->value)));
          } else {
            Range& range = std::get<Iterable::Range>(element->node).range;
            member(std::move(range.start));
            member(std::move(range.end));
          }
        }
      }
    }
    settle_chains();
    list = nullptr;
    if (!lists.empty()) {
      list = std::move(lists.back());
      lists.pop_back();
    }
  }
}

void settle_opened(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  const std::size_t end = ctx.index < ctx.tokens.size() ? ctx.tokens[ctx.index].range.start
                                                         : ctx.previous_token_end();
  // Keeping opens nothing: the entries stay where they are until all are settled.
  for (std::unique_ptr<Expression>& bracket : s->opened_) s->keep_members(ctx, std::move(bracket), end);
  s->opened_.clear();
  for (const std::size_t at : s->opened_at_) {
    s->deferred_.push_back({at, end});
    std::push_heap(s->deferred_.begin(), s->deferred_.end(), Scope::Deferred::later);
  }
  s->opened_at_.clear();
  s->pattern_list_ = nullptr;
}

bool kept_call_fails(ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr || s->level_bit_ < 0) return false;
  const Scope::Place p = Scope::place(ctx);
  constexpr int kKeptBit = static_cast<int>(Rule::Kept);
  if (p.table != s->level_table_ || !p.table->failed(p.at, kKeptBit)) return false;
  const Scope::Kept* k = s->kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->arguments == nullptr) return false;
  std::size_t end = p.at - ctx.index + k->arguments_end;
  std::size_t past = k->arguments_end;
  if (!p.table->failed(end, s->level_bit_)) {
    // One list further: when another kept list follows at once and the level
    // is known to fail where that one ends, the chain takes both and fails
    // there, so neither call is built. One step only, so that a long chain
    // of lists is still looked at once per `(`.
    if (past >= ctx.tokens.size() || !(ctx.tokens[past] == Operator::OpenParen) ||
        !p.table->failed(end, kKeptBit)) {
      return false;
    }
    const Scope::Kept* after = s->kept_slot(ctx.tokens.data(), past);
    if (after == nullptr || after->arguments == nullptr) return false;
    const std::size_t last = p.at - ctx.index + after->arguments_end;
    if (!p.table->failed(last, s->level_bit_)) return false;
    // What chain_fails does after the first list.
    s->chain_marks_.push_back(static_cast<std::uint32_t>(end));
    end = last;
    past = after->arguments_end;
  }
  // What chain_fails does there.
  s->chain_marks_.push_back(static_cast<std::uint32_t>(end));
  s->doomed_ = true;
  ctx.index = past;
  return true;
}

namespace {

// A token that ends an expression and begins no operand (`=`, `;`, a
// compound assignment, a closer): no element or member begins at it, so a
// list ends before it.
bool begins_no_entry(const lexer::Token& t) {
  const auto* o = t.kind.get_if<lexer::TokenKind::Operator>();
  return o != nullptr && lexer::stops_expression(o->op) && !lexer::starts_operand(o->op);
}

// Whether an expression whose suffix chain reaches tokens[at] ends there:
// no suffix or operator follows, or a bracket suffix that failed there
// (`offset` places the list in `table`).
bool expression_ends_at(std::span<const lexer::Token> tokens, const detail::Table& table, std::size_t offset,
                        std::size_t at) {
  if (at >= tokens.size() || basic_expressions::precedence_of(tokens[at].kind).value != 0) return false;
  if (!basic_expressions::starts_suffix(tokens[at])) return true;
  return tokens[at] == lexer::Operator::OpenBracket && table.failed(offset + at, static_cast<int>(Rule::BracketSuffix));
}

// Where a then-branch ends one of whose functions or calls read in its own
// level ended at tokens[end]: there when nothing follows, else where a
// branch whose function or call ended there ended (`ends`, by table
// position), if one did.
std::optional<std::size_t> branch_end_after(std::span<const lexer::Token> tokens, const detail::Table& table,
                                            std::size_t offset, const detail::Stops& ends,
                                            std::size_t end) {
  if (end >= tokens.size() || expression_ends_at(tokens, table, offset, end)) return end;
  std::optional<std::size_t> branch_end = ends.find(offset + end);
  if (branch_end) *branch_end -= offset;
  return branch_end;
}

// Whether tokens[from, to) are all prefix operators. Looked at from the
// end: an operand after another meets that one's last token at once, so
// the operands of an entry are not each checked against the prefix
// operators that lead it.
bool only_prefixes(std::span<const lexer::Token> tokens, std::size_t from, std::size_t to) {
  for (std::size_t i = to; i > from; --i) {
    if (!basic_expressions::precedence_of(tokens[i - 1].kind).can_be_prefix) return false;
  }
  return true;
}

// Whether a conditional whose then-branch ends at tokens[at] is left no
// otherwise-branch (read with minimum `otherwise`): past a colon, or where
// one is inserted, no operand begins, or its reading failed there before.
bool leaves_no_otherwise(std::span<const lexer::Token> tokens, const detail::Table& table, std::size_t offset,
                         std::size_t at, std::uint8_t otherwise) {
  if (at < tokens.size() && tokens[at] == lexer::Operator::Colon) ++at;
  if (at >= tokens.size() || !basic_expressions::can_start_operand(tokens[at])) return true;
  const int bit = operator_loop(otherwise, false).bit();
  return bit >= 0 && table.failed(offset + at, bit);
}

}  // namespace

bool Scope::record_end_fails(const ParserContext& ctx, std::size_t index, std::size_t end) const {
  auto fails = [&](const detail::OpenRecord& record, std::size_t at) {
    return record.table->failed(at, record.bit) || record_ends_branch(ctx, record, at) ||
           record_closes_index(ctx, record, at).has_value() || record_runs_out_index(ctx, record, at) ||
           (record.entry != nullptr && record.entry->call_fails_after_entry(ctx.tokens, at));
  };
  if (fails(records_[index], end)) return true;
  const std::optional<std::size_t> around = around_end(ctx, index, end);
  return around && fails(records_[index - 1], *around);
}

std::optional<std::size_t> Scope::around_end(const ParserContext& ctx, std::size_t index, std::size_t end) const {
  if (index == 0) return std::nullopt;
  const detail::OpenRecord& record = records_[index];
  const detail::OpenRecord& around = records_[index - 1];
  const int member_bit = static_cast<int>(around.array ? Rule::ChainFailsRange : Rule::ChainFailsWhole);
  if (around.table != record.table || record.levels != around.levels + 1 || record.bit != member_bit) {
    return std::nullopt;
  }
  // A value that reads on to the end of a string's list is no entry.
  const std::size_t offset = place(ctx).at - ctx.index;
  const std::size_t next = end - offset;
  if (next >= ctx.tokens.size()) return std::nullopt;
  if (!expression_ends_at(ctx.tokens, *record.table, offset, next)) {
    // It reads on from there as a member's value that reached the same
    // chain position did.
    return member_ends_[around.array ? 1 : 0][around.table == &bits_ ? 1 : 0].find(end);
  }
  const lexer::Token& after = ctx.tokens[next];
  if (after == (around.array ? Operator::CloseBracket : Operator::CloseParen)) return end + 1;
  if (helper::is_list_closer(after) || begins_no_entry(after)) return end;
  // An entry known to read on to the end of a string's list fails unread.
  if (record.table == &nested_bits_ &&
      (run_out_.run_out.test(end) || run_out_.values[around.array ? 1 : 0].test(end))) {
    return end;
  }
  return std::nullopt;
}

bool Scope::record_ends_branch(const ParserContext& ctx, const detail::OpenRecord& record, std::size_t end) const {
  const ThenBranch* then = record.branch;
  if (then == nullptr) return false;
  const std::size_t offset = place(ctx).at - ctx.index;
  const std::optional<std::size_t> branch_end =
      branch_end_after(ctx.tokens, *record.table, offset,
                       run_out_.branch_ends[record.table == &nested_bits_ ? 0 : 1], end - offset);
  return branch_end && leaves_no_otherwise(ctx.tokens, *record.table, offset, *branch_end, then->otherwise_);
}

bool Scope::record_runs_out_index(const ParserContext& ctx, const detail::OpenRecord& record, std::size_t end) const {
  const ThenBranch* then = record.branch;
  if (then == nullptr || record.table != &nested_bits_ || then->bit_ != static_cast<int>(Rule::ChainFailsBracket)) {
    return false;
  }
  const std::size_t offset = place(ctx).at - ctx.index;
  std::optional<std::size_t> at =
      branch_end_after(ctx.tokens, *record.table, offset, run_out_.branch_ends[0], end - offset);
  if (!at) return false;
  if (*at < ctx.tokens.size() && ctx.tokens[*at] == Operator::Colon) ++*at;
  return run_out_.otherwise_out.test(offset + *at);
}

void Scope::note_otherwise_runs_out(const ParserContext& ctx, std::size_t start) {
  const Place p = place(ctx);
  if (p.table == &nested_bits_) run_out_.otherwise_out.set(p.at - (ctx.index - start));
}

std::optional<std::size_t> Scope::record_closes_index(const ParserContext& ctx, const detail::OpenRecord& record,
                                                       std::size_t end) const {
  const Level* index = record.index;
  if (index == nullptr) return std::nullopt;
  const std::size_t offset = place(ctx).at - ctx.index;
  std::size_t next = end - offset;
  // Strings after it are suffixes that read nothing more.
  while (next < ctx.tokens.size() && ctx.tokens[next].kind.is_string()) ++next;
  if (next >= ctx.tokens.size() || !(ctx.tokens[next] == Operator::CloseBracket)) return std::nullopt;
  const int outer = index->outer_bit();
  if (outer < 0 || index->outer_table() != record.table || !record.table->failed(offset + next + 1, outer)) {
    return std::nullopt;
  }
  return offset + next;
}

ListStops::ListStops(const ParserContext& ctx, std::size_t call) {
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr) return;
  scope_ = ctx.state().memo_scope();
  if (scope_->lists_ == nullptr) scope_->lists_ = std::make_unique<Scope::ListMemo>();
  table_ = p.table;
  offset_ = p.at - ctx.index;
  base_ = scope_->lists_->starts.size();
  call_ = offset_ + call;
  call_table_ = scope_->level_table_;
  call_bit_ = scope_->level_bit_;
  levels_ = scope_->levels_open_;
  branch_ = scope_->then_open_;
  outer_ = scope_->lists_open_;
  scope_->lists_open_ = this;
  // Below the table's size, which fits 32 bits: one entry per call at most.
  earlier_base_ = static_cast<std::uint32_t>(scope_->lists_->earlier_ends.size());
  earlier_noted_ = earlier_base_;
}

ListStops::~ListStops() {
  if (scope_ == nullptr) return;
  // A list around that settled may have taken this one's starts already.
  std::vector<std::uint32_t>& starts = scope_->lists_->starts;
  if (starts.size() > base_) starts.resize(base_);
  scope_->lists_->earlier_ends.resize(earlier_base_);
  scope_->lists_open_ = outer_;
}

std::optional<std::size_t> ListStops::stop_at(std::size_t at) const {
  const std::vector<std::uint32_t>& stops = scope_->lists_->stops[table_ == &scope_->bits_ ? 0 : 1];
  if (at >= stops.size() || stops[at] == 0) return std::nullopt;
  return stops[at] - 1;
}

void ListStops::settle(std::size_t stop) {
  std::vector<std::uint32_t>& starts = scope_->lists_->starts;
  std::vector<std::uint32_t>& stops = scope_->lists_->stops[table_ == &scope_->bits_ ? 0 : 1];
  for (std::size_t i = base_; i < starts.size(); ++i) {
    // Positions and stops lie below the table's size, which fits 32 bits.
    if (starts[i] >= stops.size()) stops.resize(std::max<std::size_t>(table_->size(), starts[i] + 1));
    if (stops[starts[i]] == 0) stops[starts[i]] = static_cast<std::uint32_t>(stop + 1);
  }
  starts.resize(base_);
  known_ = true;
}

bool ListStops::dooms(const ParserContext& ctx) {
  if (scope_ == nullptr) return false;
  Scope* s = scope_;
  if (doomed_end_ != kNone) {
    // The level is the call's again.
    s->abandoning_ = false;
    settle(inner_stop_);
    s->chain_marks_.push_back(static_cast<std::uint32_t>(doomed_end_));
    s->doomed_ = true;
    return true;
  }
  if (given_up_) return true;
  if (known_) return false;
  const std::optional<std::size_t> known = stop_at(offset_ + ctx.index);
  if (!known) {
    s->lists_->starts.push_back(static_cast<std::uint32_t>(offset_ + ctx.index));
    return false;
  }
  // Known from here on: the entries before share the stop, and nothing
  // more is looked up.
  const std::size_t stop = *known;
  settle(stop);
  const std::size_t index = stop - offset_;
  const std::size_t end = index < ctx.tokens.size() && ctx.tokens[index] == Operator::CloseParen ? stop + 1 : stop;
  if (s->level_fails_after_call(ctx, table_, offset_, end - offset_)) return true;
  return dooms_outer(ctx, end) || dooms_then(ctx, end) ||
         (table_ == &s->nested_bits_ && call_ != kNone &&
          s->value_runs_out_after(ctx, offset_, levels_, call_, end - offset_));
}

bool ListStops::dooms_past_stretch(const ParserContext& ctx) {
  if (scope_ == nullptr) return false;
  ParserContext next = ctx;
  if (doomed_end_ == kNone && !given_up_) {
    if (known_) return false;
    const std::size_t stop = next_stop(ctx, StopSet::Expression);
    if (stop == ctx.index) return false;
    // The next entry begins past the stretch and its comma.
    next.index = stop < ctx.tokens.size() && ctx.tokens[stop] == Operator::Comma ? stop + 1 : stop;
    if (!stop_at(offset_ + next.index)) return false;
  }
  return dooms(next);
}

bool ListStops::dooms_outer(const ParserContext& ctx, std::size_t end) {
  const std::span<const lexer::Token> tokens = ctx.tokens;
  const std::vector<std::uint32_t>& starts = scope_->lists_->starts;
  // Each list around whose entry the call inside leads reads on from where
  // that call ends: out to one whose call, or the conditional whose
  // then-branch reads it, fails where it stops (`type type a::b [… ` at the
  // end: the innermost list knows its stop, the `type` lists around it do
  // not). Each list is passed once, so that the lists inside one do not
  // each look out through all those around it.
  for (ListStops* inner = this;;) {
    ListStops* outer = inner->outer_;
    // The inner call is read in the own level of the entry the list around
    // is reading (its last start), behind prefix operators or operands and
    // operators: what follows the call there is read as after any call of
    // that level, so the entry ends where an operand ending with the call
    // would. The lists of a string's parts share a table: the list around
    // reads the same tokens.
    if (inner->call_ == kNone || outer == nullptr || outer->known_ || outer->table_ != table_ ||
        outer->offset_ != offset_ || inner->base_ == outer->base_ || starts[inner->base_ - 1] > inner->call_ ||
        !(only_prefixes(tokens, starts[inner->base_ - 1] - offset_, inner->call_ - offset_) ||
          outer->holds_entry(table_, inner->levels_))) {
      return false;
    }
    // The entry ends with the call, or where one whose call ended there
    // did, and the list around reads on from there, past a comma.
    std::size_t next = end - offset_;
    if (expression_ends_at(tokens, *table_, offset_, next)) {
      if (tokens[next] == Operator::Comma) ++next;
    } else {
      const std::optional<std::size_t> after =
          scope_->run_out_.entry_ends[table_ == &scope_->nested_bits_ ? 0 : 1].find(end);
      if (!after) return false;
      next = *after - offset_;
    }
    // The calls before this one in the entry's level end it there too: the
    // entry may be given up unread.
    outer->note_entry_end(offset_ + next, inner);
    std::size_t stop = offset_ + next;
    if (next >= tokens.size() || !helper::is_list_closer(tokens[next])) {
      const std::optional<std::size_t> known = stop_at(offset_ + next);
      if (!known) return false;
      stop = *known;
    }
    const std::size_t index = stop - offset_;
    const std::size_t outer_end = index < tokens.size() && tokens[index] == Operator::CloseParen ? stop + 1 : stop;
    outer->inner_stop_ = stop;
    const bool call_fails =
        outer->call_bit_ >= 0 && outer->call_table_ == table_ && table_->failed(outer_end, outer->call_bit_);
    if (!call_fails && !outer->dooms_then(ctx, outer_end)) {
      if (std::exchange(outer->passed_, true)) return false;
      inner = outer;
      end = outer_end;
      continue;
    }
    // The lists between fail at their next entries, each noted to stop
    // where it was found to, from the innermost out (each takes the starts
    // of those inside it).
    for (ListStops* between = outer_; between != outer; between = between->outer_) {
      between->settle(between->inner_stop_);
      between->given_up_ = true;
    }
    if (call_fails) {
      outer->doomed_end_ = outer_end;
      scope_->abandon();
    } else {
      // That list fails at its next entry, as for a function ending it.
      outer->settle(stop);
      outer->given_up_ = true;
    }
    return true;
  }
}

bool ListStops::entry_call_runs_out(const ParserContext& ctx, std::size_t levels, std::size_t call, std::size_t end) {
  const std::vector<std::uint32_t>& starts = scope_->lists_->starts;
  // The call leads the entry being read, in its own level.
  if (known_ || call_ == kNone || table_ != &scope_->nested_bits_ || !holds_entry(table_, levels) ||
      starts.size() == base_ || starts.back() != call) {
    return false;
  }
  // Nothing follows the call, and the next entry is a function that runs to
  // the end of the list: it fails, and the list stops before it.
  const std::size_t next = end - offset_;
  if (!expression_ends_at(ctx.tokens, *table_, offset_, next) || !scope_->run_out_.run_out.test(end)) return false;
  if (!scope_->value_runs_out_after(ctx, offset_, levels_, call_, next)) return false;
  scope_->run_out_.given_up_past_entry = true;
  return true;
}

ThenBranch* ListStops::own_branch() const {
  ThenBranch* then = branch_;
  // The call is read in the branch's own level: whatever comes before it
  // there opens nothing that would go on after it.
  if (call_ == kNone || then == nullptr || !then->holds(table_, levels_) || then->start_ > call_) return nullptr;
  return then;
}

bool ListStops::dooms_then(const ParserContext& ctx, std::size_t end) {
  ThenBranch* then = own_branch();
  if (then == nullptr || then->given_up()) return false;
  const std::span<const lexer::Token> tokens = ctx.tokens;
  // The branch ends with the call (at the end of an interpolation's list,
  // nothing follows either), or where one whose call ended there did.
  const std::optional<std::size_t> branch_end = branch_end_after(
      tokens, *table_, offset_, scope_->run_out_.branch_ends[table_ == &scope_->nested_bits_ ? 0 : 1], end - offset_);
  if (!branch_end) return false;
  const std::size_t next = *branch_end;
  // The calls before this one in the branch's level end it there too: the
  // branch may be given up unread.
  then->note_end(offset_ + next);
  ThenBranch* fails = nullptr;
  if (leaves_no_otherwise(tokens, *table_, offset_, next, then->otherwise_)) {
    fails = then;
  } else if (then->otherwise_doomed(offset_, tokens[next] == Operator::Colon ? next + 1 : next)) {
    // The otherwise-branch there dooms the conditional's level.
    fails = then;
    then->given_up_doomed_ = true;
  } else {
    fails = then->failing_around(tokens, offset_, next);
  }
  if (fails == nullptr) {
    // The conditional may be the entry of the list around, read in its own
    // level: that list asks as it would for a function ending the branch,
    // and every level up to it fails, the branch read no further. Asked
    // once this list is settled: settling, the list around would take the
    // starts of this one's entries with its own stop.
    ListStops* around = outer_;
    if (!known_ || around == nullptr || around->offset_ != offset_ ||
        !around->fails_after_branch(ctx, *then, end - offset_)) {
      return false;
    }
    then->inside_given_up_ = true;
    scope_->abandon();
    return true;
  }
  fails->give_up_from(then);
  scope_->abandon();
  return true;
}

ThenBranch::ThenBranch(const ParserContext& ctx, std::uint8_t otherwise) : otherwise_(otherwise) {
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr) return;
  scope_ = ctx.state().memo_scope();
  table_ = p.table;
  start_ = p.at;
  levels_ = scope_->levels_open_;
  outer_ = scope_->then_open_;
  scope_->then_open_ = this;
  in_value_ = scope_->level_watched_ != ValueWatch::None;
  if (scope_->level_table_ == p.table) bit_ = scope_->level_bit_;
  // In an interpolation's list, a branch that reads on to the end leaves no
  // otherwise-branch: its level is watched as a member's value is.
  watched_ = p.table == &scope_->nested_bits_ && scope_->watch_level(ctx, p);
  // Below the table's size, which fits 32 bits: one entry per call at most.
  earlier_base_ = static_cast<std::uint32_t>(scope_->run_out_.earlier_ends.size());
}

ThenBranch::~ThenBranch() {
  if (scope_ == nullptr) return;
  scope_->then_open_ = outer_;
  detail::RunOutMemo& m = scope_->run_out_;
  m.earlier_ends.resize(earlier_base_);
  if (watched_) {
    m.level_watched = 0;
    if (m.level_given_up && !std::exchange(m.given_up_past_branch, false)) {
      given_up_ = true;
      m.level_given_up = false;
    }
  }
  if (given_up_) {
    scope_->abandoning_ = false;
    scope_->doomed_ = given_up_doomed_;
  }
}

bool ThenBranch::otherwise_doomed(std::size_t offset, std::size_t at) const {
  const Scope::DoomedReads* d = scope_->doomed_reads_.get();
  if (d == nullptr || bit_ < 0) return false;
  const Scope::Place p{table_, offset + at};
  return d->found[table_ == &scope_->bits_ ? 1 : 0].test(p.at) &&
         d->remembered.contains(scope_->doomed_read_key(p, operator_loop(otherwise_, false), bit_));
}

ThenBranch* ThenBranch::failing_around(std::span<const lexer::Token> tokens, std::size_t offset, std::size_t next) {
  if (scope_->lists_ == nullptr) return nullptr;
  const std::vector<std::uint32_t>& ends = scope_->lists_->otherwise_ends[table_ == &scope_->bits_ ? 0 : 1];
  // Where the otherwise-branch ends, the conditional does, and the
  // then-branch around it when the conditional is read in its level.
  for (ThenBranch* branch = this;;) {
    if (next < tokens.size() && tokens[next] == Operator::Colon) ++next;
    ThenBranch* outer = branch->outer_;
    const std::size_t at = offset + next;
    if (at >= ends.size() || ends[at] == 0 || outer == nullptr || outer->table_ != table_ ||
        outer->levels_ + 1 != branch->levels_) {
      return nullptr;
    }
    next = ends[at] - 1 - offset;
    if (next < tokens.size() && !expression_ends_at(tokens, *table_, offset, next)) return nullptr;
    if (leaves_no_otherwise(tokens, *table_, offset, next, outer->otherwise_)) return outer;
    branch = outer;
  }
}

void ThenBranch::give_up_from(ThenBranch* inner) {
  for (; inner != this; inner = inner->outer_) inner->inside_given_up_ = true;
  given_up_ = true;
}

void ThenBranch::read(const ParserContext& ctx) const {
  if (scope_ == nullptr) return;
  note_end(Scope::place(ctx).at);
}

void ThenBranch::note_end(std::size_t end) const {
  if (primary_end_ == 0) return;
  detail::RunOutMemo& m = scope_->run_out_;
  detail::Stops& ends = m.branch_ends[table_ == &scope_->nested_bits_ ? 0 : 1];
  ends.set(primary_end_ - 1, end, table_->size());
  for (std::size_t i = earlier_base_; i < m.earlier_ends.size(); ++i) {
    ends.set(m.earlier_ends[i] - 1, end, table_->size());
  }
  // Noted once: each of a chain's lists may ask again.
  m.earlier_ends.resize(earlier_base_);
}

void ThenBranch::note_primary_end(std::size_t end) {
  // Positions lie below the table's size, which fits 32 bits.
  if (primary_end_ != 0) scope_->run_out_.earlier_ends.push_back(static_cast<std::uint32_t>(primary_end_));
  primary_end_ = end;
}

void Scope::note_otherwise_end_at(const ParserContext& ctx, std::size_t start) {
  const Place p = place(ctx);
  if (p.table == nullptr) return;
  set_otherwise_end(p.table, p.at - (ctx.index - start), p.at);
}

void Scope::set_otherwise_end(const detail::Table* table, std::size_t start, std::size_t end) {
  std::vector<std::uint32_t>& ends = lists_->otherwise_ends[table == &bits_ ? 0 : 1];
  // Positions lie below the table's size, which fits 32 bits.
  if (start >= ends.size()) ends.resize(table->size());
  ends[start] = static_cast<std::uint32_t>(end + 1);
}

bool ListStops::undecided() const {
  return scope_ != nullptr && !known_ && doomed_end_ == kNone && call_bit_ >= 0 && call_table_ == table_ &&
         scope_->lists_->starts.size() > base_;
}

bool ListStops::fails_after(const ParserContext& ctx, std::size_t entry, std::size_t end) {
  // The entry is the list's own, read in the level the list began in.
  if (!undecided() || scope_->levels_open_ != levels_ + 1 || scope_->lists_->starts.back() != entry) return false;
  const std::span<const lexer::Token> tokens = ctx.tokens;
  if (end >= tokens.size()) return false;
  // Where the entry ends: after the function, or where an entry whose
  // function ended there ended.
  if (!expression_ends_at(tokens, *table_, offset_, end)) {
    const std::optional<std::size_t> after =
        scope_->run_out_.entry_ends[table_ == &scope_->nested_bits_ ? 0 : 1].find(offset_ + end);
    if (!after) return false;
    end = *after - offset_;
  }
  return entry_ends_list(ctx, end);
}

bool ListStops::fails_after_branch(const ParserContext& ctx, const ThenBranch& branch, std::size_t end) {
  if (!undecided() || branch.table_ != table_ || branch.levels_ != levels_ + 1) return false;
  const std::span<const lexer::Token> tokens = ctx.tokens;
  std::optional<std::size_t> next = branch_end_after(
      tokens, *table_, offset_, scope_->run_out_.branch_ends[table_ == &scope_->nested_bits_ ? 0 : 1], end);
  if (!next) return false;
  if (*next < tokens.size() && tokens[*next] == Operator::Colon) ++*next;
  const std::vector<std::uint32_t>& ends = scope_->lists_->otherwise_ends[table_ == &scope_->bits_ ? 0 : 1];
  const std::size_t at = offset_ + *next;
  if (at >= ends.size() || ends[at] == 0) return false;
  // Its otherwise-branch took every suffix and operator it could: the
  // entry ends with it where no weaker operator follows.
  const std::size_t conditional_end = ends[at] - 1 - offset_;
  if (conditional_end < tokens.size() && basic_expressions::precedence_of(tokens[conditional_end].kind).value != 0) {
    return false;
  }
  return entry_ends_list(ctx, conditional_end);
}

bool ListStops::fails_after_otherwise(const ParserContext& ctx, std::size_t end) {
  // The conditional, read in the entry's own level, ends with its
  // otherwise-branch, and the entry with it, where nothing follows.
  if (!undecided() || scope_->levels_open_ != levels_ + 1 || end >= ctx.tokens.size() ||
      !expression_ends_at(ctx.tokens, *table_, offset_, end)) {
    return false;
  }
  return entry_ends_list(ctx, end);
}

std::optional<std::size_t> ListStops::stop_after(std::span<const lexer::Token> tokens, std::size_t end) const {
  if (end >= tokens.size()) return std::nullopt;
  if (helper::is_list_closer(tokens[end])) return offset_ + end;
  // The entries after it, past its comma, stop where entries read from
  // there stopped.
  return stop_at(offset_ + (tokens[end] == Operator::Comma ? end + 1 : end));
}

bool ListStops::entry_ends_list(const ParserContext& ctx, std::size_t end) {
  const std::optional<std::size_t> stop = stop_after(ctx.tokens, end);
  if (!stop) return false;
  const std::size_t call_end = call_end_at(ctx.tokens, *stop);
  if (table_->failed(call_end, call_bit_)) {
    doom_at(ctx.tokens, *stop);
    return true;
  }
  if (!dooms_outer(ctx, call_end) && !dooms_then(ctx, call_end)) return false;
  settle(*stop);
  given_up_ = true;
  return true;
}

bool ListStops::led_by(const ParserContext& ctx, const detail::Table* table, std::size_t at,
                       std::size_t levels) const {
  const std::vector<std::uint32_t>& starts = scope_->lists_->starts;
  return holds_entry(table, levels) && at - ctx.index == offset_ && starts.size() > base_ && starts.back() <= at &&
         only_prefixes(ctx.tokens, starts.back() - offset_, ctx.index);
}

std::optional<std::size_t> ListStops::stop_failing_call(std::span<const lexer::Token> tokens, std::size_t end) const {
  if (call_bit_ < 0 || call_table_ != table_ || !expression_ends_at(tokens, *table_, offset_, end - offset_)) {
    return std::nullopt;
  }
  const std::optional<std::size_t> stop = stop_after(tokens, end - offset_);
  if (!stop || !table_->failed(call_end_at(tokens, *stop), call_bit_)) return std::nullopt;
  return stop;
}

bool ListStops::doom_after_entry(std::span<const lexer::Token> tokens, std::size_t end) {
  if (!undecided()) return false;
  const std::optional<std::size_t> stop = stop_failing_call(tokens, end);
  if (!stop) return false;
  doom_at(tokens, *stop);
  return true;
}

void ListStops::entry_read(const ParserContext& ctx, bool expression) {
  if (primary_end_ == 0) return;
  if (expression) note_entry_end(Scope::place(ctx).at, nullptr);
  primary_end_ = 0;
  scope_->lists_->earlier_ends.resize(earlier_base_);
  earlier_noted_ = earlier_base_;
}

void ListStops::note_primary_end(std::size_t end) {
  // Positions lie below the table's size, which fits 32 bits.
  if (primary_end_ != 0) scope_->lists_->earlier_ends.push_back(static_cast<std::uint32_t>(primary_end_));
  primary_end_ = end;
}

void ListStops::note_entry_end(std::size_t next, const ListStops* inner) {
  if (primary_end_ == 0) return;
  detail::Stops& ends = scope_->run_out_.entry_ends[table_ == &scope_->nested_bits_ ? 0 : 1];
  ends.set(primary_end_ - 1, next, table_->size());
  const std::vector<std::uint32_t>& earlier = scope_->lists_->earlier_ends;
  const std::size_t top = inner != nullptr ? inner->earlier_base_ : earlier.size();
  // Noted once: each of a chain's lists may ask again, and the lists above
  // keep their places.
  for (std::size_t i = std::max<std::size_t>(earlier_base_, earlier_noted_); i < top; ++i) {
    ends.set(earlier[i] - 1, next, table_->size());
  }
  earlier_noted_ = static_cast<std::uint32_t>(top);
}

void ListStops::stopped(const ParserContext& ctx) {
  if (scope_ == nullptr) return;
  if (!known_) settle(offset_ + ctx.index);
  const bool close = ctx.index < ctx.tokens.size() && ctx.tokens[ctx.index] == Operator::CloseParen;
  const std::size_t end = offset_ + ctx.index + (close ? 1 : 0);
  if (ThenBranch* then = own_branch()) then->note_primary_end(end + 1);
  // A call in the own level of the entry of the list around. This list
  // notes nothing more: what the one around puts on the stack stays.
  if (outer_ != nullptr && outer_->scope_ != nullptr && outer_->offset_ == offset_ &&
      outer_->holds_entry(table_, levels_)) {
    std::vector<std::uint32_t>& earlier = scope_->lists_->earlier_ends;
    earlier.resize(earlier_base_);
    outer_->note_primary_end(end + 1);
    earlier_base_ = static_cast<std::uint32_t>(earlier.size());
    earlier_noted_ = earlier_base_;
  }
}

bool Scope::level_fails_after_call(const ParserContext& ctx, const detail::Table* table, std::size_t offset,
                                   std::size_t end) {
  if (level_bit_ < 0 || level_table_ != table) return false;
  if (table->failed(offset + end, level_bit_)) {
    chain_marks_.push_back(static_cast<std::uint32_t>(offset + end));
    doomed_ = true;
    return true;
  }
  // The index's content ends with the call (no conditional of its level
  // waits for an otherwise-branch), the bracket closes, and the chain goes
  // on in the level around.
  const Level* index = index_level_;
  if (index == nullptr || level_bit_ != static_cast<int>(Rule::ChainFailsBracket) || end >= ctx.tokens.size() ||
      !(ctx.tokens[end] == Operator::CloseBracket) || in_branch_level(ctx)) {
    return false;
  }
  const int outer = index->outer_bit();
  if (outer < 0 || index->outer_table() != table || !table->failed(offset + end + 1, outer)) return false;
  index_given_up_ = offset + end + 2;
  abandon();
  return true;
}

bool Scope::call_ends_member_doomed(const ParserContext& ctx, const detail::Table* table, std::size_t offset,
                                    std::size_t end) {
  // No conditional of the value's level waits for an otherwise-branch.
  if (level_record_ == 0 || level_record_ != records_.size() || level_table_ != table || in_branch_level(ctx) ||
      !expression_ends_at(ctx.tokens, *table, offset, end)) {
    return false;
  }
  const detail::OpenRecord& record = records_.back();
  const lexer::Token& after = ctx.tokens[end];
  std::size_t record_end = offset + end;
  if (after == (record.array ? Operator::CloseBracket : Operator::CloseParen)) {
    ++record_end;
  } else if (!helper::is_list_closer(after) && !begins_no_entry(after)) {
    return false;
  }
  return value_end_dooms(ctx, records_.size() - 1, record_end);
}

bool Scope::otherwise_runs_out_at(const ParserContext& ctx) {
  const Place p = place(ctx);
  if (p.table != &nested_bits_ || !run_out_.run_out.test(p.at)) return false;
  run_out_.level_given_up = true;
  abandon();
  return true;
}

bool Scope::value_runs_out_after(const ParserContext& ctx, std::size_t offset, std::size_t levels, std::size_t call,
                                 std::size_t end) {
  // The call is read in the branch's own level, and the branch's
  // conditional in the value's.
  const ThenBranch* then = then_open_;
  if (then == nullptr || !then->in_value_ || then->given_up() ||
      !then->holds(&nested_bits_, levels) || then->start_ > call) {
    return false;
  }
  // Nothing follows the call; past the colon (or where one goes in) a
  // function runs to the end of the list, or an otherwise-branch did. The
  // latter only with entries left to read: a list that stops at once costs
  // nothing to read on, and the value given up keeps less for the readings
  // after.
  const std::span<const lexer::Token> tokens = ctx.tokens;
  if (!expression_ends_at(tokens, nested_bits_, offset, end)) return false;
  const bool entries_left = ctx.index < end;
  if (tokens[end] == Operator::Colon) ++end;
  if (end >= tokens.size() ||
      !(run_out_.run_out.test(offset + end) || (entries_left && run_out_.otherwise_out.test(offset + end)))) {
    return false;
  }
  run_out_.level_given_up = true;
  run_out_.given_up_past_branch = then->watched_;
  abandon();
  return true;
}

void OpenListStops::begin(const ParserContext& ctx, std::size_t call) {
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr) return;
  Scope* s = ctx.state().memo_scope();
  detail::RunOutMemo& m = s->run_out_;
  scope_ = s;
  table_ = p.table;
  stops_ = &m.open_list_stops[p.table == &s->nested_bits_ ? 0 : 1];
  notes_ = m.open_lists++ != 0 || !s->records_.empty();
  offset_ = p.at - ctx.index;
  base_ = m.open_list_starts.size();
  call_ = offset_ + call;
  levels_ = s->levels_open_;
  outer_ = std::exchange(s->open_lists_open_, this);
  call_table_ = s->level_table_;
  call_bit_ = s->level_bit_;
}

void OpenListStops::release() {
  --scope_->run_out_.open_lists;
  scope_->open_lists_open_ = outer_;
  if (notes_) scope_->run_out_.open_list_starts.resize(base_);
}

void OpenListStops::note_start(std::size_t at) {
  // Positions lie below the table's size, which fits 32 bits.
  scope_->run_out_.open_list_starts.push_back(static_cast<std::uint32_t>(at));
}

void OpenListStops::settle(std::size_t stop) {
  detail::RunOutMemo& m = scope_->run_out_;
  for (std::size_t i = base_; i < m.open_list_starts.size(); ++i) {
    stops_->set(m.open_list_starts[i], stop, table_->size());
  }
  m.open_list_starts.resize(base_);
  known_ = true;
}

bool OpenListStops::gives_up_at(const ParserContext& ctx, std::size_t known) {
  if (notes_) settle(known);
  known_ = true;
  const std::size_t stop = known - offset_;
  const bool close = stop < ctx.tokens.size() && ctx.tokens[stop] == Operator::CloseParen;
  const std::size_t end = stop + (close ? 1 : 0);
  // Only with entries left to read: a list that stops at once costs
  // nothing to read on, and given up it keeps less for the readings after.
  if (stop > ctx.index && (scope_->level_fails_after_call(ctx, table_, offset_, end) ||
                           scope_->call_ends_member_doomed(ctx, table_, offset_, end) ||
                           around_call_fails(ctx, end))) {
    return true;
  }
  if (table_ != &scope_->nested_bits_) return false;
  // A level watched at its chain positions gives up where the call ends at
  // one noted to run out, as chain_fails would once there; so does a
  // member's value past its colon that the call's chain begins on a name
  // (held, not watched, once dropped: one that begins otherwise is read
  // again whole). The calls that follow, whose lists' stops are known, are
  // passed first.
  const ValueWatch watch = scope_->level_watched_;
  if (stop > ctx.index && scope_->level_table_ == table_ &&
      (watch == ValueWatch::Chains ||
       (watch == ValueWatch::Value && call_ > offset_ && ctx.tokens[call_ - offset_ - 1] == Operator::Colon &&
        ctx.tokens[call_ - offset_].kind.is_identifier()))) {
    std::size_t chain_end = end;
    while (chain_end + 1 < ctx.tokens.size() && ctx.tokens[chain_end] == Operator::OpenParen) {
      const std::optional<std::size_t> next = stops_->find(offset_ + chain_end + 1);
      if (!next) break;
      chain_end = *next - offset_;
      if (chain_end < ctx.tokens.size() && ctx.tokens[chain_end] == Operator::CloseParen) ++chain_end;
    }
    if (scope_->chain_runs_out(offset_ + chain_end)) return true;
  }
  if (scope_->value_runs_out_after(ctx, offset_, levels_, call_, end)) return true;
  ListStops* around = scope_->lists_open_;
  return around != nullptr && around->entry_call_runs_out(ctx, levels_, call_, offset_ + end);
}

bool OpenListStops::around_call_fails(const ParserContext& ctx, std::size_t end) {
  OpenListStops* around = outer_;
  Scope* s = scope_;
  if (around == nullptr || around->known_ || around->doomed_end_ != kNone || around->table_ != table_ ||
      around->offset_ != offset_ || levels_ != around->levels_ + 1 || around->call_bit_ < 0 ||
      around->call_table_ != table_ || s->level_table_ != table_ || s->in_branch_level(ctx) ||
      !expression_ends_at(ctx.tokens, *table_, offset_, end)) {
    return false;
  }
  const lexer::Token& after = ctx.tokens[end];
  std::size_t call_end = offset_ + end;
  if (after == Operator::CloseParen) {
    ++call_end;
  } else if (!helper::is_list_closer(after) && !begins_no_entry(after)) {
    return false;
  }
  if (!table_->failed(call_end, around->call_bit_)) return false;
  around->inner_stop_ = offset_ + end;
  around->doomed_end_ = call_end;
  s->open_list_doomed_ = true;
  s->abandon();
  return true;
}

bool OpenListStops::doom_inside() {
  // The level is the call's again.
  Scope* s = scope_;
  s->abandoning_ = false;
  s->open_list_doomed_ = false;
  if (notes_ && !known_) settle(inner_stop_);
  known_ = true;
  s->chain_marks_.push_back(static_cast<std::uint32_t>(std::exchange(doomed_end_, kNone)));
  s->doomed_ = true;
  return true;
}

void OpenListStops::stopped_at(const ParserContext& ctx) {
  // A list whose reading is given up for a reading around stopped early.
  if (scope_->doomed_) return;
  settle(offset_ + ctx.index);
}

void note_rebind_bracket(const ParserContext& ctx, std::size_t start) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->tokens_ != ctx.tokens.data()) return;
  s->rebind_brackets_.emplace(start, ctx.index);
}

std::optional<std::size_t> rebind_bracket_end(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->tokens_ != ctx.tokens.data() || s->rebind_brackets_.empty()) return std::nullopt;
  const auto it = s->rebind_brackets_.find(ctx.index);
  if (it == s->rebind_brackets_.end()) return std::nullopt;
  return it->second;
}

void note_rebind_value_failed(const ParserContext& ctx, std::size_t equals) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->tokens_ != ctx.tokens.data()) return;
  s->rebind_values_failed_.insert(equals);
}

bool rebind_value_failed(const ParserContext& ctx, std::size_t equals) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || s->tokens_ != ctx.tokens.data()) return false;
  return s->rebind_values_failed_.contains(equals);
}

void note_function_runs_out(const ParserContext& ctx) {
  Scope* s = ctx.state().memo_scope();
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr || p.table != &s->nested_bits_) return;
  s->run_out_.run_out.set(p.at);
  s->run_out_.any_value = true;
}

void note_value_runs_out(const ParserContext& ctx, bool range) {
  Scope* s = ctx.state().memo_scope();
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr || p.table != &s->nested_bits_) return;
  s->run_out_.values[range ? 1 : 0].set(p.at);
  s->run_out_.any_value = true;
}

bool noted_value_runs_out(const ParserContext& ctx, bool range) {
  const Scope* s = ctx.state().memo_scope();
  const Scope::Place p = Scope::place(ctx);
  return p.table == &s->nested_bits_ &&
         (s->run_out_.run_out.test(p.at) || s->run_out_.values[range ? 1 : 0].test(p.at));
}

void Scope::watch_nested_value(const ParserContext& ctx, bool range) {
  const Place p = place(ctx);
  if (p.table != &nested_bits_) return;
  watch_function(ctx, range ? Watched::Element : Watched::Member);
  // A record member's value, past its colon: dropped, its list ends before
  // the member, and a conditional whose then-branch the list ended reads on
  // from there, not from the value. An entry's value is read again whole
  // there, as that conditional's otherwise-branch.
  if (!watch_level(ctx, p) && ctx.index > 0 && ctx.tokens[ctx.index - 1] == Operator::Colon) {
    run_out_.level_watched = p.at + 1;
    run_out_.level_watches_chains = false;
  }
}

bool Scope::watch_level(const ParserContext& ctx, Place p) {
  // A level may be given up unbuilt only where no reading takes it whole
  // (hold) once it is dropped: a list then ends before it, and the chain or
  // loop around the list reads its first token as a suffix or a binary
  // operator. One that begins with another operand is read again whole
  // there (as the otherwise-branch of a conditional whose then-branch held
  // the list). A spread's list ends before its `..`.
  const lexer::Token* first = ctx.peek();
  if (ctx.index > 0 && ctx.tokens[ctx.index - 1] == Operator::SpreadRange) first = &ctx.tokens[ctx.index - 1];
  if (first == nullptr ||
      !(basic_expressions::starts_suffix(*first) || basic_expressions::precedence_of(first->kind).value != 0)) {
    return false;
  }
  run_out_.level_watched = p.at + 1;
  run_out_.level_watches_chains = true;
  return true;
}

ValueWatch Scope::claims_watch(Place p, int min) {
  if (min != 0 || p.table != &nested_bits_ || p.at + 1 != run_out_.level_watched) return ValueWatch::None;
  run_out_.level_watched = 0;
  return run_out_.level_watches_chains ? ValueWatch::Chains : ValueWatch::Value;
}

namespace {

// A watched level's chain positions by its bit: whole, range, or weak range.
std::size_t chain_kind(int bit) {
  if (bit == static_cast<int>(Rule::ChainFailsWeakRange)) return 2;
  return bit == static_cast<int>(Rule::ChainFailsRange) ? 1 : 0;
}

}  // namespace

bool Scope::chain_runs_out(std::size_t at) {
  if (!run_out_.chains[chain_kind(level_bit_)].test(at)) return false;
  // Every rule up to the value fails without remembering it, as for a body
  // that gives up.
  run_out_.level_given_up = true;
  abandon();
  return true;
}

void Level::ran_out() {
  Scope* s = scope_;
  detail::RunOutMemo& m = s->run_out_;
  detail::RunOutMemo::Bits& own = m.chains[chain_kind(s->level_bit_)];
  for (auto it = s->chain_marks_.begin() + static_cast<std::ptrdiff_t>(base_); it != s->chain_marks_.end(); ++it) {
    own.set(*it);
  }
  for (auto it = s->weak_marks_.begin() + static_cast<std::ptrdiff_t>(weak_base_); it != s->weak_marks_.end(); ++it) {
    m.chains[2].set(*it);
  }
}

namespace {

// Ends the watched loop `body`, noting at every start it passed where it
// stopped: `stop`, a position of its table (`table_size` positions).
void end_body(detail::RunOutMemo& m, std::size_t body, std::size_t stop, std::size_t table_size) {
  const detail::RunOutMemo::Loop& loop = m.loops[body - 1];
  const std::size_t first = loop.starts;
  if (loop.table >= 0) {
    for (std::size_t i = first; i < m.starts.size(); ++i) m.loop_stops[loop.table].set(m.starts[i], stop, table_size);
  }
  m.starts.resize(first);
  m.loops.resize(body - 1);
}

// Where the function whose body's loop stops at tokens[stop] ends: its block
// takes a `}` there.
std::size_t function_end(std::span<const lexer::Token> tokens, std::size_t stop) {
  return stop < tokens.size() && tokens[stop] == lexer::Operator::CloseBrace ? stop + 1 : stop;
}

// The minimum a conditional's otherwise-branch is read with.
constexpr std::uint8_t kOtherwise = [] {
  const basic_expressions::PrecedenceResult p = basic_expressions::precedence_of(lexer::Operator::Question);
  return static_cast<std::uint8_t>(p.right_associative ? p.value - 1 : p.value);
}();

// What becomes of the value of the watched function of `loop`, whose body's
// loop stops at tokens[stop] (`offset` places its list in `table`): read on,
// its entry or conditional fails, a conditional around that one (`around`)
// or the call whose list the entry ends fails, or the value itself fails.
enum class Fate : std::uint8_t { Read, FailsEntry, FailsBeyond, Fails, FailsDoomed };
Fate fate_at(std::span<const lexer::Token> tokens, const detail::Table& table, std::size_t offset,
             const detail::RunOutMemo& m, const detail::RunOutMemo::Loop& loop, std::size_t stop,
             ThenBranch*& around) {
  const std::size_t end = function_end(tokens, stop);
  if (loop.as == Watched::Operand) return end >= tokens.size() ? Fate::FailsEntry : Fate::Read;
  // Given up only where its list's call fails (body_gives_up).
  if (loop.as == Watched::EntryOtherwise) return Fate::Read;
  if (loop.as == Watched::Otherwise) {
    // The conditional ends with its otherwise-branch, and with it the branch
    // around.
    const std::optional<std::size_t> branch_end =
        branch_end_after(tokens, table, offset, m.branch_ends[loop.table], end);
    if (!branch_end || loop.branch == nullptr) return Fate::Read;
    around = leaves_no_otherwise(tokens, table, offset, *branch_end, kOtherwise)
                 ? loop.branch
                 : loop.branch->failing_around(tokens, offset, *branch_end);
    return around != nullptr ? Fate::FailsBeyond : Fate::Read;
  }
  if (loop.as != Watched::ThenBranch) {
    // No token is left for the entry's comma.
    if (end >= tokens.size()) return Fate::FailsEntry;
  } else {
    const std::optional<std::size_t> branch_end =
        branch_end_after(tokens, table, offset, m.branch_ends[loop.table], end);
    if (branch_end) {
      if (leaves_no_otherwise(tokens, table, offset, *branch_end, kOtherwise)) return Fate::FailsEntry;
      // The otherwise-branch there dooms the conditional's level: it fails
      // as that reading would.
      std::size_t otherwise = *branch_end;
      if (otherwise < tokens.size() && tokens[otherwise] == lexer::Operator::Colon) ++otherwise;
      if (loop.branch != nullptr && loop.branch->otherwise_doomed(offset, otherwise)) return Fate::FailsDoomed;
      if (loop.branch != nullptr) around = loop.branch->failing_around(tokens, offset, *branch_end);
      if (around != nullptr) return Fate::FailsBeyond;
    }
  }
  // The value's level, whose first operand the function is, fails after it.
  const Rule bit = loop.as == Watched::Element ? Rule::ChainFailsRange : Rule::ChainFailsWhole;
  return table.failed(offset + end, static_cast<int>(bit)) ? Fate::Fails : Fate::Read;
}

}  // namespace

bool body_gives_up(const ParserContext& ctx, std::size_t body) {
  Scope* s = ctx.state().memo_scope();
  detail::RunOutMemo& m = s->run_out_;
  const detail::RunOutMemo::Loop& loop = m.loops[body - 1];
  if (loop.table < 0 || ctx.index >= ctx.tokens.size()) return false;
  const Scope::Place p = Scope::place(ctx);
  const std::optional<std::size_t> stop = m.loop_stops[loop.table].find(p.at);
  const std::size_t offset = p.at - ctx.index;
  ThenBranch* around = nullptr;
  Fate fate = stop ? fate_at(ctx.tokens, *p.table, offset, m, loop, *stop - offset, around) : Fate::Read;
  const auto fn = static_cast<std::size_t>(loop.fn - ctx.tokens.data());
  // An otherwise-branch that is the function, nothing after it, ends where
  // it does, whether it gives up or not: noted as for one read whole
  // (note_otherwise_end), for the lists whose calls end a branch around.
  if (stop && loop.as == Watched::Otherwise && s->lists_ != nullptr) {
    const std::size_t end = function_end(ctx.tokens, *stop - offset);
    if (end >= ctx.tokens.size() || expression_ends_at(ctx.tokens, *p.table, offset, end)) {
      s->set_otherwise_end(p.table, offset + fn, offset + end);
    }
  }
  // A function that ends its list where the list's call fails; the entry
  // starts at its prefix operators, if any.
  if (fate == Fate::Read && stop && (loop.as == Watched::Member || loop.as == Watched::Operand) &&
      s->lists_open_ != nullptr) {
    std::size_t entry = fn;
    while (loop.as == Watched::Operand && entry > 0 &&
           basic_expressions::precedence_of(ctx.tokens[entry - 1].kind).can_be_prefix) {
      --entry;
    }
    if (s->lists_open_->fails_after(ctx, offset + entry, function_end(ctx.tokens, *stop - offset))) {
      fate = Fate::FailsBeyond;
    }
  }
  // A then-branch's function whose conditional is an entry of that list.
  if (fate == Fate::Read && stop && loop.as == Watched::ThenBranch && loop.branch != nullptr &&
      s->lists_open_ != nullptr &&
      s->lists_open_->fails_after_branch(ctx, *loop.branch, function_end(ctx.tokens, *stop - offset))) {
    fate = Fate::FailsBeyond;
  }
  // An otherwise-branch's function whose conditional is an entry of that
  // list.
  if (fate == Fate::Read && stop && loop.as == Watched::EntryOtherwise && s->lists_open_ != nullptr &&
      s->lists_open_->fails_after_otherwise(ctx, function_end(ctx.tokens, *stop - offset))) {
    fate = Fate::FailsBeyond;
  }
  if (fate == Fate::Read) {
    m.starts.push_back(p.at);
    return false;
  }
  // Every rule up to the value fails without remembering it (Level::failed,
  // verified_operand, and the block-like forms' `remembered`), and where a
  // conditional around fails, every rule up to that one, as where a call's
  // list gives it up (ListStops::dooms_then), or up to the list whose call
  // fails. The function starts in this list.
  m.given_up = offset + fn + 1;
  m.given_up_runs_out = loop.table == 0 && fate != Fate::FailsBeyond &&
                        function_end(ctx.tokens, *stop - offset) >= ctx.tokens.size();
  m.given_up_fails = fate == Fate::Fails || fate == Fate::FailsDoomed;
  m.given_up_doomed = fate == Fate::FailsDoomed;
  m.given_up_beyond = fate == Fate::FailsBeyond;
  m.given_up_value = loop.as == Watched::EntryOtherwise;
  if (around != nullptr) around->give_up_from(loop.branch);
  s->abandoning_ = true;
  s->doomed_ = true;
  end_body(m, body, *stop, p.table->size());
  return true;
}

void keep_given_up(const ParserContext& ctx, std::span<Statement> statements) {
  Scope* s = ctx.state().memo_scope();
  for (Statement& statement : statements) s->keep_statement(ctx, statement);
}

void leave_body(const ParserContext& ctx, std::size_t body) {
  const Scope::Place p = Scope::place(ctx);
  detail::RunOutMemo& m = ctx.state().memo_scope()->run_out_;
  if (ThenBranch* branch = m.loops[body - 1].branch; branch != nullptr) {
    branch->note_primary_end(p.at - ctx.index + function_end(ctx.tokens, ctx.index) + 1);
  } else if (ListStops* list = ctx.state().memo_scope()->lists_open_;
             m.loops[body - 1].as != Watched::EntryOtherwise && list != nullptr && list->scope_ != nullptr &&
             list->table_ == p.table &&
             list->scope_->levels_open_ == list->levels_ + 1) {
    // A function in the own level of the list's entry.
    list->note_primary_end(p.at - ctx.index + function_end(ctx.tokens, ctx.index) + 1);
  }
  end_body(m, body, p.at, p.table != nullptr ? p.table->size() : 0);
}

void Scope::forget_kept_before(std::size_t index) {
  // What is kept at or after the position may still be read. What an
  // interpolation's list holds may lie ahead: it stays, and so does all.
  if (kept_nested_ != 0 || kept_last_ >= index) return;
  free_kept();
}

const Expression* peek_kept_arguments(const ParserContext& ctx, std::size_t& end) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) return nullptr;
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return nullptr;
  const Scope::Kept* k = s->kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->arguments == nullptr) return nullptr;
  end = k->arguments_end;
  return k->arguments;
}

void open_kept_arguments(const ParserContext& ctx) {
  Scope* s = Scope::kept_scope(ctx);
  if (s == nullptr) return;
  const Scope::Place p = Scope::place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return;
  Scope::Kept* k = s->kept_slot(ctx.tokens.data(), ctx.index);
  if (k == nullptr || k->arguments == nullptr) return;
  s->keep_members(ctx, s->take(*k, true), 0);
}

std::unique_ptr<Expression> Scope::take_kept_arguments_at(ParserContext& ctx) {
  const Place p = place(ctx);
  if (p.table == nullptr || !p.table->failed(p.at, static_cast<int>(Rule::Kept))) return nullptr;
  Kept* k = reader_slot(ctx);
  if (k == nullptr || k->arguments == nullptr) return nullptr;
  std::unique_ptr<Expression> call = take(*k, true);
  ctx.index = k->arguments_end;
  return call;
}

namespace {

// Whether a range position's loop takes every operator the outermost loop
// that read `e` took: none of them a range operator, which a whole
// expression reads as a flagged addition.
bool outermost_without_range(const Expression& e) {
  const Expression* at = &e;
  for (;;) {
    if (const auto* infix = at->get_if<Expression::Infix>()) {
      if (!infix->op.is_borrowed()) return false;
      at = infix->left.get();
    } else if (const auto* cond = at->get_if<Expression::Cond>()) {
      at = cond->condition.get();
    } else if (const auto* is = at->get_if<Expression::Is>()) {
      at = is->expression.get();
    } else {
      return true;
    }
  }
}

// Whether an expression is worth holding: a name or literal is read again
// at no cost, and an Unknown stretch is no operand's reading.
bool worth_holding(const Expression& e) {
  return !e.is<Expression::Variable>() && !e.is<Expression::Literal>() && !e.is_unknown();
}

// A dropped conditional's else-branch where nothing follows it: read with a
// minimum below every binding power, it is what a whole expression read
// there is, and a chain of conditionals taken apart would be read again
// branch by branch. Held whole, as settle_held holds it (`offset` places
// the context's list in `table`).
void hold_otherwise(const ParserContext& ctx, const detail::Table& table, std::size_t offset, Expression::Cond& cond) {
  std::unique_ptr<Expression>& otherwise = cond.otherwise->else_expression;
  if (otherwise == nullptr || !worth_holding(*otherwise)) return;
  std::size_t first = 0;
  std::size_t end = 0;
  if (!span_of(ctx.tokens, ctx.index, otherwise->cached_range(), first, end)) return;
  if (end < ctx.tokens.size() && !expression_ends_at(ctx.tokens, table, offset, end)) return;
  ParserContext at = ctx;
  at.index = first;
  hold(at, std::move(otherwise), end);
}

}  // namespace

void hold(const ParserContext& ctx, std::unique_ptr<Expression> dropped, std::size_t end) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || dropped == nullptr) return;
  if (!worth_holding(*dropped)) {
    keep(ctx, std::move(dropped));
    return;
  }
  // One at a time: the one held before is taken apart, else-branch and all.
  while (s->held_ != nullptr) s->settle_held();
  s->held_ = std::move(dropped);
  s->held_at_.emplace(ctx);
  s->held_end_ = end;
  ++s->kept_live_;
  // The script's loop does not forget it while it lies ahead.
  if (ctx.tokens.data() == s->tokens_) s->kept_last_ = std::max(s->kept_last_, ctx.index);
}

void hold_first_entry(const ParserContext& ctx, std::unique_ptr<Expression> dropped) {
  if (dropped == nullptr) return;
  std::size_t first = 0;
  std::size_t end = 0;
  if (span_of(ctx.tokens, ctx.index, dropped->cached_range(), first, end) && first == ctx.index) {
    hold(ctx, std::move(dropped), end);
  } else {
    keep(ctx, std::move(dropped));
  }
}

void hold(const ParserContext& ctx, std::unique_ptr<Iterable> dropped, std::size_t end) {
  if (dropped == nullptr) return;
  if (auto* value = std::get_if<Iterable::Value>(&dropped->node)) {
    hold(ctx, std::make_unique<Expression>(std::move(value->value)), end);
  } else {
    keep(ctx, std::move(dropped));
  }
}

void Scope::settle_string_held() {
  while (held_ != nullptr && held_at_->tokens.data() != tokens_) settle_held();
  if (held_body_ != nullptr && held_body_at_->tokens.data() != tokens_) settle_body(SIZE_MAX);
}

void Scope::open_deferred(const ParserContext& ctx, std::size_t reach) {
  // The first, and of one bracket opened twice the one with the earlier
  // end, which frees less; the other finds the slot empty.
  while (!deferred_.empty() && deferred_.front().at + 1 < reach) {
    std::pop_heap(deferred_.begin(), deferred_.end(), Deferred::later);
    const Deferred d = deferred_.back();
    deferred_.pop_back();
    Kept* k = kept_slot(tokens_, d.at);
    if (k == nullptr) continue;
    std::array<std::unique_ptr<Expression>, 2> lists = take_lists(*k);
    ParserContext at = ctx;
    at.index = d.at;
    for (std::unique_ptr<Expression>& bracket : lists) {
      if (bracket != nullptr) keep_members(at, std::move(bracket), d.end);
    }
  }
}

Scope* Scope::kept_scope_settled(const ParserContext& ctx, std::size_t reach) {
  if (ctx.tokens.data() == tokens_) open_deferred(ctx, reach);
  // An else-branch left held may start before `reach` too.
  while (held_ != nullptr && held_at_->tokens.data() == ctx.tokens.data() && held_at_->index < reach) {
    settle_held(reach);
  }
  if (held_body_ != nullptr && held_body_at_->tokens.data() == ctx.tokens.data()) settle_body(reach);
  return kept_live_ != 0 ? this : nullptr;
}

void Scope::hold_body(const ParserContext& ctx, std::unique_ptr<Expression> body, std::size_t end) {
  // One at a time.
  if (held_body_ != nullptr) settle_body(SIZE_MAX);
  const ByteRange close = body->get_if<Expression::Block>()->close_brace.get().range;
  held_body_ = std::move(body);
  held_body_at_.emplace(ctx);
  held_body_next_ = 0;
  // The loop stopped at the `}`, or where a missing one was put.
  held_body_stop_ = close.end > close.start ? end - 1 : end;
  ++kept_live_;
  // The script's loop does not forget it while it lies ahead.
  if (ctx.tokens.data() == tokens_) kept_last_ = std::max(kept_last_, held_body_stop_);
  if (!next_body_part()) settle_body(SIZE_MAX);
}

bool Scope::next_body_part() {
  auto& block = *held_body_->get_if<Expression::Block>();
  const Expression* value = block.value.get();
  if (held_body_next_ == block.statements.size() && value == nullptr) {
    release_body();
    return true;
  }
  const ByteRange r = held_body_next_ < block.statements.size() ? block.statements[held_body_next_].cached_range()
                                                                  : value->cached_range();
  std::size_t first = 0;
  std::size_t end = 0;
  if (!span_of(held_body_at_->tokens, held_body_at_->index, r, first, end)) return false;
  held_body_at_->index = first;
  return true;
}

void Scope::settle_body(std::size_t reach) {
  // A part whose start is not found leaves the position behind, so that the
  // parts after it are kept too.
  while (held_body_ != nullptr && held_body_at_->index < reach) {
    auto& block = *held_body_->get_if<Expression::Block>();
    if (held_body_next_ < block.statements.size()) {
      keep_statement(*held_body_at_, block.statements[held_body_next_++]);
      next_body_part();
    } else {
      ParserContext at = *held_body_at_;
      std::unique_ptr<Expression> value = std::move(block.value);
      release_body();
      keep(at, std::move(value));
    }
  }
}

void Scope::release_body() {
  held_body_.reset();
  held_body_at_.reset();
  --kept_live_;
}

// Statements a list's held bodies may hand on as runs, per token: linear
// in all, and room for a nest of a few dozen levels whose bodies hold every
// level below.
constexpr std::size_t kBodyMovesPerToken = 4;

void Scope::run_held_body(const ParserContext& ctx) {
  if (held_body_at_->tokens.data() != ctx.tokens.data()) return;
  // Those before the loop (the `fn` statement's name) are behind it.
  settle_body(ctx.index);
  if (held_body_ == nullptr || held_body_at_->index != ctx.index) return;
  const std::size_t count = held_body_->get_if<Expression::Block>()->statements.size() - held_body_next_;
  if (body_moves_ == nullptr) body_moves_ = std::make_unique<std::unordered_map<const lexer::Token*, std::size_t>>();
  std::size_t& moved = (*body_moves_)[ctx.tokens.data()];
  if (moved + count > kBodyMovesPerToken * ctx.tokens.size()) {
    settle_body(SIZE_MAX);
    return;
  }
  moved += count;
  std::unique_ptr<Expression> body = std::move(held_body_);
  const std::size_t next = held_body_next_;
  const std::size_t stop = held_body_stop_;
  release_body();
  auto& block = *body->get_if<Expression::Block>();
  put_run(ctx, ctx.index, std::span(block.statements.begin() + static_cast<std::ptrdiff_t>(next),
                                    block.statements.end()),
          std::move(block.value), stop, stop, false);
}

void Scope::settle_held(std::size_t reach) {
  std::unique_ptr<Expression> held = std::move(held_);
  ParserContext at = *held_at_;
  held_at_.reset();
  --kept_live_;
  // A prefix operation ends with its operand, which is what a whole
  // expression read from the operand's start reads: past the reach, it
  // stays held (`a ? -fn x`: the then-branch dropped, an Unknown stretch
  // takes `a ? -`, and the else-branch reads the operand).
  if (held->is<Expression::Prefix>()) {
    std::unique_ptr<Expression> operand = std::move(held);
    while (auto* prefix = operand->get_if<Expression::Prefix>()) {
      std::unique_ptr<Expression> inner = std::move(prefix->operand);
      operand = std::move(inner);
    }
    std::size_t first = 0;
    std::size_t end = 0;
    if (reach != SIZE_MAX && span_of(at.tokens, at.index, operand->cached_range(), first, end) &&
        first >= reach && end == held_end_ && worth_holding(*operand)) {
      held_ = std::move(operand);
      held_at_.emplace(at);
      held_at_->index = first;
      ++kept_live_;
      return;
    }
    keep(at, std::move(operand));
    return;
  }
  // A conditional's else-branch ends where it does, read with a minimum
  // below every binding power: it stays held, for the rules that read on
  // from its start (a list's member after the colon, when the conditional
  // was read in the list around it).
  if (auto* cond = held->get_if<Expression::Cond>()) {
    std::unique_ptr<Expression>& otherwise = cond->otherwise->else_expression;
    std::size_t first = 0;
    std::size_t end = 0;
    if (worth_holding(*otherwise) && span_of(at.tokens, at.index, otherwise->cached_range(), first, end) &&
        end == held_end_) {
      held_ = std::move(otherwise);
      held_at_.emplace(at);
      held_at_->index = first;
      ++kept_live_;
    }
  }
  keep(at, std::move(held));
}

std::unique_ptr<Expression> Scope::take_held_at(ParserContext& ctx) {
  if (held_at_->tokens.data() != ctx.tokens.data() || held_at_->index != ctx.index || doomed_) return nullptr;
  held_at_.reset();
  --kept_live_;
  ctx.index = held_end_;
  return std::move(held_);
}

std::unique_ptr<Iterable> Scope::take_held_iterable_at(ParserContext& ctx) {
  if (!outermost_without_range(*held_)) return nullptr;
  std::unique_ptr<Expression> held = take_held_at(ctx);
  if (held == nullptr) return nullptr;
  return std::unique_ptr<Iterable>(new Iterable{Iterable::Value{std::move(*held)}});
}

void keep(const ParserContext& ctx, std::unique_ptr<Iterable> dropped) {
  if (dropped == nullptr) return;
  if (auto* value = std::get_if<Iterable::Value>(&dropped->node)) {
    keep(ctx, std::make_unique<Expression>(std::move(value->value)));
  } else {
    Range& range = std::get<Iterable::Range>(dropped->node).range;
    keep(ctx, std::move(range.start));
    keep(ctx, std::move(range.end));
  }
}

void keep(const ParserContext& ctx, std::unique_ptr<Expression> dropped) {
  Scope* s = ctx.state().memo_scope();
  if (s == nullptr || dropped == nullptr) return;
  // Names and literals, the most common drops, hold no primary.
  if (dropped->is<Expression::Variable>() || dropped->is<Expression::Literal>()) return;
  const Scope::Place place = Scope::place(ctx);
  if (place.table == nullptr) return;
  std::vector<std::unique_ptr<Expression>>& pending = s->keep_pending_;
  // A call's arguments, read again as a record's or an array's members
  // when the callee is dropped into an Unknown stretch.
  auto push_arguments = [&](NodeList<ArgumentItem>& arguments) {
    for (ArgumentItem& item : arguments) {
      visit_node([&](auto& argument) { pending.push_back(std::move(argument.value)); }, item.element.node);
    }
  };
  // The tokens [first, end) of an argument list at `open`, or of a record or
  // grouping a call reads alike. One kept there before left its end in the
  // slot when taken: an argument list is a pure function of its `(`, so that
  // end holds again without a search of the tokens where the bytes agree (a
  // record there ends before a colon the arguments read into an Unknown
  // stretch).
  auto arguments_span = [&](const TokenRef& open, ByteRange r, std::size_t& first, std::size_t& end) {
    const std::size_t at = ctx.index_of(open, ctx.tokens.size());
    if (at < ctx.tokens.size()) {
      const Scope::Kept* k = s->kept_slot(ctx.tokens.data(), at);
      if (k != nullptr && k->arguments_end != 0 && ends_before(ctx.tokens, k->arguments_end, r.end)) {
        first = at;
        end = k->arguments_end;
        return true;
      }
    }
    return r.end - r.start >= kKeptArguments &&
           span_of(ctx.tokens, ctx.index_of(open, ctx.index), r, first, end) && end - first >= kKeptArguments;
  };
  pending.push_back(std::move(dropped));
  while (!pending.empty()) {
    std::unique_ptr<Expression> e = std::move(pending.back());
    pending.pop_back();
    if (e == nullptr) continue;
    // An extension's list at a real `(` is the one a call reads there: kept
    // whole as a call's, it is not read again entry by entry. A `type`
    // callee is no call's (it takes no argument after `::`).
    auto* extension = e->get_if<Expression::Extension>();
    if (extension != nullptr && extension->call->open_paren.is_borrowed() &&
        extension->call->callee.node.as_type() == nullptr) {
      pending.push_back(std::move(extension->receiver));
      e = std::make_unique<Expression>(Expression::Call{std::move(*extension->call)});
    }
    bool primary = false;
    bool arguments = false;  // a call's argument list, kept whole: [first, end) is its span
    std::size_t first = 0;
    std::size_t end = 0;
    std::visit(
        [&](auto& n) {
          using T = std::remove_cvref_t<decltype(n)>;
          if constexpr (std::is_same_v<T, Expression::Cond>) {
            if (s->held_ == nullptr) hold_otherwise(ctx, *place.table, place.at - ctx.index, n);
          }
          if (take_operands(n, pending)) return;
          if constexpr (std::is_same_v<T, Expression::Call>) {
            if (n.callee.node.as_type() != nullptr) {
              primary = true;  // `type(...)`
              return;
            }
            pending.push_back(n.callee.node.take_expression());
            if (arguments_span(n.open_paren, ByteRange{n.open_paren.range().start, n.close_paren.range().end}, first,
                               end)) {
              arguments = true;
            } else {
              push_arguments(n.arguments);
            }
          } else if constexpr (std::is_same_v<T, Expression::Grouping> || std::is_same_v<T, Expression::Record>) {
            primary = true;
            arguments = basic_expressions::reads_as_arguments(*e) &&
                        arguments_span(paren_of(n), e->cached_range(), first, end) &&
                        ends_as_arguments(ctx.tokens, close_of(n), end);
          } else if constexpr (std::is_same_v<T, Expression::Literal> || std::is_same_v<T, Expression::Variable>) {
            // A leaf is read again at no cost.
          } else if constexpr (std::is_same_v<T, Expression::Block>) {
            // A body whose `{` was inserted is no primary: where no space
            // parts it from the token before, its range starts at its first
            // statement's token, which a primary there reads as itself.
            const ByteRange open = n.open_brace.range();
            primary = open.start != open.end;
          } else {
            primary = true;
          }
        },
        e->node);
    if (arguments) {
      place.table->remember(place.at - ctx.index + first, static_cast<int>(Rule::Kept));
      s->put_kept(ctx.tokens.data(), first, end, std::move(e), true);
      continue;
    }
    if (!primary || !kept_span(ctx, e->cached_range(), first, end)) continue;
    place.table->remember(place.at - ctx.index + first, static_cast<int>(Rule::Kept));
    s->put_kept(ctx.tokens.data(), first, end, std::move(e), false);
  }
}

}  // namespace vaxo_core::parser::memo
