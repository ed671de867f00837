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
    using N = std::remove_cvref_t<decltype(n)>;
    if constexpr (std::is_same_v<N, Statement>) {
      for_each_part_of(n, *this);
    } else {
      // A chain down its heads, an else-if chain down its else branches, in
      // one frame: the height counts neither.
      N* at = &n;
      while (at != nullptr && at->summary.holds_recovery) {
        N* onward = at->chain_head();
        if constexpr (std::is_same_v<N, Expression>) {
          if (onward == nullptr) onward = at->else_if();
        }
        DropParts rest{*this, onward};
        for_each_part_of(*at, rest);
        at = onward;
      }
    }
  }

  // The parts of a node but the one it goes on to.
  struct DropParts {
    DropOwned& drop;
    const void* skip;
    void operator()(Exactly<TokenRef> auto& t) { drop(t); }
    void operator()(NodePart auto& n) {
      if (static_cast<const void*>(&n) != skip) drop(n);
    }
  };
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
