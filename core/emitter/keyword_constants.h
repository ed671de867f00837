// What each constant keyword stands for: one row a keyword of the constant
// class. A constant keyword without a row does not compile, nor does one
// whose numeric class (in the lexer's table) disagrees with its row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/emitter/number_bits.h"
#include "core/lexer/keyword.h"

namespace vaxo_core::emitter {

struct KeywordConstant {
  enum class Kind : std::uint8_t { None, Nil, Bool, Number };
  Kind kind = Kind::None;
  std::uint64_t bits = 0;  // a Bool: 1 for true; a Number: its double's bits
};

namespace keyword_constant_detail {

using lexer::Keyword;
using Kind = KeywordConstant::Kind;

struct Row {
  Keyword keyword;
  KeywordConstant constant;
};
inline constexpr Row kRows[] = {
    {Keyword::True, {Kind::Bool, 1}},
    {Keyword::False, {Kind::Bool, 0}},
    {Keyword::Nil, {Kind::Nil}},
    {Keyword::Nan, {Kind::Number, kNanBits}},
    {Keyword::Inf, {Kind::Number, kInfBits}},
};

constexpr auto by_keyword() {
  std::array<KeywordConstant, lexer::kKeywordCount> out{};
  for (const Row& row : kRows) out[static_cast<std::size_t>(row.keyword)] = row.constant;
  return out;
}
inline constexpr auto kByKeyword = by_keyword();

}  // namespace keyword_constant_detail

// The constant a keyword stands for; null for a keyword of another class.
constexpr const KeywordConstant* keyword_constant(lexer::Keyword k) {
  const KeywordConstant& c = keyword_constant_detail::kByKeyword[static_cast<std::size_t>(k)];
  return c.kind == KeywordConstant::Kind::None ? nullptr : &c;
}

static_assert(
    [] {
      for (std::size_t i = 0; i < lexer::kKeywordCount; ++i) {
        const auto k = static_cast<lexer::Keyword>(i);
        const KeywordConstant* c = keyword_constant(k);
        if (lexer::is_constant(k) != (c != nullptr)) return false;
        if (c && lexer::get_bool(k, "numeric").has_value() != (c->kind == KeywordConstant::Kind::Number)) return false;
      }
      return true;
    }(),
    "every constant keyword has a row in keyword_constants.h, a number exactly when it is numeric");

}  // namespace vaxo_core::emitter
