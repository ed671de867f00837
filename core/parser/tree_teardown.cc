// tear_down: destroys a tall node with a bounded stack.
//
// Each node on the work list gives up its tall parts, by value, to the list
// before it dies, so it dies with only short parts below it. Parts are found
// through `fields()`, as every pass finds them; `cut` descends through what
// is not a node (lists, boxes, list items), never into a node, so its own
// depth is bounded by the nesting of the types.
#include <memory>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/parser/ast.h"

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

void cut(Expression& e, WorkList& work) noexcept { cut_node(e, work); }
void cut(Pattern& p, WorkList& work) noexcept { cut_node(p, work); }
void cut(Statement& s, WorkList& work) noexcept { cut_node(s, work); }
// A callee handed over (memo::keep takes callees out of calls it drops)
// leaves an empty word.
void cut(Callable& c, WorkList& work) noexcept {
  if (Expression* callee = c.node.expression()) cut(*callee, work);
}
void cut(const Token*, WorkList&) noexcept {}
void cut(std::size_t, WorkList&) noexcept {}
void cut(TokenRef&, WorkList&) noexcept {}
void cut(OptionalTokenRef&, WorkList&) noexcept {}
void cut(SourceDiagnostic&, WorkList&) noexcept {}

template <typename T>
void cut(std::unique_ptr<T>& p, WorkList& work) noexcept;
template <typename T>
void cut(ElementBox<T>& p, WorkList& work) noexcept;
template <typename T>
void cut(std::optional<T>& p, WorkList& work) noexcept;
template <typename T>
void cut(NodeList<T>& list, WorkList& work) noexcept;
template <typename T>
  requires requires(T& t) { t.fields(); }
void cut(T& t, WorkList& work) noexcept;
template <typename T>
  requires requires(T& t) { t.node.index(); }
void cut(T& t, WorkList& work) noexcept;

// A boxed node gives up what it holds; the emptied node stays in its box.
template <typename T>
void cut(std::unique_ptr<T>& p, WorkList& work) noexcept {
  if (p) cut(*p, work);
}
template <typename T>
void cut(ElementBox<T>& p, WorkList& work) noexcept {
  if (p) cut(*p, work);
}
template <typename T>
void cut(std::optional<T>& p, WorkList& work) noexcept {
  if (p) cut(*p, work);
}
template <typename T>
void cut(NodeList<T>& list, WorkList& work) noexcept {
  for (T& e : list) cut(e, work);
}
template <typename T>
  requires requires(T& t) { t.fields(); }
void cut(T& t, WorkList& work) noexcept {
  std::apply([&work](auto&... f) { (cut(f, work), ...); }, t.fields());
}
template <typename T>
  requires requires(T& t) { t.node.index(); }
void cut(T& t, WorkList& work) noexcept {
  visit_node([&work](auto& alt) { cut(alt, work); }, t.node);
}

template <typename N>
void cut_parts(N& n, WorkList& work) noexcept {
  std::visit([&work](auto& alt) { cut(alt, work); }, n.node);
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

}  // namespace

void tear_down(Expression& node) noexcept { tear_down_node(node); }
void tear_down(Pattern& node) noexcept { tear_down_node(node); }
void tear_down(Statement& node) noexcept { tear_down_node(node); }

}  // namespace vaxo_core::parser::ast_detail
