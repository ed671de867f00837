// The declaration pass over expressions and the static checks on literal
// operands. It writes no code and takes no temporary register: it declares
// the names bound by `is` patterns (each takes its variable's register),
// records warnings and hints, and the tags and keyword references of calls
// and of the scope-opening forms (whose contents are declared later, by their
// own code, inside their own scope).

#include <type_traits>
#include <variant>
#include <vector>

#include "core/emitter/emitter.h"

namespace vaxo_core::emitter {

namespace {

// True for a literal token or an interpolated string. The callee and indexing checks use it to
// report a literal head with LiteralNotCallable or LiteralNotIndexable.
bool is_literal_like(const Expression& e) { return e.is_literal() || e.is_interpolated_string(); }

// The parenthesised expressions whose parentheses say nothing.
bool needs_no_parentheses(const Expression& e) {
  if (const auto* record = e.get_if<Expression::Record>()) {
    // The brace form is no record literal in parentheses' eyes.
    return !(record->open.get() == Operator::OpenBrace && record->close.get() == Operator::CloseBrace);
  }
  // For these node kinds, a Grouping around them is reported as UnnecessaryParentheses. Any other
  // kind, such as an infix, prefix or `is` expression, returns false and its parentheses are left
  // unreported.
  return e.is<Expression::Literal>() || e.is<Expression::InterpolatedString>() || e.is<Expression::Variable>() ||
         e.is<Expression::Grouping>() || e.is<Expression::Array>() || e.is<Expression::Call>() ||
         e.is<Expression::Extension>() || e.is<Expression::Access>() || e.is<Expression::Index>() ||
         e.is<Expression::NonNil>();
}

}  // namespace

// Variables and literals return before the EmitDepth guard is taken, so they cost no depth from
// budget_.
void Emitter::declare_expression(const Expression& outer) {
  // Half the nodes are names and literals: nothing to declare, no level.
  if (outer.is_variable() || outer.is_literal()) return;
  // The guard is held until this call returns, so each nested declare_expression below counts
  // against budget_ one level deeper.
  EmitDepth depth(budget_);
  // The forms' tags and keyword references are all tags: without tags their
  // tokens are not even read. Asked only by those forms.
  auto tags = [this] { return diagnostics.should_push(DiagnosticCode::IfExpression); };
  // The last branch's static_assert fires at compile time for any node alternative that no branch
  // names.
  std::visit(
      [&](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Expression::Literal> || std::is_same_v<T, Expression::Variable> ||
                      std::is_same_v<T, Expression::Block> || std::is_same_v<T, Expression::Function> ||
                      std::is_same_v<T, Expression::Unknown>) {
          // Leaves, and forms whose own code declares their contents.
        } else if constexpr (std::is_same_v<T, Expression::InterpolatedString>) {
          // Each embedded expression is declared in source order. The text pieces need nothing.
          for (const Expression& e : n.expressions) declare_expression(e);
        } else if constexpr (std::is_same_v<T, Expression::Grouping>) {
          if (needs_no_parentheses(*n.expression)) {
            // The hint spans from the open to the close parenthesis. The inner expression is still
            // declared below.
            diagnostics.push(DiagnosticCode::UnnecessaryParentheses,
                             span(n.open_paren.range(), n.close_paren.range()));
          }
          declare_expression(*n.expression);
        } else if constexpr (std::is_same_v<T, Expression::Record>) {
          using Member = parser::RecordElementBase<Expression, Expression>;
          // An InterpolateNamed member has its name expression declared first. The visit below
          // then declares every member's value, so such a member has both its name and its value
          // declared, in the same order that emission evaluates them.
          for (const parser::RecordItem& item : n.elements) {
            if (const auto* m = std::get_if<Member::InterpolateNamed>(&item.element.node)) {
              declare_expression(*m->name_expression);
            }
            std::visit([&](const auto& m) { declare_expression(*m.value); }, item.element.node);
          }
        } else if constexpr (std::is_same_v<T, Expression::Array>) {
          for (const parser::ArrayLiteralItem& item : n.items) {
            // A spread declares its value and a range declares both bounds. Any other element is
            // taken as an Iterable::Value through std::get.
            if (const auto* spread = item.element.as_spread()) {
              declare_expression(*spread->value);
            } else if (const auto* r = std::get_if<parser::Iterable::Range>(&item.element.as_element()->value->node)) {
              declare_expression(*r->range.start);
              declare_expression(*r->range.end);
            } else {
              declare_expression(std::get<parser::Iterable::Value>(item.element.as_element()->value->node).value);
            }
          }
        } else if constexpr (Expression::kIsChainLink<T>) {
          // A chain link hands the whole chain to declare_chain, which walks its links in one
          // frame instead of recursing once per link.
          declare_chain(outer, n, false);
        } else if constexpr (std::is_same_v<T, Expression::Prefix>) {
          declare_expression(*n.operand);
          // Only a literal operand can be checked statically. For example, an arithmetic prefix
          // operator on a string literal pushes NonNumberInArithmetic.
          if (const auto* lit = n.operand->template get_if<Expression::Literal>()) {
            check_static_operator_usage(n.op.get(), lit->literal.get());
          }
        } else if constexpr (std::is_same_v<T, Expression::Is>) {
          // The tested expression is declared before the pattern. The pattern's names are then
          // bound with BindType::Init.
          declare_expression(*n.expression);
          declare_pattern(*n.pattern, BindType::Init);
        } else if constexpr (std::is_same_v<T, Expression::Loop>) {
          // Returning here skips only the tags for this node. The loop body is still declared
          // later by its own code.
          if (!tags()) return;
          diagnostics.push(DiagnosticCode::LoopExpression, span(n.loop_keyword.range(), range(*n.body)));
          diagnostics.push(DiagnosticCode::KeywordLoop, n.loop_keyword.range());
        } else if constexpr (std::is_same_v<T, Expression::While>) {
          if (!tags()) return;
          // With an else block, the WhileExpression tag runs to the end of the else body, so it
          // covers the whole while-else.
          ByteRange end = n.else_block ? range(*n.else_block->body) : range(*n.body);
          diagnostics.push(DiagnosticCode::WhileExpression, span(n.while_keyword.range(), end));
          diagnostics.push(DiagnosticCode::KeywordWhile, n.while_keyword.range());
          if (n.else_block) diagnostics.push(DiagnosticCode::KeywordElse, n.else_block->else_keyword.range());
        } else if constexpr (std::is_same_v<T, Expression::ForIn>) {
          if (!tags()) return;
          ByteRange end = n.else_block ? range(*n.else_block->body) : range(*n.body);
          diagnostics.push(DiagnosticCode::ForExpression, span(n.for_keyword.range(), end));
          diagnostics.push(DiagnosticCode::KeywordFor, n.for_keyword.range());
          // The `in` keyword belongs to the loop's source clause.
          diagnostics.push(DiagnosticCode::KeywordIn, n.source->in_keyword.range());
          if (n.else_block) diagnostics.push(DiagnosticCode::KeywordElse, n.else_block->else_keyword.range());
        } else if constexpr (std::is_same_v<T, Expression::If>) {
          // One tag over the whole else-if chain, one reference per keyword.
          if (!tags()) return;
          // range(outer) covers the whole else-if chain, so one IfExpression tag serves every
          // branch.
          diagnostics.push(DiagnosticCode::IfExpression, range(outer));
          diagnostics.push(DiagnosticCode::KeywordIf, n.if_keyword.range());
          // The walk follows else bodies while each one is itself an If, and stops at the first
          // body that is not. For `if a {} else if b {} else {}` it pushes If, Else, If, Else.
          const parser::ElseBlock* e = n.else_block ? &*n.else_block : nullptr;
          while (e != nullptr) {
            diagnostics.push(DiagnosticCode::KeywordElse, e->else_keyword.range());
            const auto* next = e->body->template get_if<Expression::If>();
            if (next == nullptr) break;
            diagnostics.push(DiagnosticCode::KeywordIf, next->if_keyword.range());
            e = next->else_block ? &*next->else_block : nullptr;
          }
        } else if constexpr (std::is_same_v<T, Expression::Cond>) {
          ByteRange whole = range(outer);
          // PreferIfExpression is pushed before the tags() probe, so this hint is recorded even
          // when tags are not.
          diagnostics.push(DiagnosticCode::PreferIfExpression, whole);
          if (!tags()) return;
          diagnostics.push(DiagnosticCode::IfExpression, whole);
          // The `?` and `:` tokens are referenced as the if and else keywords of the conditional.
          diagnostics.push(DiagnosticCode::KeywordIf, n.question.range());
          diagnostics.push(DiagnosticCode::KeywordElse, n.otherwise->colon.range());
        } else if constexpr (std::is_same_v<T, Expression::Match>) {
          if (!tags()) return;
          diagnostics.push(DiagnosticCode::MatchExpression, range(outer));
          diagnostics.push(DiagnosticCode::KeywordMatch, n.match_keyword.range());
          // The keywords are gathered into one local vector and handed over in a single extend.
          // Each case keyword comes before its guard's `if`.
          std::vector<SourceDiagnostic> keywords;
          for (const parser::MatchCase& c : n.body->cases) {
            keywords.push_back({c.case_keyword.range(), DiagnosticCode::KeywordCase});
            if (c.guard) keywords.push_back({c.guard->if_keyword.range(), DiagnosticCode::KeywordIf});
          }
          diagnostics.extend(std::move(keywords));
        } else {
          static_assert(kUnhandled<T>);
        }
      },
      outer.node);
}

