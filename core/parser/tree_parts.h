// for_each_part: how the passes over the tree find the parts of a node.
//
// It descends through what only holds parts (boxes, optionals, lists,
// structs through `fields()`, tagged unions through the alternative held) and
// hands `leaf` everything else: nodes and tokens. It never descends into a
// node, so its own depth is bounded by the nesting of the types, and each
// pass decides at a node whether to go further. A type the leaf accepts is
// handed over even when it also holds parts, so a pass can take such a part
// whole. Plain values (token pointers, counts, diagnostics) hold nothing and
// are skipped.
//
// A part of a new kind that is none of these does not compile: every pass
// would otherwise miss it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

#include "core/parser/ast.h"

namespace vaxo_core::parser {
namespace tree_parts_detail {

template <typename T>
inline constexpr bool kIsBox = false;
template <typename T>
inline constexpr bool kIsBox<std::unique_ptr<T>> = true;
template <typename T>
inline constexpr bool kIsBox<ElementBox<T>> = true;
template <typename T>
inline constexpr bool kIsBox<std::optional<T>> = true;
template <>
inline constexpr bool kIsBox<OptionalTokenRef> = true;

template <typename T>
inline constexpr bool kIsList = false;
template <typename T>
inline constexpr bool kIsList<NodeList<T>> = true;

// What release_tree leaves to go with the node arena: a box the arena did not
// allocate would leak.
template <typename T>
inline constexpr bool kFromArena = requires(std::size_t n) { T::operator new(n); };

template <typename T>
inline constexpr bool kIsPlain = std::is_same_v<T, const Token*> || std::is_same_v<T, std::size_t> ||
                                 std::is_same_v<T, SourceDiagnostic>;

}  // namespace tree_parts_detail

// A leaf's parameter that takes T itself, const or not, and nothing that
// converts to it.
template <typename P, typename T>
concept Exactly = std::is_same_v<std::remove_const_t<P>, T>;

template <typename P>
concept NodePart = Exactly<P, Expression> || Exactly<P, Pattern> || Exactly<P, Statement>;

template <typename T, typename Leaf>
void for_each_part(T& part, Leaf& leaf) {
  using Plain = std::remove_const_t<T>;
  if constexpr (tree_parts_detail::kIsPlain<Plain>) {
    return;
  } else if constexpr (std::is_invocable_v<Leaf&, T&>) {
    leaf(part);
  } else if constexpr (NodePart<T>) {
    static_assert(!sizeof(T), "a leaf takes every node: each pass decides at a node whether to go further");
  } else if constexpr (tree_parts_detail::kIsBox<Plain>) {
    if constexpr (requires { part.get(); }) {
      static_assert(tree_parts_detail::kFromArena<std::remove_cvref_t<decltype(*part)>>,
                    "a boxed tree part must come from the node arena");
    }
    if (part) for_each_part(*part, leaf);
  } else if constexpr (tree_parts_detail::kIsList<Plain>) {
    for (auto& e : part) for_each_part(e, leaf);
  } else if constexpr (requires { part.fields(); }) {
    std::apply([&leaf](auto&... f) { (for_each_part(f, leaf), ...); }, part.fields());
  } else if constexpr (requires { part.node.index(); }) {
    visit_node([&leaf](auto& alt) { for_each_part(alt, leaf); }, part.node);
  } else {
    static_assert(!sizeof(T), "a tree part of a kind the passes do not know");
  }
}

// The parts of a node itself, which for_each_part would hand to the leaf
// whole.
template <NodePart N, typename Leaf>
void for_each_part_of(N& node, Leaf& leaf) {
  visit_node([&leaf](auto& alt) { for_each_part(alt, leaf); }, node.node);
}

}  // namespace vaxo_core::parser
