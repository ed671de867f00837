// tear_down and take_apart: destroy a tall node, or a long chain, with a
// bounded stack.
//
// Each node on the work list gives up its tall parts, by value, to the list
// before it dies, so it dies with only short parts below it. Parts are found
// by for_each_part, as every pass finds them.
#include <memory>
#include <new>
#include <utility>
#include <variant>
#include <vector>

#include "core/parser/ast.h"
#include "core/parser/tree_parts.h"

namespace vaxo_core::parser::ast_detail {
namespace {

using WorkList = std::vector<std::variant<Expression, Pattern, Statement>>;

template <typename N>
void cut_node(N& n, WorkList& work) noexcept {
  if (n.summary.height <= kDestroyedByRecursion) return;
  // Room first, so that the move itself cannot fail. Without room the node
  // stays where it is and dies by recursion.
  if (work.size() == work.capacity()) {
    try {
      work.reserve(work.empty() ? 64 : 2 * work.size());
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  work.emplace_back(std::in_place_type<N>, std::move(n));
}

// Takes the tall nodes among a node's parts. A callee handed over (memo::keep
// takes callees out of calls it drops) leaves an empty word.
struct Cut {
  WorkList& work;
  void operator()(NodePart auto& n) noexcept { cut_node(n, work); }
  void operator()(Exactly<Callable> auto& c) noexcept {
    if (Expression* callee = c.node.expression()) cut_node(*callee, work);
  }
  void operator()(Exactly<TokenRef> auto&) noexcept {}
};

template <typename N>
void cut_parts(N& n, WorkList& work) noexcept {
  Cut cut{work};
  for_each_part_of(n, cut);
  n.summary.height = 1;  // nothing tall is left below it
}

template <typename N>
void tear_down_node(N& root) noexcept {
  WorkList work;
  cut_parts(root, work);
  while (!work.empty()) {
    auto doomed = std::move(work.back());
    work.pop_back();
    std::visit([&work](auto& n) { cut_parts(n, work); }, doomed);
  }
}

// What a chain goes on to: a link's head that is a link, an if's else-if.
std::unique_ptr<Expression> take_onward(Expression& node) noexcept {
  if (const Expression* head = node.chain_head()) return head->is_chain_link() ? node.take_chain_head() : nullptr;
  return node.take_else_if();
}
std::unique_ptr<Pattern> take_onward(Pattern& node) noexcept {
  const Pattern* head = node.chain_head();
  return head != nullptr && head->is_chain_link() ? node.take_chain_head() : nullptr;
}

template <typename N>
void take_apart_node(N& node) noexcept {
  if (node.summary.height > kDestroyedByRecursion) {
    tear_down_node(node);
    return;
  }
  std::unique_ptr<N> next = take_onward(node);
  while (next) {
    // The link dies with its onward part taken: nothing below it recurses.
    std::unique_ptr<N> onward = take_onward(*next);
    next = std::move(onward);
  }
}

}  // namespace

void take_apart(Expression& node) noexcept { take_apart_node(node); }
void take_apart(Pattern& node) noexcept { take_apart_node(node); }
void tear_down(Statement& node) noexcept { tear_down_node(node); }

}  // namespace vaxo_core::parser::ast_detail