// Pushes the call's tags, then declares the callee expression, then each argument value in order.
// Extension calls come here with their receiver.
void Emitter::declare_call(const Expression* receiver, const parser::TokenRef& l, const parser::TokenRef& r,
                           const parser::Callable& callable, std::span<const parser::ArgumentItem> args) {
  declare_call_tags(receiver, l, r, callable, args);
  // A named callee, the usual one, has nothing to check or declare.
  if (const Expression* e = callable.node.expression(); e != nullptr && !e->is_variable()) {
    declare_callable_expr(*e);
  }
  for (const parser::ArgumentItem& item : args) {
    // visit_node reaches each argument alternative's value, whatever the argument kind.
    parser::visit_node([&](const auto& a) { declare_expression(*a.value); }, item.element.node);
  }
}

void Emitter::declare_call_tags(const Expression* receiver, const parser::TokenRef& l, const parser::TokenRef& r,
                                const parser::Callable& callable, std::span<const parser::ArgumentItem> args) {
  // All call tags depend on config.diagnostic_tag. Without it, nothing is pushed here.
  if (config.diagnostic_tag) {
    ByteRange callee = range(callable);
    // An extension call's tag starts at its receiver. A plain call's tag starts at the callee.
    // Both end at the closing token r.
    std::size_t start = receiver != nullptr ? range(*receiver).start : callee.start;
    diagnostics.push(receiver != nullptr ? DiagnosticCode::ExtensionCall : DiagnosticCode::FunctionCall,
                     ByteRange{start, r.range().end});
    if (receiver != nullptr) diagnostics.push(DiagnosticCode::ArgumentExtension, range(*receiver));
    diagnostics.push(DiagnosticCode::Callable, callee);
    diagnostics.push(DiagnosticCode::ArgumentStart, l.range());
    for (const parser::ArgumentItem& item : args) {
      // Each spread argument gets a reference on its spread token, and each argument's trailing
      // comma gets an ArgumentComma reference.
      if (const auto* spread = item.element.as_spread()) {
        diagnostics.push(DiagnosticCode::ArgumentSpread, spread->spread.range());
      }
      if (const Token* comma = item.tail_comma()) diagnostics.push(DiagnosticCode::ArgumentComma, comma->range);
    }
    diagnostics.push(DiagnosticCode::ArgumentEnd, r.range());
  }
}

