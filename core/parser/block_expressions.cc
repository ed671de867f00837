#include "core/parser/block_expressions.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/parser/array_helper.h"
#include "core/parser/ast_walker.h"
#include "core/parser/basic_expressions.h"
#include "core/parser/expressions.h"
#include "core/parser/failure_memo.h"
#include "core/parser/helper.h"
#include "core/parser/json_expressions.h"
#include "core/parser/parameter_list.h"
#include "core/parser/parser.h"
#include "core/parser/patterns.h"

namespace vaxo_core::parser::block_expressions {
namespace {

using expressions::build;
using expressions::ExprBox;
using expressions::make;
using expressions::when_next_is;

// A rule's failure from `start`: the position restored and the failure
// remembered, but for a value given up (memo::giving_up) or a doomed level
// (memo::doomed): the rule itself does not fail there.
void failed_from(ParserContext& ctx, memo::Rule memo_rule, ParserContext::Checkpoint start) {
  ctx.reset(start);
  if (!memo::giving_up(ctx) && !memo::doomed(ctx)) memo::remember(ctx, memo_rule);
}

// Runs `rule` unless it failed here before.
template <typename Rule>
auto remembered(ParserContext& ctx, memo::Rule memo_rule, Rule rule) -> decltype(rule()) {
  if (memo::failed(ctx, memo_rule)) return {};
  const auto start = ctx.checkpoint();
  auto result = rule();
  if (!result) failed_from(ctx, memo_rule, start);
  return result;
}

// A block, both braces inserted when missing; at a written `{`, one a failed
// reading kept there (a body read as an operand, say) is this block, as
// reading it again would repeat every level inside it. As a primary, null,
// consuming nothing, where its level is known to fail after it
// (helper::statements_and_expression).
ExprBox block(ParserContext& ctx, bool room_for_value, bool primary) {
  if (const Token* t = ctx.peek(); t != nullptr && *t == Operator::OpenBrace) {
    // Only a block is block-like at a `{`.
    if (ExprBox kept = memo::take_kept(ctx, true)) return kept;
  }
  const auto start = ctx.checkpoint();
  auto open = helper::token_or_insert(Operator::OpenBrace, DiagnosticCode::MissingOpenBrace)(ctx);
  auto read = helper::statements_and_expression(ctx, room_for_value, primary);
  if (!read) {
    ctx.reset(start);
    return nullptr;
  }
  auto close = helper::token_or_insert(Operator::CloseBrace, DiagnosticCode::MissingCloseBrace)(ctx);
  return make(ctx, Expression::Block{std::move(*open), std::move(read->first), std::move(read->second),
                                      std::move(*close)});
}

}  // namespace

// The rule of each keyword that begins a block-like form.
constexpr auto kBlockLikeRules = [] {
  std::array<ExprBox (*)(ParserContext&), lexer::kKeywordCount> rules{};
  const auto set = [&rules](Keyword k, ExprBox (*rule)(ParserContext&)) { rules[static_cast<std::size_t>(k)] = rule; };
  set(Keyword::If, if_expression);
  set(Keyword::Fn, fn_expression);
  set(Keyword::Loop, loop_expression);
  set(Keyword::While, while_expression);
  set(Keyword::Match, match_expression);
  set(Keyword::For, for_in_expression);
  return rules;
}();
static_assert([] {
  for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
    if ((kBlockLikeRules[i] != nullptr) != lexer::starts_block_like(static_cast<Keyword>(i))) return false;
  }
  return true;
}(), "a rule for exactly the block-like keywords of keyword.def");

ExprBox block_like_expression(ParserContext& ctx) {
  const Token* t = ctx.peek();
  if (t == nullptr) return nullptr;
  if (*t == Operator::OpenBrace) {
    if (ExprBox json = json_expressions::json_expression(ctx)) return json;
    if (json_expressions::json_start(ctx)) return nullptr;
    return block(ctx, false, true);
  }
  auto* kw = t->kind.get_if<TokenKind::Keyword>();
  if (kw == nullptr) return nullptr;
  const auto rule = kBlockLikeRules[static_cast<std::size_t>(kw->keyword)];
  return rule != nullptr ? rule(ctx) : nullptr;
}

ExprBox block_expression(ParserContext& ctx) {
  if (json_expressions::json_start(ctx)) return nullptr;
  return block(ctx, false, false);
}

