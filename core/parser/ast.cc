/*
 * Computes the one-word summary that every Expression, Pattern and Statement records: its height
 * in the low 31 bits and kHoldsRecovery when it or a part below holds an Unknown node or an owned
 * token. Each node adds its own levels to its tallest part, except along chains and else-if
 * chains, where a head that is itself a link adds no level. The summary functions are instantiated
 * here for every alternative, so that TreeNode::init in the header can call them. The file also
 * builds the Unknown nodes that carry parse diagnostics.
 */
#include "core/parser/ast.h"

#include <algorithm>

#include "core/diagnostic/internal_error.h"
#include "core/parser/ast_alternatives.h"
#include "core/parser/parser_context.h"
#include "core/parser/tree_parts.h"

namespace vaxo_core::parser {
namespace {

// Summaries (ast_detail::kHoldsRecovery and the height) are read one level
// deep: a child node's was recorded when it was built, so nothing here
// recurses through nodes.
using ast_detail::kHoldsRecovery;

// Takes the tallest height among the summaries and ORs their flags, comparing heights with the
// flag masked off; combine_all(3, 5 | kHoldsRecovery) gives 5 | kHoldsRecovery.
template <typename... S>
constexpr std::uint32_t combine_all(S... s) {
  std::uint32_t tallest = 0;
  std::uint32_t any = 0;
  ((tallest = std::max(tallest, s & ~kHoldsRecovery), any |= s), ...);
  return tallest | (any & kHoldsRecovery);
}

// The tallest node among a part's parts, and whether any holds recovery.
struct SummaryOfParts {
  std::uint32_t tallest = 0;
  std::uint32_t any = 0;
  // Compared by address with each node part; the link and else-if summaries set it to the head, so
  // that the head is counted on its own terms and not raised with the rest.
  const void* skip = nullptr;  // a part left out
  void operator()(Exactly<TokenRef> auto& t) {
    // An owned token sets the flag but adds no height, since a token is no node.
    if (t.is_owned()) any |= kHoldsRecovery;
  }
  void operator()(NodePart auto& n) {
    if (static_cast<const void*>(&n) == skip) return;
    tallest = std::max<std::uint32_t>(tallest, n.summary.height);
    if (n.summary.holds_recovery) any |= kHoldsRecovery;
  }
};

template <typename T>
std::uint32_t part_summary(const T& t) {
  SummaryOfParts parts;
  for_each_part(t, parts);
  return parts.tallest | parts.any;
}

// `own` levels above the tallest part; an Unknown node always holds recovery.
template <typename Unknown, typename A>
std::uint32_t alternative_summary(const A& alt, std::uint32_t own) {
  // Example: with `own` 1 and parts 3 | kHoldsRecovery, the result is 4 | kHoldsRecovery.
  const std::uint32_t parts = part_summary(alt);
  const std::uint32_t unknown = std::is_same_v<A, Unknown> ? kHoldsRecovery : 0;
  return (own + (parts & ~kHoldsRecovery)) | (parts & kHoldsRecovery) | unknown;
}

// The levels of stack a node takes in the passes over the tree, beyond its
// parts' (TreeCost, parser_context.h).
template <typename A>
constexpr std::uint32_t own_levels() {
  using E = Expression;
  using P = Pattern;
  if constexpr (std::is_same_v<A, E::Extension>) return kTreeCost.extension;
  if constexpr (std::is_same_v<A, E::Array>) return kTreeCost.array;
  if constexpr (std::is_same_v<A, E::Record>) return kTreeCost.record;
  if constexpr (std::is_same_v<A, E::Index> || std::is_same_v<A, E::Slice>) return kTreeCost.index;
  if constexpr (std::is_same_v<A, E::TaggedString>) return kTreeCost.tagged;
  if constexpr (std::is_same_v<A, E::If>) return kTreeCost.if_else;
  if constexpr (std::is_same_v<A, E::ForIn>) return kTreeCost.for_in;
  if constexpr (std::is_same_v<A, E::Match>) return kTreeCost.match;
  if constexpr (std::is_same_v<A, P::Array>) return kTreeCost.array_pattern;
  if constexpr (std::is_same_v<A, P::Record>) return kTreeCost.record_pattern;
  if constexpr (std::is_same_v<A, E::Unknown> || std::is_same_v<A, P::Unknown> ||
                std::is_same_v<A, Statement::Unknown>)
    return kTreeCost.unknown;
  // Every kind not listed above takes one level.
  return 1;
}

// Adds levels to the height and keeps the flag; raise(2 | kHoldsRecovery, 1) gives 3 |
// kHoldsRecovery.
std::uint32_t raise(std::uint32_t summary, std::uint32_t levels) {
  return ((summary & ~kHoldsRecovery) + levels) | (summary & kHoldsRecovery);
}

template <typename N>
std::uint32_t summary_of(const N& n) {
  return n.summary.height | (n.summary.holds_recovery ? kHoldsRecovery : 0);
}

// The passes read a chain down its heads in one frame (chain_head): a head
// that is a link adds no level, any other head `levels`.
template <typename N>
std::uint32_t head_summary(const N* head, std::uint32_t levels) {
  // An absent head gives 0, which combine_all ignores.
  if (head == nullptr) return 0;
  // For `a + b + c`, the outer Infix's head `a + b` is a link of height 2, so it contributes 2 and
  // not 2 plus the Infix's own levels.
  return head->is_chain_link() ? summary_of(*head) : raise(summary_of(*head), levels);
}

// A call's arguments take more stack than its callee: a suffix chain counts
// less than calls nested in arguments.
std::uint32_t call_summary(const Expression::Call& call) {
  // The boxed `type` pseudo-call has no expression node, so its parts are raised by call_callee;
  // an expression callee goes through head_summary, so a callee that is a link adds no level.
  const std::uint32_t callee = call.callee.node.as_type() != nullptr
                                   ? raise(part_summary(call.callee), kTreeCost.call_callee)
                                   : head_summary(call.callee.node.expression(), kTreeCost.call_callee);
  const std::uint32_t arguments = part_summary(call.arguments);
  const std::uint32_t tokens = combine_all(part_summary(call.open_paren), part_summary(call.close_paren));
  // Arguments are raised only when their height is not zero, so an empty argument list, or one
  // that only sets the flag, adds no level.
  return combine_all(callee, (arguments & ~kHoldsRecovery) != 0 ? raise(arguments, kTreeCost.call_arguments) : arguments,
                     tokens);
}

// The other links: their own levels above their other parts.
template <typename A, typename N>
std::uint32_t link_summary(const A& alt, const N* head) {
  // The head is skipped here and counted by head_summary instead; every other part is raised by
  // the node's own levels.
  SummaryOfParts rest;
  rest.skip = head;
  for_each_part(alt, rest);
  const std::uint32_t own = own_levels<A>();
  return combine_all(head_summary(head, own), raise(rest.tallest | rest.any, own));
}

// An else branch that is an if adds no level: the passes read an else-if
// chain in one frame too (Expression::else_if).
std::uint32_t if_summary(const Expression::If& alt) {
  // A missing else branch, or one whose body is a block, takes the plain summary with the If's own
  // levels.
  const Expression* body = alt.else_block != nullptr ? alt.else_block->body.get() : nullptr;
  if (body == nullptr || !body->is<Expression::If>()) {
    return alternative_summary<Expression::Unknown>(alt, own_levels<Expression::If>());
  }
  SummaryOfParts rest;
  rest.skip = body;
  for_each_part(alt, rest);
  // The else-if body's summary is taken as it stands, without the If's own levels.
  return combine_all(summary_of(*body), raise(rest.tallest | rest.any, own_levels<Expression::If>()));
}

template <typename Unknown, typename A>
std::uint32_t own_summary(const A& alt) {
  // Dispatches each alternative that can be a link to its head: the callee, left operand, object,
  // tag or receiver. The `type` callee's parts are raised and counted as parts, not as a head.
  if constexpr (std::is_same_v<A, Expression::Call>) {
    return call_summary(alt);
  } else if constexpr (std::is_same_v<A, Expression::Infix>) {
    return link_summary(alt, alt.left.get());
  } else if constexpr (std::is_same_v<A, Expression::Access> || std::is_same_v<A, Expression::Index> ||
                       std::is_same_v<A, Expression::Slice>) {
    return link_summary(alt, alt.object.get());
  } else if constexpr (std::is_same_v<A, Expression::NonNil>) {
    return link_summary(alt, alt.expression.get());
  } else if constexpr (std::is_same_v<A, Expression::TaggedString>) {
    return link_summary(alt, alt.tag.get());
  } else if constexpr (std::is_same_v<A, Expression::Extension>) {
    return link_summary(alt, alt.receiver.get());
  } else if constexpr (std::is_same_v<A, Expression::If>) {
    return if_summary(alt);
  } else if constexpr (std::is_same_v<A, Pattern::Or> || std::is_same_v<A, Pattern::And>) {
    return link_summary(alt, alt.left.get());
  } else {
    return alternative_summary<Unknown>(alt, own_levels<A>());
  }
}

template <typename Unknown, typename Node>
std::uint32_t node_summary_of(const Node& node) {
  // Visits the variant once; the per-alternative work is chosen at compile time.
  return std::visit([](const auto& alt) { return own_summary<Unknown>(alt); }, node);
}

ByteRange first_to_last(const NodeList<TokenRef>& tokens) {
  // Unknown nodes built from tokens need at least one token to span; an empty list is an internal
  // error.
  if (tokens.empty()) throw InternalError("assertion failed: !tokens.is_empty()");
  return ByteRange{tokens.front()->range.start, tokens.back()->range.end};
}

}  // namespace

// Each kind passes its own Unknown type, which always gets the recovery flag.
std::uint32_t Expression::compute_summary(const Node& node) { return node_summary_of<Unknown>(node); }
std::uint32_t Pattern::compute_summary(const Node& node) { return node_summary_of<Unknown>(node); }
std::uint32_t Statement::compute_summary(const Node& node) { return node_summary_of<Unknown>(node); }

// Defined here rather than in the header; the explicit instantiations below give every alternative
// of the three kinds a definition for init to call.
template <typename Self>
template <typename A>
std::uint32_t ast_detail::TreeNode<Self>::summary_of(const A& alt) {
  return own_summary<typename Self::Unknown>(alt);
}

#define VAXO_SUMMARY_OF(Node, Alt) \
  template std::uint32_t ast_detail::TreeNode<Node>::summary_of<Node::Alt>(const Node::Alt&);
VAXO_EXPRESSION_ALTERNATIVES(VAXO_SUMMARY_OF)
VAXO_PATTERN_ALTERNATIVES(VAXO_SUMMARY_OF)
VAXO_STATEMENT_ALTERNATIVES(VAXO_SUMMARY_OF)
#undef VAXO_SUMMARY_OF

Expression Expression::unknown(NodeList<TokenRef> tokens, DiagnosticCode error) {
  // The diagnostic spans from the first token's start to the last token's end, in list order.
  ByteRange range = first_to_last(tokens);
  return Unknown{nullptr, std::move(tokens), {SourceDiagnostic{range, error}}};
}

Expression Expression::unknown_range(NodeList<TokenRef> tokens, ByteRange error_range, DiagnosticCode error) {
  // The tokens are not checked here, so an empty list is accepted; the range comes from the
  // caller.
  return Unknown{nullptr, std::move(tokens), {SourceDiagnostic{error_range, error}}};
}

Expression Expression::wrap_as_unknown(std::unique_ptr<Expression> expression, NodeList<TokenRef> tokens,
                                       DiagnosticCode error) {
  ByteRange range = first_to_last(tokens);
  // Keeps `expression` as the recovered node, so the walker can later replace this Unknown by it.
  return Unknown{std::move(expression), std::move(tokens), {SourceDiagnostic{range, error}}};
}

Pattern Pattern::unknown(NodeList<TokenRef> tokens, DiagnosticCode error) {
  ByteRange range = first_to_last(tokens);
  return Unknown{nullptr, std::move(tokens), {SourceDiagnostic{range, error}}};
}

Pattern Pattern::unknown_range(NodeList<TokenRef> tokens, ByteRange error_range, DiagnosticCode error) {
  return Unknown{nullptr, std::move(tokens), {SourceDiagnostic{error_range, error}}};
}

Pattern Pattern::wrap_as_unknown(std::unique_ptr<Pattern> pattern, NodeList<TokenRef> tokens, DiagnosticCode error) {
  ByteRange range = first_to_last(tokens);
  return Unknown{std::move(pattern), std::move(tokens), {SourceDiagnostic{range, error}}};
}

// The errors are carried as given, so the node may hold no diagnostic at all.
Pattern Pattern::unknown_errors(NodeList<TokenRef> tokens, NodeList<SourceDiagnostic> errors) {
  return Unknown{nullptr, std::move(tokens), std::move(errors)};
}

Statement Statement::unknown(NodeList<TokenRef> tokens, DiagnosticCode error) {
  ByteRange range = first_to_last(tokens);
  // A Statement Unknown holds no recovered node, only tokens and errors.
  return Unknown{std::move(tokens), {SourceDiagnostic{range, error}}};
}

Statement Statement::unknown(TokenRef token, DiagnosticCode error) {
  NodeList<TokenRef> tokens;
  tokens.push_back(std::move(token));
  // Builds a one-token list and reuses the list form, so the diagnostic spans exactly that token.
  return unknown(std::move(tokens), error);
}

}  // namespace vaxo_core::parser