void Emitter::declare_cond_expr(const Expression& cond) {
  // A literal condition that is not a boolean literal, such as a number or a string, is reported
  // as NonBooleanInLogical. It is then declared like any condition.
  if (const auto* lit = cond.get_if<Expression::Literal>(); lit != nullptr && !lit->literal->kind.is_boolean_literal()) {
    diagnostics.push(DiagnosticCode::NonBooleanInLogical, lit->literal.range());
  }
  declare_expression(cond);
}

void Emitter::declare_callable_expr(const Expression& callable) {
  // For `((f))()`, the outer pair is kept quiet. Declaring the inner grouping still reports the
  // inner parentheses around f.
  if (const auto* g = callable.get_if<Expression::Grouping>()) {
    const Expression& inner = *g->expression;
    // A parenthesised name is called through the guarded dynamic path; its
    // parentheses are not needless.
    if (inner.is_variable() || inner.is_grouping()) {
      declare_expression(inner);
      return;
    }
  }
  // A literal or interpolated-string callee is reported but still declared, so names inside an
  // interpolated string are bound.
  if (is_literal_like(callable)) diagnostics.push(DiagnosticCode::LiteralNotCallable, range(callable));
  declare_expression(callable);
}

void Emitter::declare_indexing_expr(const Expression& record_like) {
  // The same check as for callees, applied to the head of a member access or an index.
  if (is_literal_like(record_like)) diagnostics.push(DiagnosticCode::LiteralNotIndexable, range(record_like));
  declare_expression(record_like);
}

