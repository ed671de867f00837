#include "core/parser/parser_context.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "core/parser/token_ref.h"

namespace vaxo_core::parser {

ParserState::ParserState(std::size_t max_nesting, std::uint32_t max_height)
    : budget_(max_nesting), max_height_(max_height) {
  // The passes over the finished tree run on this thread from about this
  // depth, down to the floor the parse's own recursion stops at: the stack
  // in between is theirs. What their first frames take comes out of the
  // reserve below the floor (the emitter's backstop stops lower).
  std::uintptr_t floor = stack_floor(NestingBudget::kStackReserve);
  std::uintptr_t here = stack_pointer();
  if (floor != 0) {
    std::size_t levels = here > floor ? (here - floor) / kTreeCost.stack : 0;
    // Kept to five significant bits: the stack pointer moves by a few dozen
    // bytes from run to run (address-space layout, environment size), and
    // where an over-tall text stops must not move with it.
    if (levels >= 32) {
      int shift = std::bit_width(levels) - 5;
      levels = levels >> shift << shift;
    }
    if (levels < max_height_) max_height_ = static_cast<std::uint32_t>(std::max<std::size_t>(levels, 1));
  }
}

namespace {
// Sets the bits [from, to] of `bits`.
void set_bits(std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
  for (std::size_t word = from >> 6; word <= to >> 6; ++word) {
    std::uint64_t mask = ~std::uint64_t{0};
    if (word == from >> 6) mask &= ~std::uint64_t{0} << (from & 63);
    if (word == to >> 6) mask &= ~std::uint64_t{0} >> (63 - (to & 63));
    bits[word] |= mask;
  }
}
}  // namespace

bool ParserState::find_closable(std::span<const lexer::Token> tokens, std::size_t at) {
  const std::size_t size = tokens.size();
  if (closable_list_ != tokens.data() || closable_size_ != size) {
    closable_list_ = tokens.data();
    closable_size_ = size;
    closable_known_.assign(size / 64 + 1, 0);
    closable_.assign(size / 64 + 1, 0);
    close_brackets_end_ = size;
    while (close_brackets_end_ != 0 && !(tokens[close_brackets_end_ - 1] == lexer::Operator::CloseBracket)) {
      --close_brackets_end_;
    }
  }
  if (at >= close_brackets_end_) return false;
  std::size_t end = at;
  bool may_close = false;
  for (; end < size; ++end) {
    if ((closable_known_[end >> 6] >> (end & 63) & 1u) != 0) {
      may_close = (closable_[end >> 6] >> (end & 63) & 1u) != 0;
      break;
    }
    const lexer::Token& t = tokens[end];
    const lexer::TokenKind::Tag tag = t.kind.tag();
    if (tag == lexer::TokenKind::Tag::Operator) {
      const lexer::Operator op = t.kind.get_if<lexer::TokenKind::Operator>()->op;
      if (op == lexer::Operator::CloseBracket) {
        may_close = true;
        break;
      }
      if (op == lexer::Operator::CloseBrace) break;
      if (op == lexer::Operator::OpenBrace) {
        may_close = true;  // a `]` follows: `at` lies before the last one
        break;
      }
    } else if (tag == lexer::TokenKind::Tag::Keyword) {
      if (lexer::starts_block_like(t.kind.get_if<lexer::TokenKind::Keyword>()->keyword)) {
        may_close = true;
        break;
      }
    } else if (tag == lexer::TokenKind::Tag::Eof) {
      break;
    }
  }
  // Every position scanned shares the answer of where the scan stopped.
  const std::size_t last = std::min(end, size);
  set_bits(closable_known_, at, last);
  if (may_close) set_bits(closable_, at, last);
  return may_close;
}

std::size_t ParserContext::index_of(const TokenRef& token, std::size_t otherwise) const {
  if (!token.is_borrowed()) return otherwise;
  const lexer::Token* t = &token.get();
  // Any pointer may be ordered by std::less, wherever it points.
  const std::less<const lexer::Token*> before;
  if (before(t, tokens.data()) || !before(t, tokens.data() + tokens.size())) return otherwise;
  return static_cast<std::size_t>(t - tokens.data());
}

}  // namespace vaxo_core::parser
