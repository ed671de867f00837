// The primary forms of the expression grammar: names, literals, `type(...)`,
// groupings and records, arrays, interpolated strings and the block-like forms.
#include <algorithm>
#include <optional>
#include <utility>

#include "core/diagnostic/internal_error.h"
#include "core/parser/array_helper.h"
#include "core/parser/basic_expressions.h"
#include "core/parser/basic_expressions_detail.h"
#include "core/parser/block_expressions.h"
#include "core/parser/expressions.h"
#include "core/parser/failure_memo.h"
#include "core/parser/helper.h"
#include "core/parser/record_helper.h"

namespace vaxo_core::parser::basic_expressions {

using detail::placeholder;
using detail::value_of;
using expressions::ExprBox;
using expressions::build;
using expressions::make;

namespace {

bool starts_block_like(const Token& t) {
  if (t == Operator::OpenBrace) return true;
  const auto* kw = t.kind.get_if<TokenKind::Keyword>();
  return kw != nullptr && lexer::starts_block_like(kw->keyword);
}

bool is_constant_keyword(const Token& t) {
  const auto* kw = t.kind.get_if<TokenKind::Keyword>();
  return kw != nullptr && lexer::is_constant(kw->keyword);
}

VAXO_NODE_BUILDER ExprBox type_call(ParserContext& ctx) {
  std::optional<CallParts> call = pseudo_function(ctx, false);
  if (!call) return nullptr;
  return make(ctx, Expression::Call{std::move(call->callee), std::move(call->open_paren), std::move(call->arguments),
                                    std::move(call->close_paren)});
}


VAXO_NODE_BUILDER ExprBox literal_primary(ParserContext& ctx) {
  std::optional<TokenRef> literal = helper::literal_token(ctx);
  if (!literal) return nullptr;
  return std::make_unique<Expression>(Expression::Literal{std::move(*literal)});
}

VAXO_NODE_BUILDER ExprBox variable_primary(ParserContext& ctx) {
  std::optional<TokenRef> name = helper::variable_token(ctx, false, true);
  if (!name) return nullptr;
  return std::make_unique<Expression>(Expression::Variable{std::move(*name)});
}

// A parenthesised list with exactly one positional member and no comma is a
// grouping; anything else a record.
VAXO_NODE_BUILDER ExprBox record_like_node(ParserContext& ctx, ListParts<RecordItem>& list) {
  auto& [open, members, close] = list;
  if (members.size() == 1 && !members.front().has_tail_comma() && members.front().element.is_unnamed()) {
    auto& unnamed = std::get<RecordElementBase<Expression, Expression>::Unnamed>(members.front().element.node);
    return make(ctx, Expression::Grouping{std::move(open), std::move(unnamed.value), std::move(close)});
  }
  return make(ctx, Expression::Record{std::move(open), std::move(members), std::move(close)});
}

// A `(` list is read by a call as arguments and by record_like as members,
// often both (a call whose callee is dropped is read again as a grouping).
// The two readings differ only where the record reads a member the call
// cannot: a named or name-omitted one, or an Unknown stretch from a `..`
// with no operand, where an argument list ends. Either reading is kept for
// the other when they agree (memo::take_kept_arguments).

// A member that begins with a `..` but is no spread.
bool failed_spread(const ExprBox& value) {
  const auto* stretch = value->get_if<Expression::Unknown>();
  return stretch != nullptr && !stretch->tokens.empty() && stretch->tokens.front().get() == Operator::SpreadRange;
}

// Where the entry after `item` begins, when `item` has a comma: past a real
// comma, or, past an inserted one, at the first token after the entry (the
// comma stands at the entry's end). Unknown (nullopt) when that token is
// zero-width: another of that width may precede it at the same place.
std::optional<std::size_t> next_entry(const ParserContext& ctx, const ArgumentItem& item, std::size_t first) {
  const std::size_t at = ctx.index_of(*item.comma, ctx.tokens.size());
  if (at < ctx.tokens.size()) return at + 1;
  const std::size_t pos = (*item.comma)->range.start;
  const auto after = std::lower_bound(ctx.tokens.begin() + static_cast<std::ptrdiff_t>(first), ctx.tokens.end(), pos,
                                      [](const Token& t, std::size_t p) { return t.range.start < p; });
  if (after == ctx.tokens.end() || after->range.start == after->range.end) return std::nullopt;
  return static_cast<std::size_t>(after - ctx.tokens.begin());
}

// Whether the record at the `(` of `arguments`, which end before `end`, reads
// their entries. The two readings of an entry differ only where its first or
// second token is a colon (a named or name-omitted member; an argument list
// ends at such a colon or reads it into an Unknown stretch), and the lists
// where their entries end: there, at a colon or at a `..` with no operand.
// So only those tokens are looked at, never an entry's inside, where a
// deeper record's colons are not this list's. The entries end at the `)`, or
// where one was inserted.
bool arguments_read_as_members(const ParserContext& ctx, const Expression::Call& arguments, std::size_t end) {
  const std::size_t stop = arguments.close_paren.is_borrowed() ? end - 1 : end;
  auto colon_at = [&](std::size_t i) { return i < ctx.tokens.size() && helper::is_colon(ctx.tokens[i]); };
  if (stop < ctx.tokens.size() && ctx.tokens[stop] == Operator::SpreadRange) return false;
  // No colon at all from the `(` on, the common case, answers at once.
  if (!memo::may_meet(ctx, memo::StopSet::Colon, stop + 1)) return true;
  if (colon_at(stop) || colon_at(stop + 1)) return false;
  std::size_t first = ctx.index + 1;
  for (const ArgumentItem& item : arguments.arguments) {
    if (colon_at(first) || colon_at(first + 1)) return false;
    // An entry may end without a comma (a block before the next one): where
    // the next begins is not looked for, and the readings are taken to differ.
    if (!item.has_tail_comma()) return &item == &arguments.arguments.back();
    const std::optional<std::size_t> next = next_entry(ctx, item, first);
    if (!next) return false;
    first = *next;
  }
  return true;
}

VAXO_NODE_BUILDER ExprBox members_node(ParserContext& ctx, Expression::Call& arguments) {
  using Member = RecordElementBase<Expression, Expression>;
  NodeList<RecordItem> members;
  members.reserve(arguments.arguments.size());
  for (ArgumentItem& item : arguments.arguments) {
    if (auto* spread = item.element.as_spread()) {
      members.push_back(RecordItem{Member{Member::Spread{std::move(spread->spread), std::move(spread->value)}},
                                   std::move(item.comma)});
    } else {
      members.push_back(RecordItem{Member{Member::Unnamed{std::move(item.element.as_element()->value)}},
                                   std::move(item.comma)});
    }
  }
  ListParts<RecordItem> list{std::move(arguments.open_paren), std::move(members), std::move(arguments.close_paren)};
  return record_like_node(ctx, list);
}

// The list kept at a `(` that record_like would take, and where it ends: a
// record or grouping read there, or a call's arguments that read as members;
// else null.
const Expression* kept_for_members(const ParserContext& ctx, std::size_t& end) {
  const Expression* kept = memo::peek_kept_arguments(ctx, end);
  if (kept == nullptr) return nullptr;
  const auto* arguments = kept->get_if<Expression::Call>();
  if (arguments != nullptr && !arguments_read_as_members(ctx, *arguments, end)) return nullptr;
  return kept;
}

// What record_like reads at a `(` where a list is kept: a record or grouping
// read there, or the members of a call's arguments that read alike; else
// null, with the values of arguments that read apart kept in their places.
ExprBox kept_members(ParserContext& ctx) {
  std::size_t end = 0;
  const Expression* kept = memo::peek_kept_arguments(ctx, end);
  if (kept == nullptr) return nullptr;
  const auto* call = kept->get_if<Expression::Call>();
  if (call != nullptr && !arguments_read_as_members(ctx, *call, end)) {
    memo::open_kept_arguments(ctx);
    return nullptr;
  }
  const bool arguments = call != nullptr;
  ExprBox taken = memo::take_kept_arguments(ctx);
  if (!arguments) return taken;
  return members_node(ctx, *taken->get_if<Expression::Call>());
}

// At a `(` where record_like would take a kept list: true, with the level
// doomed, when a kept call follows the list at once and the level is known
// to fail after it (memo::kept_call_fails there). The operand would only be
// dropped, so its members are not made; the list stays kept for the next
// reading. The position is left where it was either way.
bool kept_members_doomed(ParserContext& ctx) {
  std::size_t end = 0;
  const Expression* kept = kept_for_members(ctx, end);
  if (kept == nullptr || end >= ctx.tokens.size() || !(ctx.tokens[end] == Operator::OpenParen)) return false;
  const auto start = ctx.checkpoint();
  ctx.index = end;
  const bool doomed = memo::kept_call_fails(ctx);
  ctx.reset(start);
  return doomed;
}

// A record or grouping read as a primary, dropped unbuilt where a member's
// value is known to end it where its level fails (memo::RecordRead).
ExprBox record_primary(ParserContext& ctx) {
  memo::RecordRead read(ctx, false);
  ExprBox record = record_like(ctx);
  if (read.doomed(ctx)) return nullptr;
  return record;
}

VAXO_NODE_BUILDER ExprBox array_node(ParserContext& ctx, ListParts<ArrayLiteralItem>& list) {
  auto& [open, items, close] = list;
  return make(ctx, Expression::Array{std::move(open), std::move(items), std::move(close)});
}

}  // namespace

ExprBox detail::placeholder(std::size_t pos) {
  return std::make_unique<Expression>(expressions::expression_expected(pos));
}

ExprBox primary(ParserContext& ctx) {
  if (ExprBox kept = memo::take_kept(ctx)) return kept;
  // Each form starts with its own kind of token, so the first token picks
  // the one alternative that can succeed.
  const Token* t = ctx.peek();
  if (t == nullptr) return nullptr;
  const TokenKind& kind = t->kind;
  if (*t == Keyword::Type) return type_call(ctx);
  if (starts_block_like(*t)) return block_expressions::block_like_expression(ctx);
  if (kind.is_number() || kind.is_ordinal() || kind.is_string() || is_constant_keyword(*t)) {
    return literal_primary(ctx);
  }
  if (kind.is_interpolated_string()) return interpolation(ctx);
  if (*t == Operator::OpenParen) return kept_members_doomed(ctx) ? nullptr : record_primary(ctx);
  if (*t == Operator::OpenBracket) return array(ctx);
  return variable_primary(ctx);
}

ExprBox record_like(ParserContext& ctx) {
  if (ExprBox kept = kept_members(ctx)) return kept;
  auto expression = [](ParserContext& c) { return expressions::expression(c); };
  auto list = record_helper::record_base(
      expression, [](ParserContext& c, const Token& key) { return interpolation_of(c, key); }, expression,
      expression, expression, placeholder)(ctx);
  if (!list) return nullptr;
  return record_like_node(ctx, *list);
}

bool reads_as_arguments(const Expression& e) {
  if (const auto* grouping = e.get_if<Expression::Grouping>()) return !failed_spread(grouping->expression);
  const auto* record = e.get_if<Expression::Record>();
  if (record == nullptr || !(record->open.get() == Operator::OpenParen)) return false;
  for (const RecordItem& item : record->elements) {
    const auto* unnamed = std::get_if<RecordElementBase<Expression, Expression>::Unnamed>(&item.element.node);
    if (unnamed != nullptr ? failed_spread(unnamed->value) : !item.element.is_spread()) return false;
  }
  return true;
}

ListParts<ArgumentItem> detail::arguments_of(Expression& members) {
  using Argument = ArrayElementBase<Expression, Expression>;
  NodeList<ArgumentItem> arguments;
  if (auto* grouping = members.get_if<Expression::Grouping>()) {
    arguments.reserve(1);
    arguments.push_back(ArgumentItem::make(Argument{Argument::Element{std::move(grouping->expression)}}));
    return {std::move(grouping->open_paren), std::move(arguments), std::move(grouping->close_paren)};
  }
  auto& record = *members.get_if<Expression::Record>();
  arguments.reserve(record.elements.size());
  for (RecordItem& item : record.elements) {
    if (auto* spread = std::get_if<RecordElementBase<Expression, Expression>::Spread>(&item.element.node)) {
      arguments.push_back(ArgumentItem{Argument{Argument::Spread{std::move(spread->spread), std::move(spread->value)}},
                                       std::move(item.comma)});
    } else {
      auto& unnamed = std::get<RecordElementBase<Expression, Expression>::Unnamed>(item.element.node);
      arguments.push_back(ArgumentItem{Argument{Argument::Element{std::move(unnamed.value)}}, std::move(item.comma)});
    }
  }
  return {std::move(record.open), std::move(arguments), std::move(record.close)};
}

// Read as a primary, it is dropped unbuilt where an element is known to end
// it where its level fails (memo::RecordRead).
ExprBox array(ParserContext& ctx) {
  memo::RecordRead read(ctx, true);
  auto spread_operand = [](ParserContext& c) -> ExprBox {
    std::size_t pos = c.previous_token_end();
    if (ExprBox e = expressions::expression(c)) return e;
    return std::make_unique<Expression>(
        Expression::unknown_range({}, ByteRange{pos, pos}, DiagnosticCode::BadArraySpread));
  };
  auto list = array_helper::array_base(
      helper::token(Operator::OpenBracket),
      helper::token_or_insert(Operator::CloseBracket, DiagnosticCode::MissingCloseBracket),
      [](ParserContext& c) { return iterable(c); }, spread_operand,
      [](std::size_t pos) { return value_of(expressions::expression_expected(pos)); })(ctx);
  if (!list || read.doomed(ctx)) return nullptr;
  return array_node(ctx, *list);
}

ExprBox interpolation(ParserContext& ctx) {
  const Token* t = ctx.peek();
  if (t == nullptr || !t->kind.is_interpolated_string()) return nullptr;
  ctx.next();
  return interpolation_of(ctx, *t);
}

ExprBox interpolation_of(const ParserContext& ctx, const Token& token) {
  const auto* string = token.kind.get_if<TokenKind::InterpolatedString>();
  if (string == nullptr) throw InternalError("internal error: entered unreachable code: Expected InterpolatedString");
  auto borrow_all = [](std::span<const Token> tokens) {
    NodeList<TokenRef> refs;
    refs.reserve(tokens.size());
    for (const Token& t : tokens) refs.push_back(TokenRef::borrow(t));
    return refs;
  };

  NodeList<Expression> expressions;
  const auto& parts = string->parts;
  if (!parts.empty()) expressions.reserve(parts.size() - 1);
  const std::size_t lists = parts.empty() ? 0 : parts.size() - 1;
  std::size_t all_tokens = 0;
  for (std::size_t i = 0; i < lists; ++i) all_tokens += parts[i].count;
  memo::StringTables tables(ctx, token, lists, all_tokens);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::span<const Token> tokens = string->tokens_of(parts[i]);
    tables.next(tokens);
    if (tokens.empty()) throw InternalError("Expected non-empty tokens in interpolation " + token.to_string());
    bool all_empty = true;
    for (const Token& t : tokens) all_empty = all_empty && t.kind.is_empty();
    if (all_empty) {
      expressions.push_back(Expression::unknown(borrow_all(tokens), DiagnosticCode::EmptyInterpolation));
      continue;
    }
    if (tokens.back().kind.is_eof()) {
      expressions.push_back(Expression::unknown(borrow_all(tokens), DiagnosticCode::UnterminatedInterpolation));
      continue;
    }
    ParserContext part = ctx.nested(tokens);
    memo::grant(ctx, tokens.size());
    auto e = expressions::expression(part);
    if (!e) {
      expressions.push_back(Expression::unknown(borrow_all(tokens), DiagnosticCode::BadInterpolation));
    } else if (part.at_end()) {
      expressions.push_back(std::move(*e));
    } else {
      auto left_over = borrow_all(tokens.subspan(part.index));
      const ByteRange range{left_over.front()->range.start, left_over.back()->range.end};
      expressions.push_back(build(ctx, Expression::Unknown{std::move(e), std::move(left_over),
                                                           {SourceDiagnostic{range, DiagnosticCode::BadInterpolation}}}));
    }
  }
  return make(ctx, Expression::InterpolatedString{&token, std::move(expressions)});
}


}  // namespace vaxo_core::parser::basic_expressions
