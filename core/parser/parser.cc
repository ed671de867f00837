#include "core/parser/parser.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/parser/expressions.h"
#include "core/parser/failure_memo.h"
#include "core/parser/helper.h"
#include "core/parser/statements.h"

namespace vaxo_core::parser {
namespace {

// Statements one after another, appended to `out`; true when a block's loop
// stopped where a run is kept (memo::kept_run) or gave up (`body`).
template <class Buffer>
bool read_statements(ParserContext& ctx, statements::TrailingValue& trailing, Buffer& out, bool root = false,
                     std::size_t body = 0) {
  for (;;) {
    if (root) {
      memo::open_kept_run(ctx);
    } else if ((body != 0 && memo::body_gives_up(ctx, body)) || memo::kept_run(ctx) != nullptr) {
      return true;
    }
    const auto before = ctx.checkpoint();
    std::optional<Statement> s = statements::statement(ctx, &trailing);
    if (!s) return false;
    if (ctx.checkpoint() == before) throw InternalError("`repeat` parsers must always consume");
    out.push_back(std::move(*s));
    if (root) memo::forget_kept(ctx);
  }
}

// A block's statements while it is read; kept per nesting level for the
// whole parse, so its capacity is reused by every block at that level.
using StatementBuffer = GrowingBuffer<Statement>;

// opt(expression), taking what the failed statement already read there.
std::unique_ptr<Expression> trailing_expression(ParserContext& ctx, statements::TrailingValue& trailing) {
  if (auto e = trailing.take_at(ctx)) return e;
  return expressions::expression(ctx);
}

// The value: `expression`, or else a last statement that is a block-like
// expression, taken off `statements`.
template <typename Statements>
std::unique_ptr<Expression> take_value(Statements& statements, std::unique_ptr<Expression> expression) {
  if (expression) return expression;
  if (!statements.empty()) {
    if (auto* block = statements.back().template get_if<Statement::BlockExpression>()) {
      auto value = std::move(block->expression);
      statements.pop_back();
      return value;
    }
  }
  return nullptr;
}

// Blocks read their statements into a buffer kept per nesting level for the
// whole parse and move them into a vector of exactly their count: one
// allocation per block and no slack left in the tree.
class StatementBuffers {
 public:
  StatementBuffers() : outer_(t_current) { t_current = this; }
  ~StatementBuffers() { t_current = outer_; }
  StatementBuffers(const StatementBuffers&) = delete;
  StatementBuffers& operator=(const StatementBuffers&) = delete;

  // RAII: the buffer of one block, empty on entry and on exit.
  class Lease {
   public:
    Lease() : owner_(t_current) {
      if (owner_ == nullptr) {
        buffer_ = &local_;
        return;
      }
      if (owner_->used_ == owner_->buffers_.size()) owner_->buffers_.push_back(std::make_unique<StatementBuffer>());
      buffer_ = owner_->buffers_[owner_->used_++].get();
    }
    ~Lease() {
      buffer_->clear();
      if (owner_ != nullptr) --owner_->used_;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    StatementBuffer& operator*() { return *buffer_; }

   private:
    StatementBuffers* owner_;
    StatementBuffer* buffer_;
    StatementBuffer local_;
  };

