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
      // A chain, down its heads in one frame: its height does not count them.
      Expression* at = &n;
      while (at != nullptr && at->summary.holds_recovery) {
        Expression* head = at->chain_head();
        DropParts rest{*this, head};
        for_each_part_of(*at, rest);
        at = head != nullptr && head->is_chain_link() ? head : nullptr;
        if (at == nullptr && head != nullptr) (*this)(*head);
      }
    } else {
      for_each_part_of(n, *this);
    }
  }

  // The parts of a link but its head.
  struct DropParts {
    DropOwned& drop;
    const Expression* skip;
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
