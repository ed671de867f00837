#include "core/parser/tree_release.h"

#include <new>
#include <type_traits>
#include <utility>

#include "core/parser/tree_parts.h"

namespace vaxo_core::parser {
namespace {

// Frees what the parts own outside the arena; everything else stays as it is,
// to go with the arena. Only nodes that hold recovery own anything.
struct DropOwned {
  void operator()(Exactly<TokenRef> auto& t) {
    if (t.is_owned()) TokenRef dead = std::move(t);
  }
  void operator()(NodePart auto& n) {
    if (!n.summary.holds_recovery) return;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(n)>, Expression>) {
      // A chain of operations, down its left operands in one frame: its
      // height does not count them.
      for (Expression* at = &n; at != nullptr && at->summary.holds_recovery;) {
        auto* infix = at->get_if<Expression::Infix>();
        if (infix == nullptr) {
          for_each_part_of(*at, *this);
          break;
        }
        (*this)(infix->op);
        if (infix->right) (*this)(*infix->right);
        at = infix->left.get();
      }
    } else {
      for_each_part_of(n, *this);
    }
  }
};

}  // namespace

void release_tree(Script& script, NodeArena::Scope& arena) noexcept {
  DropOwned drop;
  for_each_part(script, drop);
  // The root's parts are moved into a block that is never destroyed, so that
  // `script` frees nothing later.
  auto* abandoned = new (NodeArena::allocate(sizeof(Script))) Script(std::move(script));
  if (!arena.discard()) {
    abandoned->~Script();
    NodeArena::deallocate(abandoned, sizeof(Script));
  }
}

}  // namespace vaxo_core::parser
