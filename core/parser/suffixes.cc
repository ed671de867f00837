// The suffix chains of the expression grammar: `postfix` reads a primary
// (primaries.cc) and folds calls, `::` calls, tagged strings, member access,
// `!`, and index and slice brackets onto it.
#include <utility>

#include "core/diagnostic/internal_error.h"
#include "core/parser/array_helper.h"
#include "core/parser/basic_expressions.h"
#include "core/parser/basic_expressions_detail.h"
#include "core/parser/expressions.h"
#include "core/parser/failure_memo.h"
#include "core/parser/helper.h"

namespace vaxo_core::parser::basic_expressions {

using detail::LoopEnd;
using detail::additive;
using detail::is_range_op;
using detail::operator_loop;
using detail::placeholder;
using detail::read_suffixes;
using expressions::ExprBox;
using expressions::make;

namespace {

// The value of an argument whose call was dropped, kept for the rule that
// reads it again.
void keep_argument(ParserContext& ctx, ArgumentItem& item) {
  visit_node([&](auto& argument) { memo::keep(ctx, std::move(argument.value)); }, item.element.node);
}

// The entries and `)` of an argument list after its `(`, `open`; the call's
// chain starts at position `call`. None where the list is known to end
// where its level, the level around its index or the value the call lies
// in fails or runs out (memo::OpenListStops): the list is not read on.
std::optional<ListParts<ArgumentItem>> arg_list(ParserContext& ctx, const Token& open, std::size_t call) {
  auto expression = [](ParserContext& c) { return expressions::expression(c); };
  const auto element = array_helper::array_element(expression, expression, placeholder);
  memo::OpenListStops stops(ctx, call);
  bool given_up = false;
  auto entry = [&](ParserContext& c, list_detail::Pending<ArgumentItem>& pending) {
    given_up = stops.gives_up(c);
    return !given_up && element(c, pending);
  };
  NodeList<ArgumentItem> items = list_detail::read_entries<ArgumentItem>(ctx, entry);
  if (given_up || stops.doomed_inside()) {
    for (ArgumentItem& item : items) keep_argument(ctx, item);
    return std::nullopt;
  }
  stops.stopped(ctx);
  std::optional<TokenRef> close = helper::token_or_insert(Operator::CloseParen, DiagnosticCode::MissingCloseParen)(ctx);
  return ListParts<ArgumentItem>{TokenRef::borrow(open), std::move(items), std::move(*close)};
}

// The argument list at a `(`, of a call, an extension or `type`: one kept
// there (a dropped call's, or a grouping or record a call reads alike) is
// what arg_list would read, and is taken instead.
std::optional<ListParts<ArgumentItem>> arguments_at(ParserContext& ctx, std::size_t call) {
  if (ExprBox kept = memo::take_kept_arguments(ctx)) {
    if (auto* call = kept->get_if<Expression::Call>()) {
      return ListParts<ArgumentItem>{std::move(call->open_paren), std::move(call->arguments),
                                     std::move(call->close_paren)};
    }
    return detail::arguments_of(*kept);
  }
  memo::open_kept_members(ctx);
  const Token& open = *ctx.peek();
  ctx.next();
  return arg_list(ctx, open, call);
}

// The argument list after `type` or an extension's callee, its `(`
// inserted when missing; the call's chain starts at position `call`. Without
// one, none where the list is known to end where the call fails, or where
// the list or conditional around the call fails (memo::ListStops): the list
// is not read on.
std::optional<ListParts<ArgumentItem>> arg_list_or_insert(ParserContext& ctx, DiagnosticCode missing,
                                                           std::size_t call) {
  const Token* t = ctx.peek();
  if (t != nullptr && *t == Operator::OpenParen) return arguments_at(ctx, call);
  TokenRef open = helper::inserted_token(ctx, Operator::OpenParen, missing);
  const ParserContext first_entry = ctx;
  memo::ListStops stops(ctx, call);
  bool doomed = false;
  // An entry that fails as an expression is read as an Unknown stretch up
  // to the next stop; where the list is known to be doomed at the entry
  // after it, the stretch is not built. In `a::b a::b … ))..;` each level's
  // list would build one to the same stop. A list that leads a then-branch
  // holds its first entry when doomed, so there it is built.
  auto expression = [&](ParserContext& c) -> ExprBox {
    if (ExprBox e = basic_expression(c)) return e;
    if (memo::giving_up(c)) return nullptr;
    if (!stops.leads_branch() && stops.dooms_past_stretch(c)) {
      doomed = true;
      return nullptr;
    }
    return expressions::unknown_expression(c);
  };
  const auto element = array_helper::array_element(expression, expression, placeholder);
  auto entry = [&](ParserContext& c, list_detail::Pending<ArgumentItem>& pending) {
    doomed = stops.dooms(c);
    if (doomed || !element(c, pending)) return false;
    // A spread's entry ends where its value does, as an element's.
    const auto& node = pending.items().back().element.node;
    const auto* read = node.as_element();
    const auto* spread = node.as_spread();
    const Expression* value = read != nullptr ? read->value.get() : spread != nullptr ? spread->value.get() : nullptr;
    stops.entry_read(c, value != nullptr && !value->is_unknown());
    return true;
  };
  NodeList<ArgumentItem> items = list_detail::read_entries<ArgumentItem>(ctx, entry);
  // An entry may have given up the value around (a list inside found that
  // the call ends this list where the value runs out).
  if (memo::giving_up(ctx)) {
    for (ArgumentItem& item : items) keep_argument(ctx, item);
    return std::nullopt;
  }
  // After the last entry too: a list inside may have found where this one ends.
  if (doomed || stops.dooms(ctx)) {
    const bool branch = stops.leads_branch();
    for (ArgumentItem& item : items) {
      auto* element = item.element.node.as_element();
      if (branch && &item == &items.front() && element != nullptr) {
        memo::hold_first_entry(first_entry, std::move(element->value));
        continue;
      }
      keep_argument(ctx, item);
    }
    return std::nullopt;
  }
  stops.stopped(ctx);
  std::optional<TokenRef> close = helper::token_or_insert(Operator::CloseParen, DiagnosticCode::MissingCloseParen)(ctx);
  return ListParts<ArgumentItem>{std::move(open), std::move(items), std::move(*close)};
}


// The suffixes of a postfix chain. Each one either joins its node to `acc`
// and returns true, or consumes nothing and returns false.
VAXO_NODE_BUILDER void extension_node(ParserContext& ctx, ExprBox& acc, const Token& colon_colon, CallParts& parts) {
  acc = make(ctx, Expression::Extension{std::move(acc), TokenRef::borrow(colon_colon), std::move(parts.callee),
                                        std::move(parts.open_paren), std::move(parts.arguments),
                                        std::move(parts.close_paren)});
}

bool extension_suffix(ParserContext& ctx, ExprBox& acc, const Token& colon_colon, std::size_t chain) {
  const auto here = ctx.checkpoint();
  ctx.next();
  std::optional<CallParts> parts = extension_call(ctx, chain);
  if (!parts) {
    ctx.reset(here);
    return false;
  }
  extension_node(ctx, acc, colon_colon, *parts);
  return true;
}

VAXO_NODE_BUILDER void tagged_string_node(ParserContext& ctx, ExprBox& acc, ExprBox string) {
  acc = make(ctx, Expression::TaggedString{std::move(acc), std::move(string)});
}

VAXO_NODE_BUILDER void call_node(ParserContext& ctx, ExprBox& acc, ListParts<ArgumentItem>& args) {
  auto& [open, arguments, close] = args;
  acc = make(ctx, Expression::Call{Callable{Callable::Expression{std::move(acc)}}, std::move(open),
                                   std::move(arguments), std::move(close)});
}

bool call_suffix(ParserContext& ctx, ExprBox& acc, std::size_t chain) {
  std::optional<ListParts<ArgumentItem>> args = arguments_at(ctx, chain);
  if (!args) return false;
  call_node(ctx, acc, *args);
  return true;
}


VAXO_NODE_BUILDER void index_node(ParserContext& ctx, ExprBox& acc, const Token& open, ExprBox& index,
                                  TokenRef& close) {
  acc = make(ctx, Expression::Index{std::move(acc), TokenRef::borrow(open), std::move(index), std::move(close)});
}

VAXO_NODE_BUILDER void slice_node(ParserContext& ctx, ExprBox& acc, const Token& open, ExprBox& start, TokenRef op,
                                  ExprBox& end, TokenRef& close) {
  acc = make(ctx, Expression::Slice{std::move(acc), TokenRef::borrow(open), std::move(start), std::move(op),
                                    std::move(end), std::move(close)});
}

// `[` ... `]` after `acc`: a slice or an index, joined to it. False,
// consuming nothing, when no form matches.
bool bracket_suffix(ParserContext& ctx, ExprBox& acc, bool chained) {
  memo::open_kept_members(ctx);
  const auto start = ctx.checkpoint();
  const Token* t = ctx.next();
  auto fail = [&]() {
    ctx.reset(start);
    return false;
  };
  auto close_bracket = helper::token(Operator::CloseBracket);

  // `[..e]`, `[..]`: no other form can start with a range operator.
  const Token* first = ctx.peek();
  if (first == nullptr) return fail();
  if (is_range_op(*first)) {
    ctx.next();
    const auto before_end = ctx.checkpoint();
    ExprBox end = additive(ctx);
    if (!end) ctx.reset(before_end);
    auto close = close_bracket(ctx);
    if (!close) {
      memo::keep(ctx, std::move(end));
      return fail();
    }
    ExprBox none;
    slice_node(ctx, acc, *t, none, TokenRef::borrow(*first), end, *close);
    return true;
  }

  // The content is read once: its part that binds tighter than a range
  // operator is the same in every bracket form, so the forms are told apart
  // by what follows it. `[s..]` is the one form whose continuation cannot
  // parse (no operand follows the range operator); every other form is the
  // operator loop continued from the bound, followed by `]`.
  // Whether the bracket finds a form after a suffix chain of its content
  // depends only on where the chain ends (memo::Level), as for a whole
  // expression: a bracket that has none fails where another bracket's chain
  // went before, not after reading the rest of that chain again.
  memo::Level content(ctx, memo::Level::kBracket);
  const memo::IndexContent index_content(ctx, content, chained);
  auto content_fails = [&]() {
    content.failed();
    return fail();
  };
  ExprBox bound = detail::in_level(ctx, kSliceBound);
  if (!bound) return content_fails();
  const Token* after = ctx.peek();
  if (after != nullptr && is_range_op(*after) && ctx.index + 1 < ctx.tokens.size() &&
      ctx.tokens[ctx.index + 1] == Operator::CloseBracket) {
    ctx.next();
    auto close = close_bracket(ctx);
    ExprBox none;
    slice_node(ctx, acc, *t, bound, TokenRef::borrow(*after), none, *close);
    return true;
  }
  std::optional<Range> range;
  const LoopEnd end = operator_loop(ctx, bound, 0, &range);
  if (end == LoopEnd::Failed) {
    memo::keep(ctx, std::move(bound));
    return content_fails();
  }
  auto close = close_bracket(ctx);
  if (!close) {
    if (end == LoopEnd::Value) {
      memo::keep(ctx, std::move(bound));
    } else {
      memo::keep(ctx, std::move(range->start));
      memo::keep(ctx, std::move(range->end));
    }
    return content_fails();
  }
  if (end == LoopEnd::Value) {
    index_node(ctx, acc, *t, bound, *close);
  } else {
    slice_node(ctx, acc, *t, range->start, std::move(range->op), range->end, *close);
  }
  return true;
}

}  // namespace

VAXO_NODE_BUILDER void detail::read_suffixes(ParserContext& ctx, ExprBox& acc, std::size_t chain) {
  // After a suffix with a reading of its own inside (arguments, brackets,
  // interpolations), the chain asks whether its level is bound to fail from
  // here (memo::Level); a name or `!` costs nothing to read again.
  for (;;) {
    const Token* t = ctx.peek();
    if (t == nullptr) return;
    if (*t == Operator::ColonColon) {
      if (!extension_suffix(ctx, acc, *t, chain)) return;
    } else if (t->kind.is_string()) {
      ctx.next();
      tagged_string_node(ctx, acc, std::make_unique<Expression>(Expression::Literal{TokenRef::borrow(*t)}));
      continue;
    } else if (t->kind.is_interpolated_string()) {
      tagged_string_node(ctx, acc, interpolation(ctx));
    } else if (*t == Operator::Exclamation || *t == Operator::Dot) {
      if (access_suffix(ctx, acc, true)) continue;
      return;
    } else if (*t == Operator::OpenBracket) {
      if (!access_suffix(ctx, acc, true)) return;
    } else if (!(*t == Operator::OpenParen && !memo::kept_call_fails(ctx) && call_suffix(ctx, acc, chain))) {
      return;
    }
    if (memo::chain_fails(ctx)) return;
  }
}

ExprBox postfix(ParserContext& ctx) {
  const std::size_t chain = ctx.index;
  ExprBox operand = primary(ctx);
  if (operand && !memo::chain_fails(ctx)) read_suffixes(ctx, operand, chain);
  return operand;
}

bool access_suffix(ParserContext& ctx, ExprBox& acc, bool chained) {
  const Token* t = ctx.peek();
  if (t == nullptr) return false;
  const auto start = ctx.checkpoint();

  if (*t == Operator::Exclamation) {
    ctx.next();
    acc = make(ctx, Expression::NonNil{std::move(acc), TokenRef::borrow(*t)});
    return true;
  }
  if (*t == Operator::Dot) {
    ctx.next();
    const Token* name = ctx.peek();
    if (name != nullptr && (name->kind.is_identifier() || name->kind.is_ordinal())) {
      ctx.next();
      acc = make(ctx, Expression::Access{std::move(acc), TokenRef::borrow(*t), TokenRef::borrow(*name)});
      return true;
    }
    ctx.reset(start);
    return false;
  }
  if (!(*t == Operator::OpenBracket) || !ctx.bracket_may_close()) return false;
  // Nested brackets that never close would otherwise be read again by every
  // enclosing attempt.
  if (memo::failed(ctx, memo::Rule::BracketSuffix)) return false;
  if (bracket_suffix(ctx, acc, chained)) return true;
  ctx.reset(start);
  // Given up for the level around, the bracket would have closed.
  if (memo::index_given_up(ctx)) return false;
  memo::bracket_given_up(ctx);
  memo::remember(ctx, memo::Rule::BracketSuffix);
  return false;
}

std::optional<CallParts> extension_call(ParserContext& ctx, std::size_t chain) {
  const auto start = ctx.checkpoint();
  ExprBox callee;
  const Token* t = ctx.peek();
  if (t != nullptr && *t == Operator::OpenParen) {
    // A record or grouping kept at the `(` is what record_like reads there.
    ExprBox form = memo::take_kept(ctx);
    if (form == nullptr) form = record_like(ctx);
    if (form != nullptr) {
      if (form->is_record()) {
        callee = make(ctx, Expression::wrap_as_unknown(std::move(form), helper::stretch_ends(ctx.slice(start)),
                                                       DiagnosticCode::RecordLiteralInExtensionCaller));
      } else {
        callee = std::move(form);
      }
    }
  }
  if (!callee) {
    if (auto name = helper::variable_token(ctx, false, true)) {
      ExprBox acc = make(ctx, Expression::Variable{std::move(*name)});
      while (access_suffix(ctx, acc, false)) {
      }
      callee = std::move(acc);
    }
  }
  if (callee) {
    const Token* open_paren = ctx.peek();
    auto args = open_paren != nullptr && *open_paren == Operator::OpenParen
                    ? arguments_at(ctx, chain)
                    : arg_list_or_insert(ctx, DiagnosticCode::MissingOpenParenAfterExtension, chain);
    if (!args) {
      memo::keep(ctx, std::move(callee));
      ctx.reset(start);
      return std::nullopt;
    }
    auto& [open, arguments, close] = *args;
    return CallParts{Callable{Callable::Expression{std::move(callee)}}, std::move(open), std::move(arguments),
                     std::move(close)};
  }
  ctx.reset(start);
  return pseudo_function(ctx, true);
}

std::optional<CallParts> pseudo_function(ParserContext& ctx, bool provided) {
  const Token* t = ctx.peek();
  if (t == nullptr || !(*t == Keyword::Type)) return std::nullopt;
  const auto start = ctx.checkpoint();
  const std::size_t at = ctx.index;
  ctx.next();
  auto args = arg_list_or_insert(ctx, DiagnosticCode::MissingOpenParenAfterType, at);
  if (!args) {
    ctx.reset(start);
    return std::nullopt;
  }
  auto& [open, arguments, close] = *args;
  const std::size_t expected = provided ? 0 : 1;
  bool invalid = arguments.size() != expected;
  if (!arguments.empty() && (arguments.front().element.is_spread() || arguments.front().has_tail_comma())) {
    invalid = true;
  }
  if (invalid) {
    // The arguments go, with whatever they reported; other rules read them
    // again (a pattern at `type`, say), so what they hold is kept. A list
    // at a written `(` is kept whole, as a dropped call's: the levels
    // around that read this call again take it there at once.
    if (open.is_borrowed()) {
      // Its callee emptied once built, as keep empties a dropped call's.
      auto list = std::make_unique<Expression>(Expression::Call{Callable{Callable::Type{TokenRef::borrow(*t)}},
                                                                open.copy(), std::move(arguments), close.copy()});
      list->get_if<Expression::Call>()->callee.node = Callable::Expression{};
      memo::keep(ctx, std::move(list));
    } else {
      for (ArgumentItem& item : arguments) keep_argument(ctx, item);
    }
    arguments.clear();
    ByteRange call{t->range.start, close.range().end};
    arguments.push_back(ArgumentItem::make(ArrayElementBase<Expression, Expression>::element(
        Expression::unknown_range({}, call, DiagnosticCode::InvalidTypeCall))));
  }
  return CallParts{Callable{Callable::Type{TokenRef::borrow(*t)}}, std::move(open), std::move(arguments),
                   std::move(close)};
}

}  // namespace vaxo_core::parser::basic_expressions