 private:
  static thread_local StatementBuffers* t_current;
  StatementBuffers* outer_;
  std::vector<std::unique_ptr<StatementBuffer>> buffers_;
  std::size_t used_ = 0;
};

thread_local StatementBuffers* StatementBuffers::t_current = nullptr;

DiagnosticCode stray_token_code(const Token& t) {
  if (t == Operator::CloseParen) return DiagnosticCode::UnmatchedCloseParen;
  if (t == Operator::CloseBracket) return DiagnosticCode::UnmatchedCloseBracket;
  if (t == Operator::CloseBrace) return DiagnosticCode::UnmatchedCloseBrace;
  return DiagnosticCode::UnexpectedToken;
}

}  // namespace

ParserContext to_input(std::span<const Token> tokens, ParserState& state) { return ParserContext(tokens, state); }

std::optional<Script> parse(std::span<const Token> tokens) {
  ParserState state;
  ParserContext input = to_input(tokens, state);
  return parse(input);
}

namespace helper {

std::optional<StatementsAndValue> statements_and_expression(ParserContext& ctx, bool room_for_value, bool primary) {
  const std::size_t first = ctx.index;
  NodeList<Statement> statements;
  statements::TrailingValue trailing;
  std::unique_ptr<Expression> value;
  {
    StatementBuffers::Lease buffer;
    StatementBuffer& read = *buffer;
    std::unique_ptr<memo::Run> last;
    const std::size_t body = memo::enter_body(ctx);
    // A run met ends the loop, or, linked, takes it on to where it leads.
    while (read_statements(ctx, trailing, read, false, body)) {
      if (memo::giving_up(ctx)) {
        memo::keep_given_up(ctx, std::span(read.data(), read.size()));
        return std::nullopt;
      }
      if (primary && memo::run_dooms_block(ctx)) {
        memo::keep_linked_run(ctx, first, std::span(read.data(), read.size()));
        return std::nullopt;
      }
      std::unique_ptr<memo::Run> run = memo::take_kept_run(ctx);
      for (Statement& s : run->statements) read.push_back(std::move(s));
      if (!run->linked) {
        last = std::move(run);
        break;
      }
    }
    // The value is taken off before the list is made: no slot is left over.
    value = take_value(read, last != nullptr ? std::move(last->value) : trailing_expression(ctx, trailing));
    if (body != 0) memo::leave_body(ctx, body);
    statements.reserve(read.size() + (room_for_value && value ? 1 : 0));
    read.move_into(statements);
  }
  return StatementsAndValue{std::move(statements), std::move(value)};
}

}  // namespace helper

namespace scripts {

namespace {

// The root's parts as the script loop leaves them. The statements go
// straight into the tree's list, reserved for one per token (each root
// statement consumes a token at least): the list never moves, and the pages
// of the reserve that stay unused are never written. Where that much address
// space is refused, the list grows as it goes instead.
struct Gathered {
  explicit Gathered(std::size_t tokens) {
    try {
      statements.reserve(std::min(tokens, NodeList<Statement>::kMaxSize));
    } catch (const std::bad_alloc&) {
    }
  }
  NodeList<Statement> statements;
  std::unique_ptr<Expression> value;
  std::optional<TokenRef> eof;
};

void gather(ParserContext& ctx, Gathered& g) {
  for (;;) {
    statements::TrailingValue trailing;
    read_statements(ctx, trailing, g.statements, true);
    auto e = trailing_expression(ctx, trailing);
    const Token* next = ctx.peek();
    if (next == nullptr) {
      g.value = std::move(e);
      break;
    }
    if (next->kind.is_eof()) {
      ctx.next();
      g.eof = TokenRef::borrow(*next);
      g.value = std::move(e);
      break;
    }
    if (e) {
      auto semi = statements::semicolon(ctx);
      g.statements.push_back(expressions::build(ctx, Statement::Expression{std::move(e), std::move(semi)}));
      continue;
    }
    // Neither a statement nor a value starts here, and both are a pure
    // function of the position: reading again would fail again. Nothing
    // reads here again, so what a failed reading kept here (a bracket, a
    // block, a function) is kept by its members, which the statements after
    // this read.
    memo::open_kept_members(ctx);
    ctx.next();
    g.statements.push_back(Statement::unknown(TokenRef::borrow(*next), stray_token_code(*next)));
  }
}

Script finish(Gathered& g) {
  auto value = take_value(g.statements, std::move(g.value));
  if (!g.eof) {
    g.eof = TokenRef::make(
        Token::unknown(ByteRange{0, 0}, TokenKind(TokenKind::Eof{}), DiagnosticCode::UnexpectedToken));
  }
  return Script{std::move(g.statements), std::move(value), std::move(*g.eof)};
}

}  // namespace

Script script(ParserContext& ctx) {
  Gathered g(ctx.tokens.size());
  gather(ctx, g);
  return finish(g);
}

}  // namespace scripts

std::optional<Script> parse(ParserContext& input) {
  NodeArena::Scope arena;
  scripts::Gathered gathered(input.tokens.size());
  {
    StatementBuffers buffers;
    memo::Scope memo(input.state(), input.tokens);
    try {
      scripts::gather(input, gathered);
    } catch (const ParseAborted&) {
      return std::nullopt;
    }
  }
  return scripts::finish(gathered);
}

}  // namespace vaxo_core::parser
