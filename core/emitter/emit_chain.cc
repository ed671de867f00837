// Chains (`a + b + c`, `a.b().c[d]!`): a link's head (Expression::chain_head)
// that is a link itself is written in the same frame, however long the
// chain, as the tree's height does not count it. Going down the heads, each
// link does its work before its head (begin_link); coming back up, the rest
// (finish_link), in the order the links nest.

#include <type_traits>
#include <variant>

#include "core/emitter/emitter.h"

namespace vaxo_core::emitter {

template <typename Link>
void Emitter::emit_chain(const Expression& whole, const Link& top, Register ret, Brk brk) {
  const ChainStep step = begin_link(top, ret, brk);
  if (step.head != nullptr) return emit_chain_below(whole, step, ret, brk);
  // A chain of one link, the commonest.
  if (step.done) return;
  if constexpr (std::is_same_v<Link, Expression::Extension>) {
    finish_link(top, ret, step.into, step.callee, brk);
  } else {
    finish_link(top, ret, step.into, brk);
  }
}

void Emitter::emit_chain_below(const Expression& whole, ChainStep step, Register ret, Brk brk) {
  auto begin = [&](const Expression& link) {
    return std::visit(
        [&](const auto& n) -> ChainStep {
          if constexpr (requires { begin_link(n, ret, brk); }) {
            return begin_link(n, ret, brk);
          } else {
            unreachable(link, link);
          }
        },
        link.node);
  };
  auto finish = [&](const Expression& link, Register link_ret, Register head, std::optional<Register> callee) {
    std::visit(
        [&](const auto& n) {
          if constexpr (requires { finish_link(n, link_ret, head, callee, brk); }) {
            finish_link(n, link_ret, head, callee, brk);
          } else if constexpr (requires { finish_link(n, link_ret, head, brk); }) {
            finish_link(n, link_ret, head, brk);
          }
        },
        link.node);
  };
  const std::size_t base = chain_.size();
  chain_.push_back({&whole, ret, step.into, step.callee});
  for (;;) {
    const Expression& link = *step.head;
    ret = step.into;
    step = begin(link);
    if (step.head == nullptr) {
      if (!step.done) finish(link, ret, step.into, step.callee);
      break;
    }
    chain_.push_back({&link, ret, step.into, step.callee});
  }
  while (chain_.size() > base) {
    const PendingLink pending = chain_.back();
    chain_.pop_back();
    finish(*pending.link, pending.ret, pending.head, pending.callee);
  }
}

void Emitter::emit_arm(const Expression& whole, const Expression::Infix& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::Call& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::Access& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::Index& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::Slice& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::NonNil& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::TaggedString& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}
void Emitter::emit_arm(const Expression& whole, const Expression::Extension& n, Register ret, Brk brk) {
  emit_chain(whole, n, ret, brk);
}

}  // namespace vaxo_core::emitter
