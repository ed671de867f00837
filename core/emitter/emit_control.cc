// Expression code for operators and control flow: prefix and infix
// operators (short-circuit ones as conditional blocks), `is`, the three
// loops with their own register frames and result registers, `if`, the
// conditional operator and `match`.

#include <bit>
#include <cstdint>
#include <optional>

#include "core/emitter/emitter.h"
#include "core/emitter/number_bits.h"

namespace vaxo_core::emitter {

namespace {

// Loops and match cases require a block body; any other body throws InternalError.
const Expression::Block& body_block(const Expression& body) {
  const auto* block = body.get_if<Expression::Block>();
  if (block == nullptr) throw InternalError("internal error: entered unreachable code: a body that is not a block");
  return *block;
}

}  // namespace

void Emitter::emit_arm(const Expression& whole, const Expression::Prefix& n, Register ret, Brk brk) {
  const Token& op = n.op.get();
  // A `+` or `-` applied to a number constant is folded into a single constant, and the operand is
  // never written.
  if (std::optional<double> v = number_constant(*n.operand)) {
    if (op == Operator::Plus || op == Operator::Minus) {
      std::uint64_t bits = std::bit_cast<std::uint64_t>(*v);
      // Negation flips only the sign bit, so `-0` gives negative zero and `-2.5` gives the bits of
      // -2.5.
      if (op == Operator::Minus) bits ^= kSignBit;
      op_const(range(whole), ret, chunk.add_number_bits(bits));
      return;
    }
  }
  Register operand = emit_expression_reg(*n.operand, brk);
  const std::optional<OpCode> code = writing_of(op.kind).prefix;
  // Every prefix operator the grammar allows has an instruction.
  if (!code) unreachable(n.op, n.operand);
  if (const std::optional<Keyword> keyword = keyword_of(op.kind)) {
    if (const std::optional<DiagnosticCode> hint = preferred_operator_hint(*keyword)) diagnostics.push(*hint, op.range);
  }
  op_unary(op.range, ret, *code, operand);
}

// An operation is a link of a chain: its left operand is its head.
Emitter::ChainStep Emitter::begin_link(const Expression::Infix& n, Register ret, Brk brk) {
  const Token& op = n.op.get();
  const std::optional<Keyword> keyword = keyword_of(op.kind);
  const OperatorWriting& writing = writing_of(op.kind);
  // A keyword that spells an operator prefers it wherever it writes as it
  // (an infix `not` writes as nothing).
  if (keyword && (writing.guard || writing.infix)) {
    if (const std::optional<DiagnosticCode> hint = preferred_operator_hint(*keyword)) diagnostics.push(*hint, op.range);
  }
  const Expression& left = *n.left;
  // A short-circuit operator computes its left operand in its result
  // register, the others in a register of their own.
  if (writing.guard) {
    // A short-circuit operator needs a register even when its result is unused, because the right
    // operand is written over the left one.
    Register r = ret.is_empty() ? closures.add_reg() : ret;
    // The left link is written later by the chain loop, directly into r.
    if (left.is_chain_link()) return {.head = &left, .into = r};
    emit_expression(left, r, brk);
    return {.into = r};
  }
  if (left.is_chain_link()) return {.head = &left, .into = closures.add_reg()};
  return {.into = emit_expression_reg(left, brk)};
}

void Emitter::finish_link(const Expression::Infix& n, Register ret, Register left, Brk brk) {
  const Token& op = n.op.get();
  ByteRange at = op.range;
  const OperatorWriting& writing = writing_of(op.kind);
  if (const std::optional<OpCode> short_circuit = writing.guard) {
    // The right operand overwrites the left only when the guard lets it. For guards other than
    // IfNil, the right value is converted to a boolean; a skipped branch keeps the left value
    // unchanged.
    op_if(at, *short_circuit, left);
    emit_expression(*n.right, left, brk);
    if (*short_circuit != OpCode::IfNil) op_unary(at, left, OpCode::ToBoolean, left);
    op_if_end(at);
    return;
  }

  // `x in global` becomes a single InGlobal instruction. The right operand is never written, and
  // the range runs from the operator to its end.
  if (keyword_of(op.kind) == Keyword::In && is_global_expression(*n.right)) {
    op_unary(ByteRange{at.start, range(*n.right).end}, ret, OpCode::InGlobal, left);
    return;
  }

  const std::optional<OpCode> code = writing.infix;
  Register right = emit_expression_reg(*n.right, brk);
  if (!code) {
    // An infix `not` (the only such operator the grammar lets through) has
    // no instruction: both operands are written, the result is nil.
    diagnostics.push(DiagnosticCode::UnexpectedToken, at);
    op_nil(at, ret);
    return;
  }
  op_binary(at, ret, *code, left, right);
}

void Emitter::emit_arm(const Expression&, const Expression::Is& n, Register ret, Brk brk) {
  // The pattern writes its match result into ret and binds its names with Init.
  Register value = emit_expression_reg(*n.expression, brk);
  emit_pattern(ret, *n.pattern, value, BindType::Init);
}

// An else-if chain in one frame, however long (Expression::else_if): each
// if's else branch that is an if is written inside it, and the ifs waiting
// on chain_ are closed from the innermost out.
void Emitter::emit_arm(const Expression& whole, const Expression::If& top, Register ret, Brk brk) {
  const std::size_t base = chain_.size();
  const Expression* at = &whole;
  const Expression::If* n = &top;
  for (;;) {
    ByteRange whole_end = range(*at);
    ByteRange keyword = n->if_keyword.range();
    // The scope starts after the keyword and ends with this if expression. For an else-if, that is
    // the end of the nested if.
    enter_scope(ByteRange{keyword.end, whole_end.end});
    // The condition's names are declared before its code is written, so the branches can see them.
    declare_cond_expr(*n->condition);
    Register cond = emit_expression_reg(*n->condition, brk);
    op_if(keyword, OpCode::If, cond);
    emit_expression(*n->then_block, ret, brk);
    if (n->else_block) {
      op_else(n->else_block->else_keyword.range());
      // The nested if is written inside this if's else branch and scope. Both stay open, and this
      // one waits on chain_ with an empty register.
      if (const Expression* branch = at->else_if()) {
        chain_.push_back({at, ret, Register()});
        at = branch;
        n = branch->get_if<Expression::If>();
        continue;
      }
      emit_expression(*n->else_block->body, ret, brk);
    } else if (!ret.is_empty()) {
      op_else(keyword);
      op_nil(keyword, ret);
    }
    op_if_end(empty_at(whole_end.end));
    exit_scope();
    break;
  }
  // For `if a {} else if b {} else {}`, the inner if is closed inside the loop above. The outer
  // one is then closed here at its own end.
  while (chain_.size() > base) {
    const Expression& waiting = *chain_.back().link;
    chain_.pop_back();
    op_if_end(empty_at(range(waiting).end));
    exit_scope();
  }
}

void Emitter::emit_arm(const Expression& whole, const Expression::Cond& n, Register ret, Brk brk) {
  ByteRange at = range(whole);
  enter_scope(at);
  declare_cond_expr(*n.condition);
  // The declaration pass never enters the branches: the names their `is`
  // patterns bind belong to this scope.
  declare_is_names(*n.then_expression);
  // The otherwise expression's names are declared just like the then branch's.
  declare_is_names(*n.otherwise->else_expression);
  Register cond = emit_expression_reg(*n.condition, brk);
  op_if(n.question.range(), OpCode::If, cond);
  emit_expression(*n.then_expression, ret, brk);
  op_else(n.otherwise->colon.range());
  emit_expression(*n.otherwise->else_expression, ret, brk);
  op_if_end(empty_at(at.end));
  exit_scope();
}

void Emitter::emit_arm(const Expression&, const Expression::Loop& n, Register ret, Brk) {
  const Expression::Block& body = body_block(*n.body);
  ByteRange body_range = range(*n.body);
  // The body gets a frame of its own. Its register count is known only after the body is written,
  // so the header is patched last.
  closures.enter(false, 0);
  enter_scope(body_range);
  Placeholder header = op_header(n.loop_keyword.range(), OpCode::Loop);
  declare_block(body.statements, body.value.get());
  // The block's own value is dropped. ret is passed as the break target, so the loop's value can
  // only come from a break.
  emit_block(body.statements, body.value.get(), body_range, Register(), ret);
  op(empty_at(body_range.end), OpCode::LoopEnd);
  patch_header(header, OpCode::Loop, {OpParam::from_size(closures.current().reg_len())});
  exit_scope();
  closures.exit();
}

void Emitter::emit_arm(const Expression&, const Expression::While& n, Register ret, Brk) {
  const Expression::Block& body = body_block(*n.body);
  ByteRange body_range = range(*n.body);
  ByteRange keyword = n.while_keyword.range();

  // The result is taken before the loop frame is entered, so it is a register of the enclosing
  // frame.
  Register result = loop_result(keyword, ret, n.else_block != nullptr, false);
  closures.enter(false, 0);
  enter_scope(ByteRange{keyword.end, body_range.end});
  Register cond = closures.add_reg();
  declare_cond_expr(*n.condition);
  declare_block(body.statements, body.value.get());
  Placeholder header = op_header(keyword, OpCode::Loop);
  // The condition is written in the loop frame with result as its break target. A false condition
  // breaks out at 572.
  emit_expression(*n.condition, cond, result);
  ByteRange cond_range = range(*n.condition);
  op_if(cond_range, OpCode::IfNot, cond);
  op(cond_range, OpCode::Break);
  op_if_end(cond_range);
  emit_block(body.statements, body.value.get(), body_range, Register(), result);
  op(empty_at(body_range.end), OpCode::LoopEnd);
  patch_header(header, OpCode::Loop, {OpParam::from_size(closures.current().reg_len())});
  exit_scope();
  closures.exit();
  // Runs after the loop frame is closed, because result belongs to the enclosing frame.
  loop_else(keyword, result, n.else_block ? n.else_block->body.get() : nullptr);
}

void Emitter::emit_arm(const Expression&, const Expression::ForIn& n, Register ret, Brk) {
  const Expression::Block& body = body_block(*n.body);
  ByteRange body_range = range(*n.body);
  ByteRange keyword = n.for_keyword.range();

  // The pattern's names belong to the loop frame, entered only after the
  // iterable is written in the enclosing one.
  enter_leveled_scope(ByteRange{keyword.end, body_range.end}, closures.size() + 1);
  declare_pattern(*n.source->pattern, BindType::Init);
  const auto* iterated_range = std::get_if<parser::Iterable::Range>(&n.source->iterable->node);
  if (iterated_range != nullptr) {
    declare_expression(*iterated_range->range.start);
    declare_expression(*iterated_range->range.end);
  } else {
    declare_expression(std::get<parser::Iterable::Value>(n.source->iterable->node).value);
  }

  Register first;
  Register second;
  OpCode code = OpCode::LoopFor;
  if (iterated_range != nullptr) {
    first = emit_expression_reg(*iterated_range->range.start, std::nullopt);
    second = emit_expression_reg(*iterated_range->range.end, std::nullopt);
    // An exclusive range and an inclusive range use separate loop instructions. Both take start
    // and end from the header.
    code = iterated_range->range.exclusive() ? OpCode::LoopRangeExclusive : OpCode::LoopRange;
  } else {
    first = emit_expression_reg(std::get<parser::Iterable::Value>(n.source->iterable->node).value, std::nullopt);
  }

  closures.enter(false, 0);
  // item is the loop frame's first register, and the pattern binds its names from it.
  Register item = closures.add_reg();
  declare_block(body.statements, body.value.get());
  // This call comes after the loop frame is entered, so the result is taken from the frame below
  // it.
  Register result = loop_result(keyword, ret, n.else_block != nullptr, true);
  Placeholder header = op_header(keyword, code);
  emit_pattern(Register(), *n.source->pattern, item, BindType::Init);
  emit_block(body.statements, body.value.get(), body_range, Register(), result);
  op(empty_at(body_range.end), OpCode::LoopEnd);
  // The header carries the frame's register count and the iterable registers. second stays empty
  // when a single value is iterated.
  patch_header(header, code, {OpParam::from_size(closures.current().reg_len()), first, second});
  exit_scope();
  closures.exit();
  loop_else(keyword, result, n.else_block ? n.else_block->body.get() : nullptr);
}

Register Emitter::loop_result(ByteRange keyword, Register ret, bool has_else, bool in_loop_frame) {
  // A wanted result is marked uninitialized, so loop_else can tell whether anything stored into
  // it.
  if (!ret.is_empty()) {
    op_uninit(keyword, ret);
    return ret;
  }
  // With no result wanted and no else, the loop yields no value.
  if (!has_else) return Register();
  // A register of the frame around the loop body.
  if (!in_loop_frame) return closures.add_reg();
  std::vector<Closure>& frames = closures.frames();
  if (frames.size() < 2) throw InternalError("A loop frame without an enclosing frame");
  // In the loop frame, the result must live in the frame just below it, at index size - 2.
  return frames[frames.size() - 2].add_reg();
}

void Emitter::loop_else(ByteRange keyword, Register result, const Expression* else_body) {
  // If nothing was stored into result during the loop, the else body fills it, or nil when there
  // is no else.
  if (result.is_empty()) return;
  op_if(keyword, OpCode::IfNotInit, result);
  if (else_body != nullptr) {
    emit_expression(*else_body, result, std::nullopt);
  } else {
    op_nil(keyword, result);
  }
  op_if_end(keyword);
}

void Emitter::emit_arm(const Expression&, const Expression::Match& n, Register ret, Brk brk) {
  ByteRange keyword = n.match_keyword.range();
  // The declaration pass never enters the matched value.
  declare_is_names(*n.value);
  Register value = emit_expression_reg(*n.value, brk);
  // flag stays false until some case matches. Each later case is tested only while it is false, so
  // the first matching case wins.
  Register flag = closures.add_reg();
  op_bool(keyword, flag, false);
  // ret starts as nil, which is the value when no case matches.
  if (!ret.is_empty()) op_nil(keyword, ret);
  // A match with no cases is reported, but the value and the flag are still written.
  if (n.body->cases.empty()) diagnostics.push(DiagnosticCode::MatchExpressionHasNoCases, keyword);

  for (const parser::MatchCase& c : n.body->cases) {
    const Expression::Block& body = body_block(c.body);
    ByteRange body_range = range(c.body);
    ByteRange case_keyword = c.case_keyword.range();
    enter_scope(ByteRange{case_keyword.end, body_range.end});
    declare_pattern(c.pattern, BindType::Init);
    if (c.guard) declare_expression(c.guard->condition);
    declare_block(body.statements, body.value.get());
    op_if(case_keyword, OpCode::IfNot, flag);
    // The pattern writes its own match result into flag.
    emit_pattern(flag, c.pattern, value, BindType::Init);
    if (c.guard) {
      // The guard is evaluated only when the pattern matched. Its value replaces flag, so a false
      // guard lets later cases be tried.
      op_if(c.guard->if_keyword.range(), OpCode::If, flag);
      emit_expression(c.guard->condition, flag, brk);
      op_if_end(empty_at(body_range.start));
    }
    op_if(case_keyword, OpCode::If, flag);
    emit_block(body.statements, body.value.get(), body_range, ret, brk);
    // The two ends close the If at 673 and the IfNot at 666, innermost first.
    op_if_end(empty_at(body_range.end));
    op_if_end(empty_at(body_range.end));
    exit_scope();
  }
}

}  // namespace vaxo_core::emitter