namespace {

// A loop body as a block reads it, its trailing value still in place: what a
// failed loop keeps is then what a block read at its `{` builds. A block kept
// there (a failed reading of it as an operand) is taken.
ExprBox loop_block(ParserContext& ctx) { return block(ctx, true, false); }

// Whether the loop body about to be read is what a block read there builds:
// it starts with a written `{` that starts no JSON-style literal.
bool reads_as_block(const ParserContext& ctx) {
  const Token* t = ctx.peek();
  return t != nullptr && *t == Operator::OpenBrace && !json_expressions::json_start(ctx);
}

// A loop body has no value: its trailing expression becomes a statement,
// whose `;` is missing at the expression's end.
ExprBox loop_body(ParserContext& ctx, ExprBox block) {
  auto& b = *block->get_if<Expression::Block>();
  if (!b.value) return block;
  if (b.value->is_block_like()) {
    b.statements.push_back(build(ctx, Statement::BlockExpression{std::move(b.value)}));
  } else {
    std::size_t end = range(*b.value).end;
    auto semicolon =
        TokenRef::make(Token::unknown(ByteRange{end, end}, Operator::Semicolon, DiagnosticCode::MissingSemicolon));
    b.statements.push_back(build(ctx, Statement::Expression{std::move(b.value), std::move(semicolon)}));
  }
  return make(ctx, Expression::Block{std::move(b.open_brace), std::move(b.statements), nullptr,
                                      std::move(b.close_brace)});
}

}  // namespace

ExprBox block_expression_no_expr(ParserContext& ctx) { return loop_body(ctx, loop_block(ctx)); }

namespace {

// An if whose else branch is read: the if, or null (the branch is neither an
// if nor a block), with the failure's keeps.
ExprBox finish_if(ParserContext& ctx, TokenRef if_keyword, ExprBox condition, ExprBox then_block,
                  TokenRef else_keyword, ParserContext::Checkpoint else_start, ExprBox body) {
  if (!body) body = block_expression(ctx);
  if (!body) {
    ctx.reset(else_start);
    memo::keep(ctx, std::move(condition));
    memo::keep(ctx, std::move(then_block));
    return nullptr;
  }
  return make(ctx, Expression::If{std::move(if_keyword), std::move(condition), std::move(then_block),
                                  boxed(ElseBlock{std::move(else_keyword), std::move(body)})});
}

}  // namespace

// An else-if chain in one frame, however long (the tree's height does not
// count it either): each if whose else branch is an if waits on `waiting`
// while that if is read, and they are finished from the innermost out, each
// remembered as a rule of its own.
ExprBox if_expression(ParserContext& ctx) {
  auto guard = ctx.enter();
  struct Waiting {
    ParserContext::Checkpoint start;
    TokenRef if_keyword;
    ExprBox condition;
    ExprBox then_block;
    TokenRef else_keyword;
    ParserContext::Checkpoint else_start;
  };
  std::vector<Waiting> waiting;
  ExprBox result;
  for (;;) {
    if (memo::failed(ctx, memo::Rule::IfExpression)) break;
    const auto start = ctx.checkpoint();
    bool descend = false;
    result = [&]() -> ExprBox {
      auto if_keyword = helper::token(Keyword::If)(ctx);
      if (!if_keyword) return nullptr;
      auto condition = expressions::expression_or_insert(ctx, when_next_is(Operator::OpenBrace));
      if (!condition) return nullptr;
      auto then_block = block_expression(ctx);
      if (!then_block) {
        memo::keep(ctx, std::move(condition));
        return nullptr;
      }
      const auto else_start = ctx.checkpoint();
      auto else_keyword = helper::token(Keyword::Else)(ctx);
      if (!else_keyword) {
        return make(ctx, Expression::If{std::move(*if_keyword), std::move(condition), std::move(then_block), nullptr});
      }
      // `else if` or a block: the `if` rule is only entered at its keyword,
      // where one a failed reading kept (an operand's) is this one.
      ExprBox body;
      if (const Token* next = ctx.peek(); next != nullptr && *next == Keyword::If) {
        body = memo::take_kept(ctx, true);
        if (!body) {
          waiting.push_back({start, std::move(*if_keyword), std::move(condition), std::move(then_block),
                             std::move(*else_keyword), else_start});
          descend = true;
          return nullptr;
        }
      }
      return finish_if(ctx, std::move(*if_keyword), std::move(condition), std::move(then_block),
                       std::move(*else_keyword), else_start, std::move(body));
    }();
    if (descend) continue;
    if (!result) failed_from(ctx, memo::Rule::IfExpression, start);
    break;
  }
  while (!waiting.empty()) {
    Waiting w = std::move(waiting.back());
    waiting.pop_back();
    result = finish_if(ctx, std::move(w.if_keyword), std::move(w.condition), std::move(w.then_block),
                       std::move(w.else_keyword), w.else_start, std::move(result));
    if (!result) failed_from(ctx, memo::Rule::IfExpression, w.start);
  }
  return result;
}