// Checks one literal operand against its operator. A word operator is mapped to its spelled form
// and only the logical rule is checked. A symbol operator is checked by category: arithmetic wants
// a number or NaN literal, logical wants a boolean, and comparison wants a number, NaN or string.
void Emitter::check_static_operator_usage(const Token& op, const Token& literal) {
  const TokenKind& kind = literal.kind;
  // A keyword operator whose spelled form is not logical returns without any check.
  if (std::optional<Keyword> keyword = keyword_of(op.kind)) {
    const std::optional<Operator> spelled = spelled_operator(*keyword);
    if (spelled && lexer::is_logical(*spelled) && !kind.is_boolean_literal()) {
      diagnostics.push(DiagnosticCode::NonBooleanInLogical, literal.range);
    }
    return;
  }
  std::optional<Operator> o = operator_of(op.kind);
  // A token that is neither a keyword operator nor an operator gets no check.
  if (!o) return;
  if (lexer::is_arithmetic(*o)) {
    if (!kind.is_number_nan_literal()) diagnostics.push(DiagnosticCode::NonNumberInArithmetic, literal.range);
  } else if (lexer::is_logical(*o)) {
    if (!kind.is_boolean_literal()) diagnostics.push(DiagnosticCode::NonBooleanInLogical, literal.range);
  } else if (lexer::is_comparison(*o)) {
    if (!kind.is_number_nan_literal() && !kind.is_string()) {
      diagnostics.push(DiagnosticCode::NonNumberOrStringInComparison, literal.range);
    }
  }
}

// Walks only to bind the names of nested `is` patterns. It pushes no hints, no tags and no
// operator checks. Unlike declare_expression, every node here takes a depth level, including
// variables and literals.
void Emitter::declare_is_names(const Expression& outer) {
  EmitDepth depth(budget_);
  std::visit(
      [&](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Expression::InterpolatedString>) {
          for (const Expression& e : n.expressions) declare_is_names(e);
        } else if constexpr (std::is_same_v<T, Expression::Grouping>) {
          declare_is_names(*n.expression);
        } else if constexpr (std::is_same_v<T, Expression::NonNil>) {
          declare_is_names(*n.expression);
        } else if constexpr (std::is_same_v<T, Expression::Record>) {
          using Member = parser::RecordElementBase<Expression, Expression>;
          for (const parser::RecordItem& item : n.elements) {
            if (const auto* m = std::get_if<Member::InterpolateNamed>(&item.element.node)) {
              declare_is_names(*m->name_expression);
            }
            std::visit([&](const auto& m) { declare_is_names(*m.value); }, item.element.node);
          }
        } else if constexpr (std::is_same_v<T, Expression::Array>) {
          for (const parser::ArrayLiteralItem& item : n.items) {
            if (const auto* spread = item.element.as_spread()) {
              declare_is_names(*spread->value);
            } else if (const auto* r = std::get_if<parser::Iterable::Range>(&item.element.as_element()->value->node)) {
              declare_is_names(*r->range.start);
              declare_is_names(*r->range.end);
            } else {
              declare_is_names(std::get<parser::Iterable::Value>(item.element.as_element()->value->node).value);
            }
          }
        } else if constexpr (Expression::kIsChainLink<T>) {
          declare_chain(outer, n, true);
        } else if constexpr (std::is_same_v<T, Expression::Prefix>) {
          declare_is_names(*n.operand);
        } else if constexpr (std::is_same_v<T, Expression::Is>) {
          declare_is_names(*n.expression);
          // The pattern's names are declared through declare_pattern_names rather than
          // declare_pattern.
          declare_pattern_names(*n.pattern, BindType::Init, false);
        } else {
          // Leaves, and the forms that open a scope of their own (blocks,
          // loops, conditionals, match, functions) and declare their contents
          // themselves.
        }
      },
      outer.node);
}

