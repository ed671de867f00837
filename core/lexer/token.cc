/*
 * Implements the out-of-line parts of TokenKind and its helpers: releasing and deep-copying boxed
 * payloads, building a string literal's StringInfo on first access, reading and taking apart
 * recovery kinds, equality, field names, and a debug text form. A recovery kind is made by
 * unknown(), which tries to pack it in place with put_held and otherwise boxes an Unknown.
 * recovery() and unwrap() then read either form. held_recovered keeps a static table so that an
 * in-place recovery can hand out a reference to the kind it stands for. to_string runs through
 * append_kind, which recurses into interpolation tokens and recovered kinds.
 */
#include "core/lexer/token.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>

#include "core/lexer/string.h"
#include "core/lexer/utf8.h"

namespace vaxo_core::lexer {

// Reached only through destroy(), which has already ruled out in-place recovery kinds and null
// boxes.
void TokenKind::destroy_payload() noexcept {
  void* p = word_.box;
  switch (tag()) {
    case Tag::Number:
      // A number with non-zero low bits keeps its double in the word and its info folded into the
      // head, so only a number with low bits of 0 has a BoxedNumber to free.
      if (low_bits() == 0) payload::destroy(static_cast<BoxedNumber*>(p));
      return;
    case Tag::String: payload::destroy(static_cast<String*>(p)); return;
    case Tag::InterpolatedString: payload::destroy(static_cast<InterpolatedString*>(p)); return;
    case Tag::Unknown: payload::destroy(static_cast<Unknown*>(p)); return;
    case Tag::Eof:
    case Tag::Identifier:
    case Tag::Ordinal:
    case Tag::Operator:
    case Tag::Keyword:
    case Tag::Empty:
      return;
  }
}

void TokenKind::copy_payload(const TokenKind& other) {
  // A moved-from kind is copied as one: the tag and no payload.
  put_boxed(other.tag(), nullptr);
  void* box = nullptr;
  switch (other.tag()) {
    case Tag::Number:
      // A folded number holds its value and info in the two words and nothing on the heap, so a
      // bitwise copy is complete.
      if (other.low_bits() != 0) {
        word_ = other.word_;
        head_ = other.head_;
        return;
      }
      // A null box is a moved-from number; the copy keeps the null set above.
      if (const auto* x = static_cast<const BoxedNumber*>(other.word_.box)) box = payload::make<BoxedNumber>(*x);
      break;
    case Tag::String:
      if (auto* x = other.get_if<String>()) box = payload::make<String>(*x);
      break;
    case Tag::InterpolatedString:
      if (auto* x = other.get_if<InterpolatedString>()) box = payload::make<InterpolatedString>(*x);
      break;
    case Tag::Unknown:
      // An in-place recovery kind packs its error range and the kind it stands for into the words,
      // so it is copied bitwise like a folded number.
      if (other.low_bits() != 0) {
        word_ = other.word_;
        head_ = other.head_;
        return;
      }
      if (const auto* x = static_cast<const Unknown*>(other.word_.box)) box = payload::make<Unknown>(*x);
      break;
    case Tag::Eof:
    case Tag::Identifier:
    case Tag::Ordinal:
    case Tag::Operator:
    case Tag::Keyword:
    case Tag::Empty:
      break;
  }
  word_.box = box;
}

// Plain, Quoted and Template modes only point into the borrowed source and are copied as they are;
// only a built info is owned and copied deeply. A Built box may hold null, which stays null.
StringInfoBox::StringInfoBox(const StringInfoBox& other)
    : data_(other.data_), size_(other.size_), start_(other.start_) {
  if (other.mode() == Mode::Built && other.data_ != nullptr) data_ = new StringInfo(*other.built());
}

// Re-reads the literal from the source and caches the result. A template passes no quote and no
// ats to read_info. Otherwise the `@` run and the quote byte are counted again from `start`. In
// Plain mode the body is known to be exactly size_ bytes. For example, `@@"ab"@@` at 0 gives ats
// 2, body 3, size_ 2 and close 5, so leading is 0..3 and trailing is 5..8 (the quote plus two
// `@`).
StringInfo* StringInfoBox::build() const {
  const char* source = static_cast<const char*>(data_);
  const std::size_t start = this->start();
  StringInfo info;
  if (mode() == Mode::Template) {
    info = string::read_info(std::string_view(source, size_), start, 0, std::nullopt);
  } else {
    std::size_t ats = 0;
    while (source[start + ats] == '@') ++ats;
    // Read through unsigned char so that a byte of 0x80 or above does not sign-extend into a huge
    // char32_t.
    const auto quote = static_cast<char32_t>(static_cast<unsigned char>(source[start + ats]));
    const std::size_t body = start + ats + 1;
    if (mode() == Mode::Quoted) {
      info = string::read_info(std::string_view(source, size_), start, ats, quote);
    } else {
      const std::size_t close = body + size_;
      info.leading_range = ByteRange{start, body};
      info.trailing_range = ByteRange{close, close + 1 + ats};
      info.ats = ats;
      info.quote = quote;
      info.content.push_back(StringFragment{StringFragment::Literal{std::string_view(source + body, size_)}});
    }
  }
  auto* full = new StringInfo(std::move(info));
  // Setting start_ to 0 also sets the mode bits to Built, so later get() calls take the built()
  // path. Both members are mutable, so a const reader can fill the cache.
  data_ = full;
  start_ = 0;
  return full;
}

const TokenKind& TokenKind::held_recovered() const {
  // One kind each, so that what an in-place kind stands for has an address
  // as a boxed one's has. They own nothing.
  struct Table {
    std::array<TokenKind, kOperatorCount> operators;
    std::array<TokenKind, kKeywordCount> keywords;
    TokenKind eof{Eof{}};
    TokenKind empty{Empty{}};
  };
  static const Table table = [] {
    Table t;
    for (std::size_t i = 0; i < kOperatorCount; ++i) t.operators[i] = TokenKind(static_cast<lexer::Operator>(i));
    for (std::size_t i = 0; i < kKeywordCount; ++i) t.keywords[i] = TokenKind(static_cast<lexer::Keyword>(i));
    return t;
  }();
  // These shifts match put_held: the stood-for operator or keyword is in bits 16..23 and its tag
  // in bits 24..31.
  const auto value = static_cast<std::uint8_t>(head_ >> kHeldValueShift);
  const auto tag = static_cast<Tag>(head_ >> kHeldTagShift & 0xff);
  if (tag == Tag::Operator) return table.operators[value];
  if (tag == Tag::Keyword) return table.keywords[value];
  // put_held is only given Operator, Keyword, Eof or Empty, so any tag that is not one of the
  // first two is one of the last two.
  return tag == Tag::Eof ? table.eof : table.empty;
}

SourceDiagnostic TokenKind::held_error() const {
  // The range is unpacked as put_held stored it: start in the low half, end in the high half, so
  // 5..9 is stored as 5 | 9 << 32. The code is the head's low 16 bits.
  return SourceDiagnostic{ByteRange{word_.error_range & 0xffffffffu, word_.error_range >> 32},
                          static_cast<DiagnosticCode>(head_ & 0xffffu)};
}

std::optional<TokenKind::Recovery> TokenKind::recovery() const {
  if (tag() != Tag::Unknown) return std::nullopt;
  // An in-place recovery always has bit 55 set, so its low bits are non-zero even when the code
  // and value are 0. A boxed Unknown is stored with low bits of 0.
  if (low_bits() != 0) return Recovery(held_recovered(), held_error());
  // A null box means the kind was moved from.
  if (word_.box == nullptr) return std::nullopt;
  return Recovery(*static_cast<const Unknown*>(word_.box));
}

std::optional<TokenErrors> TokenKind::unwrap() {
  if (tag() != Tag::Unknown) return std::nullopt;
  if (low_bits() != 0) {
    // The diagnostic is read before the assignment below replaces head_ and word_.
    TokenErrors errors(held_error());
    *this = TokenKind(held_recovered());
    return errors;
  }
  auto* boxed = static_cast<Unknown*>(word_.box);
  if (boxed == nullptr) return std::nullopt;
  // The errors are taken out first, because the assignment destroys the box that holds them. Move
  // assignment moves the recovered kind out before it destroys this kind, so reading it from
  // inside the box is sound.
  TokenErrors errors = std::move(boxed->errors);
  *this = std::move(*boxed->recovered);
  return errors;
}

TokenKind TokenKind::unknown(TokenKind recovered, ByteRange error_range, DiagnosticCode error) {
  // Starts as Empty so that it owns nothing, as put_held requires.
  TokenKind kind(Empty{});
  std::uint8_t value = 0;
  if (recovered.is<Operator>()) value = static_cast<std::uint8_t>(recovered.word_.op.op);
  if (recovered.is<Keyword>()) value = static_cast<std::uint8_t>(recovered.word_.keyword.keyword);
  // Only these payload-less kinds can be held in place. Eof and Empty keep a value of 0. For
  // example, an operator over 10..12 is packed in place, while an identifier, or any range with an
  // end of 2^32 or more, is boxed.
  if (recovered.is<Operator>() || recovered.is<Keyword>() || recovered.is<Eof>() || recovered.is<Empty>()) {
    if (kind.put_held(recovered.tag(), value, error_range, error)) return kind;
  }
  // Boxing an Unknown here also nests a recovered kind that is itself Unknown, which is how
  // wrap_as_unknown flags an already flagged token.
  kind.put_boxed(Tag::Unknown, payload::make<Unknown>(Unknown{Box<TokenKind>(std::move(recovered)),
                                                              TokenErrors(SourceDiagnostic{error_range, error})}));
  return kind;
}

TokenKind TokenKind::unknown(lexer::Operator recovered, ByteRange error_range, DiagnosticCode error) {
  TokenKind kind(Empty{});
  // Packs the operator directly without building a TokenKind first, and falls back to the general
  // overload only when the range does not fit 32 bits.
  if (kind.put_held(Tag::Operator, static_cast<std::uint8_t>(recovered), error_range, error)) return kind;
  return unknown(TokenKind(recovered), error_range, error);
}

TokenKind TokenKind::unknown(lexer::Keyword recovered, ByteRange error_range, DiagnosticCode error) {
  TokenKind kind(Empty{});
  if (kind.put_held(Tag::Keyword, static_cast<std::uint8_t>(recovered), error_range, error)) return kind;
  return unknown(TokenKind(recovered), error_range, error);
}

// Always boxed, even with a single diagnostic. TokenErrors keeps one diagnostic in place, and an
// empty vector leaves the errors empty.
TokenKind TokenKind::unknown_errors(TokenKind recovered, std::vector<SourceDiagnostic> errors) {
  Unknown u;
  u.recovered = Box<TokenKind>(std::move(recovered));
  u.errors = TokenErrors(std::move(errors));
  return TokenKind(std::move(u));
}

void Token::wrap_as_unknown(Token& token, DiagnosticCode error) {
  token.kind = TokenKind::unknown(std::move(token.kind), token.range, error);
}

bool TokenKind::is_number_literal() const { return is_finite_number_literal() || *this == lexer::Keyword::Inf; }

bool TokenKind::is_number_nan_literal() const { return is_number_literal() || *this == lexer::Keyword::Nan; }

bool TokenKind::is_boolean_literal() const {
  return *this == lexer::Keyword::True || *this == lexer::Keyword::False;
}

std::optional<lexer::Operator> TokenKind::as_operator() const {
  if (auto* o = get_if<Operator>()) return o->op;
  return std::nullopt;
}

std::optional<lexer::Keyword> TokenKind::as_keyword() const {
  if (auto* k = get_if<Keyword>()) return k->keyword;
  return std::nullopt;
}

std::optional<std::string_view> TokenKind::to_id_name() const {
  if (const auto id = get_if<Identifier>()) return id->name;
  return std::nullopt;
}

// The Identifier and String cases borrow text: a String's name points into this token's payload,
// so the FieldName must not outlive the token. An ordinal has no text to point into, so 3 becomes
// an owned "3".
std::optional<FieldName> TokenKind::to_field_name() const {
  switch (tag()) {
    case Tag::Identifier:
      return FieldName{DiagnosticCode::RecordFieldIdName, CowText(get_if<Identifier>()->name)};
    case Tag::Keyword:
      return FieldName{DiagnosticCode::RecordFieldIdName, CowText(text(get_if<Keyword>()->keyword))};
    case Tag::Ordinal:
      return FieldName{DiagnosticCode::RecordFieldOrdinalName,
                       CowText::owned(std::to_string(get_if<Ordinal>()->value))};
    case Tag::String:
      return FieldName{DiagnosticCode::RecordFieldStringName, CowText(get_if<String>()->value.view())};
    case Tag::Eof:
    case Tag::Number:
    case Tag::InterpolatedString:
    case Tag::Operator:
    case Tag::Unknown:
    case Tag::Empty:
      return std::nullopt;
  }
  return std::nullopt;
}

// Compares kinds by meaning, not by storage. A Number's written form and a String's info are
// ignored, and an in-place recovery equals a boxed one that stands for the same kind.
bool operator==(const TokenKind& a, const TokenKind& b) {
  if (a.tag() != b.tag()) return false;
  using K = TokenKind;
  using Tag = K::Tag;
  // Boxed payloads: a moved-from kind holds none and equals only another such.
  auto both = [](const auto* x, const auto* y, auto&& equal) {
    if (x == nullptr || y == nullptr) return x == y;
    return equal(*x, *y);
  };
  switch (a.tag()) {
    case Tag::Eof:
    case Tag::Empty:
      return true;
    case Tag::Identifier:
      return a.get_if<K::Identifier>()->name == b.get_if<K::Identifier>()->name;
    case Tag::Ordinal:
      return a.get_if<K::Ordinal>()->value == b.get_if<K::Ordinal>()->value;
    case Tag::Number:
      return both(a.get_if<K::Number>(), b.get_if<K::Number>(), [](const K::NumberValue& x, const K::NumberValue& y) {
        // Bit patterns are compared, so identical NaNs are equal while 0.0 and -0.0 are not.
        return std::bit_cast<std::uint64_t>(x.value) == std::bit_cast<std::uint64_t>(y.value);
      });
    case Tag::String:
      return both(a.get_if<K::String>(), b.get_if<K::String>(),
                  [](const K::String& x, const K::String& y) { return x.value == y.value; });
    case Tag::InterpolatedString:
      return both(a.get_if<K::InterpolatedString>(), b.get_if<K::InterpolatedString>(),
                  [](const K::InterpolatedString& x, const K::InterpolatedString& y) {
                    if (x.parts.size() != y.parts.size()) return false;
                    for (std::size_t i = 0; i < x.parts.size(); ++i) {
                      const InterpolatedPart& p = x.parts[i];
                      const InterpolatedPart& q = y.parts[i];
                      const auto a = x.tokens_of(p);
                      const auto b = y.tokens_of(q);
                      // The run positions are not compared, only each part's text, format and
                      // tokens. Tokens compare by kind, so ranges play no part.
                      if (p.text != q.text || p.format != q.format || !std::equal(a.begin(), a.end(), b.begin(), b.end())) {
                        return false;
                      }
                    }
                    return true;
                  });
    case Tag::Operator:
      return a.get_if<K::Operator>()->op == b.get_if<K::Operator>()->op;
    case Tag::Keyword:
      return a.get_if<K::Keyword>()->keyword == b.get_if<K::Keyword>()->keyword;
    case Tag::Unknown:
    {
      const auto x = a.recovery();
      const auto y = b.recovery();
      // Two moved-from recovery kinds are equal to each other and to nothing else. Diagnostics
      // never take part in the comparison.
      if (!x || !y) return !x && !y;
      return x->recovered() == y->recovered();
    }
  }
  return false;
}

namespace {

bool is_printable(char32_t ch) {
  switch (u_charType(static_cast<UChar32>(ch))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      // Only the ASCII space passes among the space separators, so a no-break space is escaped.
      return ch == U' ';
    default:
      return true;
  }
}

void append_hex_escape(std::string& out, char32_t ch) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(ch), 16);
  out += "\\u{";
  out.append(buf, res.ptr);
  out += '}';
}

