/*
 * Walks a parsed tree to gather diagnostics and to compute byte ranges. Gathering appends each
 * Unknown node's errors and token diagnostics to the collector. Where the Unknown node holds a
 * recovered node, that node replaces it. Every ancestor of a replaced node is then refreshed
 * bottom-up so its stored heights and ranges cover the new child. Subtrees whose summary holds no
 * recovery are skipped, and chains and else-if chains are walked with explicit vectors rather than
 * recursion. The range half builds one overload set per node kind from per-alternative lambdas and
 * instantiates range_of for every listed alternative.
 */
#include "core/parser/ast_walker.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "core/parser/ast_alternatives.h"
#include "core/parser/tree_parts.h"

namespace vaxo_core::parser {
namespace {

// Merges several lambdas into one callable whose call operator set is the union of theirs, for use
// with std::visit and visit_node.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Deduction guide so that Overloaded{lambda, lambda} deduces the lambda types without naming them.
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// ---- collect_diagnostics over the parts of a node -------------------------

using Collector = DiagnosticsCollector;

// Each part reports whether a node below it was replaced by its recovered
// node: only then do the heights and ranges above it need computing again.
bool collect_node(Expression& e, Collector& c);
bool collect_node(Pattern& p, Collector& c);
bool collect_node(Statement& s, Collector& c);

// Collects from every part, with no short cut once one has changed. A token
// keeps its range: nothing above it changes.
struct CollectParts {
  Collector& collector;
  bool changed = false;
  // Compared by address, so the chain walkers can hand over the head or else branch they handle
  // themselves and have it left out here.
  const void* skip = nullptr;  // a part left out
  void operator()(Exactly<TokenRef> auto& t) { collect_diagnostics(t, collector); }
  void operator()(NodePart auto& n) {
    // collect_node is evaluated before the `||`, so a changed flag that is already true never
    // short-cuts the collection of later parts.
    if (static_cast<const void*>(&n) != skip) changed = collect_node(n, collector) || changed;
  }
};

// For part holders that keep no refreshable range themselves: it reports whether a child was
// replaced but refreshes nothing.
template <typename T>
bool collect_parts(T& t, Collector& c) {
  CollectParts parts{c};
  for_each_part(t, parts);
  return parts.changed;
}
// For a node kind; when it returns true, the caller must refresh n so its cached range and height
// match the new children.
template <NodePart N>
bool collect_parts_of(N& n, Collector& c) {
  CollectParts parts{c};
  for_each_part_of(n, parts);
  return parts.changed;
}

// Errors first, then the tokens; then the recovered node, resolved before it
// takes the Unknown node's place. True when it did.
template <typename Node>
bool collect_unknown(Node& self, typename Node::Unknown& unknown, Collector& c) {
  c.append(unknown.errors);
  for (TokenRef& t : unknown.tokens) collect_diagnostics(t, c);
  // With no recovered node, the Unknown node stays in place and nothing above it needs refreshing.
  if (!unknown.recovered) return false;
  // Moved out first because self owns unknown: assigning over self destroys unknown, and the
  // recovered node must outlive that.
  std::unique_ptr<Node> recovered = std::move(unknown.recovered);
  // The recovered node is resolved before it moves, so nested Unknown nodes inside it are replaced
  // and their diagnostics appended in tree order. Its result is not needed, because self changes
  // either way.
  collect_node(*recovered, c);
  self = std::move(*recovered);
  return true;
}

// A chain, down its heads in one frame however long (chain_head): the head
// is each link's first part, collected before the others.
template <typename N>
bool collect_chain(N& top, Collector& collector) {
  std::vector<N*> above;  // only for a chain
  N* at = &top;
  N* head = top.chain_head();
  // Descends only while the head still holds recovery and is itself a link. A head without
  // recovery ends the walk, and collect_node on it returns at once.
  while (head != nullptr && head->summary.holds_recovery && head->is_chain_link()) {
    above.push_back(at);
    at = head;
    head = head->chain_head();
  }
  // The deepest head is collected first, so its diagnostics come before those of the other parts
  // of every link above it.
  bool changed = head != nullptr && collect_node(*head, collector);
  // Climbs back up the saved links. Once any level has changed, every level above is refreshed
  // too. Example: links L3→L2→L1 with a change under L1 refresh L1, then L2, then L3.
  for (;;) {
    CollectParts rest{collector};
    rest.skip = at->chain_head();
    for_each_part_of(*at, rest);
    changed = rest.changed || changed;
    if (changed) at->refresh();
    if (above.empty()) return changed;
    at = above.back();
    above.pop_back();
  }
}

// An else-if chain, down its else branches in one frame however long
// (Expression::else_if): the branch is each if's last part, collected after
// the others.
bool collect_else_chain(Expression& top, Collector& collector) {
  // One entry per if in the chain, recording whether its own parts, apart from the else branch,
  // changed.
  struct Level {
    Expression* node;
    bool changed;
  };
  std::vector<Level> levels;
  Expression* at = &top;
  // Top-down, so each if's other parts are collected before its else branch, matching the branch
  // being the last part.
  while (at != nullptr) {
    CollectParts rest{collector};
    Expression* branch = at->else_if();
    rest.skip = branch;
    for_each_part_of(*at, rest);
    levels.push_back({at, rest.changed});
    // The walk continues only into a branch that holds recovery; any other branch has nothing to
    // collect.
    at = branch != nullptr && branch->summary.holds_recovery ? branch : nullptr;
  }
  bool changed = false;
  // Refreshes bottom-up with an accumulating flag. Example: levels [if1: no, if2: yes, if3: no]
  // refresh if2 and then if1, but not if3.
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    changed = level->changed || changed;
    if (changed) level->node->refresh();
  }
  return changed;
}

// A node whose parts hold no Unknown node and no owned token has nothing to
// collect and nothing to change.
bool collect_node(Expression& expression, Collector& collector) {
  // The summary prunes the walk: a subtree with no recovery costs one check.
  if (!expression.summary.holds_recovery) return false;
  if (auto* unknown = expression.get_if<Expression::Unknown>()) return collect_unknown(expression, *unknown, collector);
  // Long chains go to the iterative walkers, so the depth of recursion does not grow with chain
  // length.
  if (expression.is_chain_link()) return collect_chain(expression, collector);
  if (expression.else_if() != nullptr) return collect_else_chain(expression, collector);
  // Only a node whose child was replaced is refreshed; otherwise its stored range stays as it is.
  if (!collect_parts_of(expression, collector)) return false;
  expression.refresh();
  return true;
}

bool collect_node(Pattern& pattern, Collector& collector) {
  if (!pattern.summary.holds_recovery) return false;
  if (auto* unknown = pattern.get_if<Pattern::Unknown>()) return collect_unknown(pattern, *unknown, collector);
  if (pattern.is_chain_link()) return collect_chain(pattern, collector);
  if (!collect_parts_of(pattern, collector)) return false;
  pattern.refresh();
  return true;
}

bool collect_node(Statement& statement, Collector& collector) {
  if (!statement.summary.holds_recovery) return false;
  // An Unknown statement has no recovered node to install, so it only adds diagnostics and reports
  // no change.
  if (auto* unknown = statement.get_if<Statement::Unknown>()) {
    collector.append(unknown->errors);
    for (TokenRef& t : unknown->tokens) collect_diagnostics(t, collector);
    return false;
  }
  if (!collect_parts_of(statement, collector)) return false;
  statement.refresh();
  return true;
}

// ---- ranges --------------------------------------------------------------

ByteRange span(ByteRange first, ByteRange last) { return ByteRange{first.start, last.end}; }

template <typename T>
ByteRange unknown_range_of(const std::unique_ptr<T>& recovered, const NodeList<TokenRef>& tokens) {
  // Widens r to cover every token and the recovered node. With neither present, r is returned as
  // absent() left it.
  ByteRange r = ByteRange::absent();
  for (const TokenRef& t : tokens) {
    r.start = std::min(r.start, t->range.start);
    r.end = std::max(r.end, t->range.end);
  }
  if (recovered) {
    ByteRange inner = range(*recovered);
    r.start = std::min(r.start, inner.start);
    r.end = std::max(r.end, inner.end);
  }
  return r;
}

// The end of a loop or conditional: its else branch when there is one.
template <typename Body, typename Else>
ByteRange keyword_to_else(const TokenRef& keyword, const Body& body, const Else& else_block) {
  // else_block is tested and dereferenced like a pointer. Example: `while c {…} else {…}` ends at
  // the else block's end, not the body's.
  return else_block ? span(range(keyword), range(*else_block)) : span(range(keyword), range(body));
}

template <typename E, typename S>
ByteRange array_element_range(const ArrayElementBase<E, S>& element) {
  return visit_node(Overloaded{
                        [](const typename ArrayElementBase<E, S>::Element& e) { return range(e.value); },
                        [](const typename ArrayElementBase<E, S>::Spread& s) {
                          // A spread element starts at its spread token and ends at its value.
                          return span(range(s.spread), range(s.value));
                        },
                    },
                    element.node);
}

template <typename T>
ByteRange list_item_range(const ListItem<T>& item) {
  ByteRange element = range(item.element);
  // A trailing comma belongs to the item: in `x,` the range runs from x through the comma.
  return item.comma ? span(element, range(*item.comma)) : element;
}

}  // namespace