std::optional<std::optional<ElseBlock>> optional_else(ParserContext& ctx) {
  const auto start = ctx.checkpoint();
  auto else_keyword = helper::token(Keyword::Else)(ctx);
  if (!else_keyword) return std::optional<ElseBlock>();
  // `else if` or a block: the `if` rule is only entered at its keyword,
  // where one a failed reading kept (an operand's) is this one.
  const Token* next = ctx.peek();
  ExprBox body;
  if (next != nullptr && *next == Keyword::If) {
    body = memo::take_kept(ctx, true);
    if (!body) body = if_expression(ctx);
  }
  if (!body) body = block_expression(ctx);
  if (!body) {
    ctx.reset(start);
    return std::nullopt;
  }
  return std::optional<ElseBlock>(ElseBlock{std::move(*else_keyword), std::move(body)});
}

ExprBox while_expression(ParserContext& ctx) {
  return remembered(ctx, memo::Rule::WhileExpression, [&]() -> ExprBox {
    auto while_keyword = helper::token(Keyword::While)(ctx);
    if (!while_keyword) return nullptr;
    auto condition = expressions::expression_or_insert(ctx, when_next_is(Operator::OpenBrace));
    if (!condition) return nullptr;
    const bool plain = reads_as_block(ctx);
    auto body = loop_block(ctx);
    auto else_block = optional_else(ctx);
    if (!else_block) {
      memo::keep(ctx, std::move(condition));
      if (plain) memo::keep(ctx, std::move(body));
      return nullptr;
    }
    body = loop_body(ctx, std::move(body));
    return make(ctx, Expression::While{std::move(*while_keyword), std::move(condition), std::move(body),
                                        boxed(std::move(*else_block))});
  });
}

ExprBox loop_expression(ParserContext& ctx) {
  auto loop_keyword = helper::token(Keyword::Loop)(ctx);
  if (!loop_keyword) return nullptr;
  auto body = block_expression_no_expr(ctx);
  return make(ctx, Expression::Loop{std::move(*loop_keyword), std::move(body)});
}

ExprBox for_in_expression(ParserContext& ctx) {
  return remembered(ctx, memo::Rule::ForInExpression, [&]() -> ExprBox {
    auto for_keyword = helper::token(Keyword::For)(ctx);
    if (!for_keyword) return nullptr;
    auto pattern = patterns::pattern_or_insert_box(ctx, false, [](const Token&) { return true; });
    if (!pattern) return nullptr;
    auto in_keyword = helper::token(Keyword::In)(ctx);
    if (!in_keyword) return nullptr;
    auto source = basic_expressions::iterable(ctx);
    if (!source) return nullptr;
    const bool plain = reads_as_block(ctx);
    auto body = loop_block(ctx);
    auto else_block = optional_else(ctx);
    if (!else_block) {
      if (plain) memo::keep(ctx, std::move(body));
      return nullptr;
    }
    body = loop_body(ctx, std::move(body));
    return make(ctx, Expression::ForIn{std::move(*for_keyword), std::move(pattern), std::move(*in_keyword),
                                        std::move(source), std::move(body), boxed(std::move(*else_block))});
  });
}

ExprBox fn_expression(ParserContext& ctx) {
  return remembered(ctx, memo::Rule::FnExpression, [&]() -> ExprBox {
    const Token* fn = ctx.peek();
    auto fn_keyword = helper::token(Keyword::Fn)(ctx);
    if (!fn_keyword) return nullptr;
    auto parameters = parameter_list::parameter_list(ctx);
    memo::function_body_next(ctx, fn);
    // The body ends the function: where its level is known to fail after it,
    // neither is built.
    auto body = json_expressions::json_start(ctx) ? nullptr : block(ctx, false, true);
    memo::function_body_next(ctx, nullptr);
    if (!body) return nullptr;
    return make(ctx, Expression::Function{std::move(*fn_keyword), boxed(std::move(parameters)), std::move(body)});
  });
}