// A head that is a link, or null once the head is declared here.
template <typename Link>
const Expression* Emitter::declare_link_begin(const Link& n, bool is_names_only) {
  // Returns the head when that head is itself a chain link, so the caller can keep descending
  // without recursion. Otherwise the head is declared here and null is returned.
  const Expression* head;
  if constexpr (std::is_same_v<Link, Expression::Call>) {
    // Tags are pushed as each call link is begun, so in a chain of calls the outermost call's tags
    // come first.
    if (!is_names_only) declare_call_tags(nullptr, n.open_paren, n.close_paren, n.callee, n.arguments);
    head = n.callee.node.expression();
    // A callee with no expression has no head to declare.
    if (head == nullptr) return nullptr;
    if (head->is_chain_link()) return head;
    // A named callee, the usual one, has nothing to check or declare.
    if (is_names_only) {
      declare_is_names(*head);
    } else if (!head->is_variable()) {
      declare_callable_expr(*head);
    }
    return nullptr;
  } else if constexpr (std::is_same_v<Link, Expression::TaggedString>) {
    // A tagged string's tag goes through declare_callable_expr even when it is a plain variable.
    // That call then returns at declare_expression's early check.
    head = n.tag.get();
    if (head->is_chain_link()) return head;
    is_names_only ? declare_is_names(*head) : declare_callable_expr(*head);
    return nullptr;
  } else if constexpr (std::is_same_v<Link, Expression::Infix>) {
    head = n.left.get();
  } else if constexpr (std::is_same_v<Link, Expression::NonNil>) {
    head = n.expression.get();
  } else if constexpr (std::is_same_v<Link, Expression::Extension>) {
    head = n.receiver.get();
  } else {
    head = n.object.get();
  }
  if (head->is_chain_link()) return head;
  if (is_names_only) {
    declare_is_names(*head);
  } else if constexpr (std::is_same_v<Link, Expression::Access> || std::is_same_v<Link, Expression::Index>) {
    declare_indexing_expr(*head);
  } else {
    declare_expression(*head);
  }
  return nullptr;
}

