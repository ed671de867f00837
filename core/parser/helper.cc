/*
 * Implements the out-of-line token parsers and the missing-expression placeholder. Each parser
 * either consumes exactly one token or fails without consuming. Tokens taken as they are come back
 * borrowed. Recovery and placeholder tokens are newly made and owned, and they carry a diagnostic.
 */
#include "core/parser/helper.h"

#include <vector>

namespace vaxo_core::parser {
namespace helper {

// A failed match consumes nothing, so the end is the one before the attempt.
TokenRef inserted_token(const ParserContext& ctx, Operator op, DiagnosticCode error) {
  const std::size_t pos = ctx.previous_token_end();
  // The range is zero-width: a previous token ending at byte 12 gives 12..12, so the diagnostic
  // points just past it.
  return TokenRef::make(Token::unknown(ByteRange{pos, pos}, op, error));
}
TokenRef inserted_token(const ParserContext& ctx, Keyword keyword, DiagnosticCode error) {
  const std::size_t pos = ctx.previous_token_end();
  return TokenRef::make(Token::unknown(ByteRange{pos, pos}, keyword, error));
}

std::optional<TokenRef> variable_token(ParserContext& ctx, bool include_underscore, bool include_global) {
  const Token* t = ctx.peek();
  if (t == nullptr) return std::nullopt;
  // Identifiers are accepted whatever the two flags say.
  if (t->kind.is_identifier()) {
    ctx.next();
    return TokenRef::borrow(*t);
  }
  const auto* keyword = t->kind.get_if<TokenKind::Keyword>();
  if (keyword == nullptr) return std::nullopt;
  Keyword k = keyword->keyword;
  if (k == Keyword::Underscore) {
    // The token is consumed before the flag is checked, so a disallowed `_` yields a flagged token
    // rather than a failure.
    ctx.next();
    if (!include_underscore) {
      return TokenRef::make(Token::unknown(t->range, Keyword::Underscore, DiagnosticCode::UnexpectedUnderscore));
    }
    return TokenRef::borrow(*t);
  }
  if (k == Keyword::Global) {
    // Same as `_`: consumed first, then flagged when `global` is not allowed.
    ctx.next();
    if (!include_global) {
      return TokenRef::make(Token::unknown(t->range, Keyword::Global, DiagnosticCode::UnexpectedGlobal));
    }
    return TokenRef::borrow(*t);
  }
  // Keywords that is_reserved rejects fail here without being consumed, leaving them for other
  // rules.
  if (!lexer::is_reserved(k)) return std::nullopt;
  ctx.next();
  // A reserved word used as a name stands for `_` from here on.
  return TokenRef::make(Token::unknown(t->range, Keyword::Underscore, DiagnosticCode::InvalidReservedKeyword));
}

std::optional<TokenRef> literal_token(ParserContext& ctx) {
  const Token* t = ctx.peek();
  if (t == nullptr) return std::nullopt;
  bool literal = false;
  switch (t->kind.tag()) {
    case TokenKind::Tag::Ordinal:
    case TokenKind::Tag::Number:
    case TokenKind::Tag::String:
      literal = true;
      break;
    // A keyword counts as a literal only when is_constant accepts it; every tag in the list below
    // ends in failure.
    case TokenKind::Tag::Keyword: {
      literal = lexer::is_constant(t->kind.get_if<TokenKind::Keyword>()->keyword);
      break;
    }
    case TokenKind::Tag::Eof:
    case TokenKind::Tag::Identifier:
    case TokenKind::Tag::InterpolatedString:
    case TokenKind::Tag::Operator:
    case TokenKind::Tag::Unknown:
    case TokenKind::Tag::Empty:
      break;
  }
  if (!literal) return std::nullopt;
  ctx.next();
  return TokenRef::borrow(*t);
}

NodeList<TokenRef> stretch_ends(std::span<const Token> taken) {
  NodeList<TokenRef> ends;
  if (taken.empty()) return ends;
  // Five tokens keep two entries, front and back; a single token keeps one, since its front and
  // back coincide.
  ends.reserve(taken.size() > 1 ? 2 : 1);
  ends.push_back(TokenRef::borrow(taken.front()));
  if (taken.size() > 1) ends.push_back(TokenRef::borrow(taken.back()));
  return ends;
}

}  // namespace helper

namespace expressions {

Expression expression_expected(std::size_t pos) {
  NodeList<TokenRef> tokens;
  // The token is made, not borrowed, because no real token sits at `pos`.
  tokens.push_back(TokenRef::make(Token::empty(pos)));
  return Expression::unknown_range(std::move(tokens), ByteRange{pos, pos}, DiagnosticCode::ExpressionExpected);
}

}  // namespace expressions
}  // namespace vaxo_core::parser