namespace {

// At a match's `{`: what follows it, past a `case` (which then begins no
// case either), is a `;`, begins only a statement (`let`, say) or is a
// `match`, so the match reads no case, and what reads on there or past the
// `;` is a statement loop, or a rule that looks for what is kept there first
// (and so opens the run).
bool statement_loop_follows(const ParserContext& ctx) {
  std::size_t i = ctx.index + 1;
  if (i < ctx.tokens.size() && ctx.tokens[i] == Keyword::Case) ++i;
  if (i >= ctx.tokens.size()) return false;
  const Token& t = ctx.tokens[i];
  const auto* kw = t.kind.get_if<TokenKind::Keyword>();
  return t == Operator::Semicolon ||
         (kw != nullptr && (lexer::starts_only_a_statement(kw->keyword) || kw->keyword == Keyword::Match));
}

}  // namespace

ExprBox match_expression(ParserContext& ctx) {
  return remembered(ctx, memo::Rule::MatchExpression, [&]() -> ExprBox {
    auto match_keyword = helper::token(Keyword::Match)(ctx);
    if (!match_keyword) return nullptr;
    auto value = expressions::expression_or_insert(ctx, when_next_is(Operator::OpenBrace));
    if (!value) return nullptr;
    if (const Token* t = ctx.peek(); t != nullptr && *t == Operator::OpenBrace) {
      if (statement_loop_follows(ctx)) {
        memo::keep_kept_block_as_run(ctx);
      } else {
        memo::open_kept_members(ctx);
      }
    }
    auto open = helper::token_or_insert(Operator::OpenBrace, DiagnosticCode::MissingOpenBrace)(ctx);
    NodeList<MatchCase> cases = list_detail::read_entries<MatchCase>(ctx, branch_parser);
    auto close = helper::token_or_insert(Operator::CloseBrace, DiagnosticCode::MissingCloseBrace)(ctx);
    return make(ctx, Expression::Match{std::move(*match_keyword), std::move(value), std::move(*open),
                                        std::move(cases), std::move(*close)});
  });
}

std::optional<MatchCase> branch_parser(ParserContext& ctx) {
  const auto start = ctx.checkpoint();
  struct Head {
    TokenRef case_keyword;
    Pattern pattern;
    std::optional<MatchCase::Guard> guard;
  };
  // A guard: `if` and its condition, or nothing (the `if` then stays unread).
  auto guard_of = [&](bool insert) -> std::optional<MatchCase::Guard> {
    const auto before = ctx.checkpoint();
    if (const Token* t = ctx.peek(); t != nullptr && *t == Keyword::If) memo::open_kept_members(ctx);
    auto if_keyword = helper::token(Keyword::If)(ctx);
    if (!if_keyword) return std::nullopt;
    auto condition = insert ? expressions::expression_or_insert(ctx, when_next_is(Operator::OpenBrace))
                            : expressions::expression(ctx);
    if (!condition) {
      ctx.reset(before);
      return std::nullopt;
    }
    return MatchCase::Guard{std::move(*if_keyword), std::move(*condition)};
  };
  auto written_case = [&]() -> std::optional<Head> {
    auto case_keyword = helper::token(Keyword::Case)(ctx);
    if (!case_keyword) return std::nullopt;
    auto pattern = patterns::pattern_or_insert(
        ctx, false, [](const Token& t) { return t == Operator::OpenBrace || t == Keyword::If; });
    if (!pattern) return std::nullopt;
    auto guard = guard_of(true);
    return Head{std::move(*case_keyword), std::move(*pattern), std::move(guard)};
  };
  auto missing_case = [&]() -> std::optional<Head> {
    // The stand-in `case` is made once a pattern follows: the last attempt
    // of every match meets its `}`.
    const std::size_t case_at = ctx.previous_token_end();
    auto case_keyword = helper::token(Keyword::Case)(ctx);
    auto pattern = patterns::pattern(ctx, false);
    if (!pattern) return std::nullopt;
    if (!case_keyword) {
      case_keyword =
          TokenRef::make(Token::unknown(ByteRange{case_at, case_at}, Keyword::Case, DiagnosticCode::MissingCase));
    }
    auto guard = guard_of(false);
    return Head{std::move(*case_keyword), std::move(*pattern), std::move(guard)};
  };

  auto head = written_case();
  if (!head) {
    ctx.reset(start);
    head = missing_case();
  }
  if (!head) {
    ctx.reset(start);
    return std::nullopt;
  }
  ExprBox body = block_expression(ctx);
  if (!body) {
    ctx.reset(start);
    return std::nullopt;
  }
  return MatchCase{std::move(head->case_keyword), std::move(head->pattern), std::move(head->guard),
                   std::move(*body)};
}

}  // namespace vaxo_core::parser::block_expressions