// A link's parts after its head.
template <typename Link>
void Emitter::declare_link_finish(const Link& n, bool is_names_only) {
  // One helper serves both modes: name binding only, or a full declaration.
  auto declare = [&](const Expression& e) { is_names_only ? declare_is_names(e) : declare_expression(e); };
  if constexpr (std::is_same_v<Link, Expression::Call>) {
    for (const parser::ArgumentItem& item : n.arguments) {
      parser::visit_node([&](const auto& a) { declare(*a.value); }, item.element.node);
    }
  } else if constexpr (std::is_same_v<Link, Expression::Infix>) {
    // The left operand was already declared as this link's head. In names-only mode the operator
    // checks are skipped.
    declare(*n.right);
    if (is_names_only) return;
    // Both operands are checked when they are literals. With an arithmetic operator, `1 <op> "a"`
    // passes on the left operand and reports the right one.
    if (const auto* lit = n.left->template get_if<Expression::Literal>()) {
      check_static_operator_usage(n.op.get(), lit->literal.get());
    }
    if (const auto* lit = n.right->template get_if<Expression::Literal>()) {
      check_static_operator_usage(n.op.get(), lit->literal.get());
    }
  } else if constexpr (std::is_same_v<Link, Expression::Index>) {
    declare(*n.index);
  } else if constexpr (std::is_same_v<Link, Expression::TaggedString>) {
    declare(*n.string);
  } else if constexpr (std::is_same_v<Link, Expression::Extension>) {
    if (!is_names_only) {
      // In full mode the receiver was declared as the head. declare_call then pushes the
      // ExtensionCall tags and declares the callee and the arguments.
      declare_call(n.receiver.get(), n.call->open_paren, n.call->close_paren, n.call->callee, n.call->arguments);
      return;
    }
    // In names-only mode the callee expression and arguments are walked without any tags.
    if (const Expression* e = n.call->callee.node.expression()) declare(*e);
    for (const parser::ArgumentItem& item : n.call->arguments) {
      parser::visit_node([&](const auto& a) { declare(*a.value); }, item.element.node);
    }
  } else if constexpr (std::is_same_v<Link, Expression::Slice>) {
    // A slice of a literal is not reported.
    if (n.bounds->start) declare(*n.bounds->start);
    if (n.bounds->end) declare(*n.bounds->end);
  }
}

// A chain (`a + b + c`, `a.b().c[d]!`) in one frame, however long: going
// down the heads (Expression::chain_head), each link's work before its head;
// then each link's parts after its head, from the innermost out.
template <typename Link>
void Emitter::declare_chain(const Expression& whole, const Link& top, bool is_names_only) {
  // A non-null result means the top link's head is another link, so the rest of the chain is
  // walked by declare_chain_below.
  if (const Expression* head = declare_link_begin(top, is_names_only)) {
    return declare_chain_below(whole, head, is_names_only);
  }
  // A chain of one link, the commonest.
  declare_link_finish(top, is_names_only);
}

// Walks the chain with the shared chain_ stack instead of recursion. Each link is begun going down
// and pushed. The innermost link is finished at once, then the pushed links are popped and
// finished outward. For `a + b + c`, operands are declared in the order a, b, c.
void Emitter::declare_chain_below(const Expression& whole, const Expression* head, bool is_names_only) {
  // Only chain-link alternatives reach f. Any other node here is unreachable, because only heads
  // that pass is_chain_link are followed.
  auto visit_link = [&]<typename F>(const Expression& link, F&& f) {
    using R = std::invoke_result_t<F&, const Expression::Infix&>;
    return std::visit(
        [&](const auto& n) -> R {
          if constexpr (Expression::kIsChainLink<std::remove_cvref_t<decltype(n)>>) {
            return f(n);
          } else {
            unreachable(link, link);
          }
        },
        link.node);
  };
  auto begin = [&](const auto& n) { return declare_link_begin(n, is_names_only); };
  auto finish = [&](const auto& n) { declare_link_finish(n, is_names_only); };
  // base marks where this chain's entries start. A chain nested inside a link's parts pushes above
  // base and pops back before control returns here.
  const std::size_t base = chain_.size();
  // The top link was already begun by declare_chain, so it is pushed first and finished last. Only
  // the .link field is read here. The registers stay default.
  chain_.push_back({&whole, Register(), Register()});
  const Expression* link = head;
  // The loop stops at the first link whose head is not a link. That head has already been declared
  // by begin.
  while ((head = visit_link(*link, begin)) != nullptr) {
    chain_.push_back({link, Register(), Register()});
    link = head;
  }
  visit_link(*link, finish);
  while (chain_.size() > base) {
    // Copying the link before popping matters, because finishing it may push and pop a nested
    // chain on the same stack.
    const Expression* pending = chain_.back().link;
    chain_.pop_back();
    visit_link(*pending, finish);
  }
}

}  // namespace vaxo_core::emitter
