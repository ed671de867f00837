// Growth by extrapolation: a list or buffer filled in step with a text grows
// to what the rest of the text would take at the density seen so far, so
// that it is copied about once, not at every doubling.
#pragma once

#include <cstddef>

namespace vaxo_core {

// What `bytes` of text would take at `per_byte`, with a margin for text that
// runs a little denser than what came before.
inline std::size_t expected_room(double per_byte, std::size_t bytes) {
  return static_cast<std::size_t>(per_byte * (1.0 + 1.0 / 32) * static_cast<double>(bytes));
}

}  // namespace vaxo_core
