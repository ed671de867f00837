/*
 * Reserves room in a token list ahead of need, sized from how densely tokens have appeared so far
 * and how much text is left, and advises large lists onto huge pages on Linux. The `Growth` record
 * carries state between calls: it holds the token count and position at the previous growth, and
 * each call updates it. Both the plain vector and `KeptTokens` are built from the one template.
 */
#include "core/lexer/list_growth.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/base/growth.h"
#include "core/lexer/scanner.h"
#include "core/lexer/token.h"

namespace vaxo_core::lexer::scanner {

namespace {

// A long script's list is fresh memory, written once front to back: its
// aligned interior is advised onto huge pages. Advice only; where it is not
// taken, nothing changes.
template <typename List>
void advise_huge_pages(const List& tokens) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const std::size_t bytes = tokens.capacity() * sizeof(Token);
  if (bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(tokens.data());
  // Rounds the start up and the end down to 2 MiB boundaries: start 0x1F0000 with 6 MiB gives
  // first 0x200000, last 0x600000, so 4 MiB is advised.
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)tokens;
#endif
}

}  // namespace

template <typename List>
[[gnu::noinline]] void grow_script_list(const LexerInput& in, List& tokens, Growth& last) {
  const std::size_t n = tokens.size();
  const std::size_t left = in.text.size() - in.position;
  const auto density = [&](std::size_t tokens_then, std::size_t position_then) {
    // Tokens per byte since a given count and position; the +1 keeps the divisor above zero when
    // the position has not moved.
    return static_cast<double>(n - tokens_then) / static_cast<double>(in.position - position_then + 1);
  };
  // Takes the higher of the density since `last.from` and the density since the previous growth,
  // so a recent rise in density is not diluted.
  const double per_byte = std::max(density(0, last.from), density(last.tokens, last.position));
  const std::size_t more = expected_room(per_byte, left);
  // `n / 8` keeps the growth at least geometric, and +16 lets an empty list grow.
  tokens.reserve(n + std::max(more, n / 8) + 16);
  advise_huge_pages(tokens);
  last.tokens = n;
  last.position = in.position;
}

template void grow_script_list(const LexerInput&, std::vector<Token>&, Growth&);
template void grow_script_list(const LexerInput&, KeptTokens&, Growth&);

}  // namespace vaxo_core::lexer::scanner