// ---- collect_diagnostics -------------------------------------------------

void collect_diagnostics(Token& token, DiagnosticsCollector& collector) {
  // One level only: a nested recovery kind is installed as it is.
  if (auto errors = token.kind.unwrap()) collector.append(*errors);
}

void collect_diagnostics(TokenRef& token, DiagnosticsCollector& collector) {
  // Only an owned token carries a kind that may hold diagnostics; a reference without one
  // contributes nothing.
  if (Token* owned = token.owned_token()) collect_diagnostics(*owned, collector);
}

void collect_diagnostics(Expression& expression, DiagnosticsCollector& collector) {
  // The public entry drops the changed flag: there is no ancestor here left to refresh.
  collect_node(expression, collector);
}
void collect_diagnostics(Pattern& pattern, DiagnosticsCollector& collector) { collect_node(pattern, collector); }
void collect_diagnostics(Statement& statement, DiagnosticsCollector& collector) {
  collect_node(statement, collector);
}

// These kinds are collected part by part only. Their range() below is worked out from their parts
// on each call, so there is nothing stored to refresh.
void collect_diagnostics(Callable& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(ElseBlock& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(MatchCase& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(Iterable& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(Range& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(ParameterList& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(Script& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(ArrayLiteralItem& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(ArgumentItem& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(PatternItem& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(RecordItem& x, DiagnosticsCollector& c) { collect_parts(x, c); }
void collect_diagnostics(RecordPatternItem& x, DiagnosticsCollector& c) { collect_parts(x, c); }

// ---- range ---------------------------------------------------------------



// Each from the children's ranges, which nodes hold ready: O(1) per node.
// A node's constructor asks for its own alternative's (range_of): it knows
// the type, so no visit is needed.
namespace {
using E = Expression;
// Extension ends at its call's close paren and Cond ends at its otherwise branch's expression.
// Each range is read from children that already hold theirs.
const Overloaded kExpressionRanges{
    [](const E::Literal& x) { return range(x.literal); },
    [](const E::InterpolatedString& x) { return x.token->range; },
    [](const E::Variable& x) { return range(x.name); },
    [](const E::Grouping& x) { return span(range(x.open_paren), range(x.close_paren)); },
    [](const E::Record& x) { return span(range(x.open), range(x.close)); },
    [](const E::Array& x) { return span(range(x.open_bracket), range(x.close_bracket)); },
    [](const E::Call& x) { return span(range(x.callee), range(x.close_paren)); },
    [](const E::TaggedString& x) { return span(range(x.tag), range(x.string)); },
    [](const E::Extension& x) { return span(range(x.receiver), range(x.call->close_paren)); },
    [](const E::Access& x) { return span(range(x.object), range(x.name)); },
    [](const E::Index& x) { return span(range(x.object), range(x.close_bracket)); },
    [](const E::Slice& x) { return span(range(x.object), range(x.close_bracket)); },
    [](const E::NonNil& x) { return span(range(x.expression), range(x.exclamation)); },
    [](const E::Prefix& x) { return span(range(x.op), range(x.operand)); },
    [](const E::Infix& x) { return span(range(x.left), range(x.right)); },
    [](const E::Is& x) { return span(range(x.expression), range(x.pattern)); },
    [](const E::Block& x) { return span(range(x.open_brace), range(x.close_brace)); },
    [](const E::Loop& x) { return span(range(x.loop_keyword), range(x.body)); },
    [](const E::While& x) { return keyword_to_else(x.while_keyword, x.body, x.else_block); },
    [](const E::ForIn& x) { return keyword_to_else(x.for_keyword, x.body, x.else_block); },
    [](const E::If& x) { return keyword_to_else(x.if_keyword, x.then_block, x.else_block); },
    [](const E::Cond& x) { return span(range(x.condition), range(x.otherwise->else_expression)); },
    [](const E::Match& x) { return span(range(x.match_keyword), range(x.body->close_brace)); },
    [](const E::Function& x) { return span(range(x.fn_keyword), range(x.body)); },
    [](const E::Unknown& x) { return helper::unknown_range(x.recovered, x.tokens); },
};
}  // namespace

// For a node whose alternative is known only at run time: one visit picks the matching lambda.
ByteRange Expression::compute_range(const Node& node) { return std::visit(kExpressionRanges, node); }

namespace {
using P = Pattern;
const Overloaded kPatternRanges{
    [](const P::Grouping& x) { return span(range(x.open_paren), range(x.close_paren)); },
    [](const P::Literal& x) {
      // The range starts at the prefix when there is one, otherwise at the literal.
      return x.prefix ? span(range(*x.prefix), range(x.literal)) : range(x.literal);
    },
    [](const P::Constant& x) { return range(x.name); },
    [](const P::Relation& x) { return span(range(x.op), range(x.operand)); },
    [](const P::Range& x) { return span(range(x.start), range(x.end)); },
    [](const P::Discard& x) { return range(x.underscore); },
    [](const P::Bind& x) { return x.mut_keyword ? span(range(*x.mut_keyword), range(x.name)) : range(x.name); },
    [](const P::Record& x) { return span(range(x.open_paren), range(x.close_paren)); },
    [](const P::Array& x) { return span(range(x.open_bracket), range(x.close_bracket)); },
    [](const P::SpreadDiscard& x) { return ByteRange{x.position, x.position}; },
    [](const P::And& x) { return span(range(x.left), range(x.right)); },
    [](const P::Or& x) { return span(range(x.left), range(x.right)); },
    [](const P::Not& x) { return span(range(x.not_keyword), range(x.pattern)); },
    [](const P::Unknown& x) { return helper::unknown_range(x.recovered, x.tokens); },
};
}  // namespace

// Same dispatch as Expression::compute_range, over the pattern alternatives.
ByteRange Pattern::compute_range(const Node& node) { return std::visit(kPatternRanges, node); }

namespace {
using S = Statement;
const Overloaded kStatementRanges{
    [](const S::Empty& x) { return range(x.semicolon); },
    [](const S::Expression& x) { return span(range(x.expression), range(x.semicolon)); },
    [](const S::BlockExpression& x) { return range(x.expression); },
    [](const S::Bind& x) { return span(range(x.let_keyword), range(x.semicolon)); },
    [](const S::Rebind& x) { return span(range(x.pattern), range(x.semicolon)); },
    [](const S::Const& x) { return span(range(x.const_keyword), range(x.semicolon)); },
    [](const S::Assign& x) { return span(range(x.assignee), range(x.semicolon)); },
    [](const S::Function& x) { return span(range(x.fn_keyword), range(x.body)); },
    [](const S::Return& x) { return span(range(x.return_keyword), range(x.semicolon)); },
    [](const S::Break& x) { return span(range(x.break_keyword), range(x.semicolon)); },
    [](const S::Continue& x) { return span(range(x.continue_keyword), range(x.semicolon)); },
    [](const S::Unknown& x) { return range(x.tokens); },
};
}  // namespace

// Same dispatch over the statement alternatives. An Unknown statement takes the range of its token
// list.
ByteRange Statement::compute_range(const Node& node) { return std::visit(kStatementRanges, node); }

// One overload set over the three kinds: their alternatives are distinct types.
const Overloaded kRanges{kExpressionRanges, kPatternRanges, kStatementRanges};

// Defined here rather than in the header; the explicit instantiations below supply one definition
// per alternative.
template <typename Self>
template <typename A>
ByteRange ast_detail::TreeNode<Self>::range_of(const A& alt) {
  return kRanges(alt);
}

// Expanded once per alternative in each X-macro list, so every Node::Alt that a constructor may
// ask for has a range_of here.
#define VAXO_RANGE_OF(Node, Alt) template ByteRange ast_detail::TreeNode<Node>::range_of<Node::Alt>(const Node::Alt&);
VAXO_EXPRESSION_ALTERNATIVES(VAXO_RANGE_OF)
VAXO_PATTERN_ALTERNATIVES(VAXO_RANGE_OF)
VAXO_STATEMENT_ALTERNATIVES(VAXO_RANGE_OF)
#undef VAXO_RANGE_OF

ByteRange range(const Callable& callable) {
  // A Type callable spans just its type keyword; an expression callable spans its expression.
  return visit_node(Overloaded{
                        [](const Callable::Type& x) { return range(x.type_keyword); },
                        [](const Callable::ExpressionPart<const Expression>& x) { return range(x.expression); },
                    },
                    callable.node);
}

ByteRange range(const ElseBlock& x) { return span(range(x.else_keyword), range(x.body)); }
ByteRange range(const MatchCase& x) { return span(range(x.case_keyword), range(x.body)); }

ByteRange range(const Iterable& iterable) {
  return std::visit(Overloaded{
                        [](const Iterable::Range& x) { return range(x.range); },
                        [](const Iterable::Value& x) { return range(x.value); },
                    },
                    iterable.node);
}

ByteRange range(const Range& x) { return span(range(x.start), range(x.end)); }
ByteRange range(const ParameterList& x) { return span(range(x.open_paren), range(x.close_paren)); }

ByteRange range(const Script& script) {
  // The script starts at its first statement, else at its value, else only eof's range is used. An
  // empty script thus spans only its eof token.
  if (!script.statements.empty()) return span(range(script.statements.front()), range(script.eof));
  if (script.value) return span(range(script.value), range(script.eof));
  return range(script.eof);
}

ByteRange range(const ArrayLiteralItem& x) { return list_item_range(x); }
ByteRange range(const ArgumentItem& x) { return list_item_range(x); }
ByteRange range(const PatternItem& x) { return list_item_range(x); }
ByteRange range(const ArrayElementBase<Iterable, Expression>& x) { return array_element_range(x); }
ByteRange range(const ArrayElementBase<Expression, Expression>& x) { return array_element_range(x); }
ByteRange range(const ArrayElementBase<Pattern, Pattern>& x) { return array_element_range(x); }

namespace helper {

// One name for both recovered types, so the Unknown lambdas in the expression and pattern tables
// can make the same call.
ByteRange unknown_range(const std::unique_ptr<Expression>& recovered, const NodeList<TokenRef>& tokens) {
  return unknown_range_of(recovered, tokens);
}
ByteRange unknown_range(const std::unique_ptr<Pattern>& recovered, const NodeList<TokenRef>& tokens) {
  return unknown_range_of(recovered, tokens);
}

}  // namespace helper
}  // namespace vaxo_core::parser