void append_number(std::string& out, double v) {
  // NaN of either sign prints as "NaN".
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest round-trip digits in plain notation: at most ~330 characters.
  char buf[400];
  // Fixed format without a precision gives the shortest digits that read back to the same double,
  // so 1e21 prints as a 1 followed by 21 zeros, with no exponent.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

// Declared ahead because it and append_token_list call each other for interpolations.
void append_kind(std::string& out, const TokenKind& kind);

void append_token_list(std::string& out, std::span<const Token> tokens) {
  // Kinds are concatenated with no separator, so the tokens a, +, 1 print as "a+1".
  for (const auto& t : tokens) append_kind(out, t.kind);
}

void append_kind(std::string& out, const TokenKind& kind) {
  using Tag = TokenKind::Tag;
  switch (kind.tag()) {
    case Tag::Eof:
      out += "\u2403";
      return;
    case Tag::Identifier:
      out += kind.get_if<TokenKind::Identifier>()->name;
      return;
    case Tag::Ordinal:
      out += std::to_string(kind.get_if<TokenKind::Ordinal>()->value);
      return;
    case Tag::Number:
      append_number(out, kind.get_if<TokenKind::Number>()->value);
      return;
    case Tag::String:
      out += '"';
      out += debug_escape(kind.get_if<TokenKind::String>()->value.view());
      out += '"';
      return;
    case Tag::InterpolatedString: {
      out += '"';
      const auto* s = kind.get_if<TokenKind::InterpolatedString>();
      for (const auto& part : s->parts) {
        out += debug_escape(part.text.view());
        // A part with no tokens, such as the trailing one, prints only its text.
        if (part.count != 0) {
          out += "$(";
          append_token_list(out, s->tokens_of(part));
          if (!part.format.empty()) {
            out += ':';
            out += part.format;
          }
          out += ')';
        }
      }
      out += '"';
      return;
    }
    case Tag::Operator:
      out += text(kind.get_if<TokenKind::Operator>()->op);
      return;
    case Tag::Keyword:
      out += text(kind.get_if<TokenKind::Keyword>()->keyword);
      return;
    case Tag::Unknown:
      out += "<?";
      // A moved-from recovery kind prints as "<?>".
      if (const auto r = kind.recovery()) append_kind(out, r->recovered());
      out += '>';
      return;
    case Tag::Empty:
      return;
  }
}

}  // namespace

std::string debug_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Advances by the decoded length, and a printable character is copied as its original bytes
    // rather than re-encoded.
    auto [ch, len] = utf8::decode(text, pos);
    switch (ch) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\'': out += "\\'"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        // A grapheme-extending character at the very start of the text is escaped too, since it
        // would otherwise join whatever is printed just before the text.
        if (!is_printable(ch) || (pos == 0 && u_hasBinaryProperty(static_cast<UChar32>(ch), UCHAR_GRAPHEME_EXTEND))) {
          append_hex_escape(out, ch);
        } else {
          out.append(text.substr(pos, len));
        }
    }
    pos += len;
  }
  return out;
}

std::string TokenKind::to_string() const {
  std::string out;
  append_kind(out, *this);
  return out;
}

}  // namespace vaxo_core::lexer

namespace vaxo_core::lexer {

void TokenKind::InterpolatedString::add_part(CowText text, std::vector<Token> run, std::string_view format) {
  // Parts record offsets into the shared list, not addresses, so growing or copying the list
  // leaves them valid. For example, runs of 2 and then 3 tokens get first values of 0 and 2.
  const auto first = static_cast<std::uint32_t>(tokens.size());
  tokens.insert(tokens.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  parts.emplace_back(std::move(text), first, static_cast<std::uint32_t>(run.size()), format);
}

}  // namespace vaxo_core::lexer
