// Call code: calls, extension calls, the `type` pseudo-call and tagged
// strings.

#include <utility>
#include <vector>

#include "core/emitter/emitter.h"

namespace vaxo_core::emitter {

namespace {

// A call's argument list: its first argument when that is no spread (an
// extension call's receiver takes that place), and the rest.
struct Arguments {
  // Null when the call has no arguments or its first argument is a spread; an extension call's
  // receiver takes this place instead.
  const Expression* first;
  // Every argument after `first`, or all of them when `first` is null, spreads included.
  std::span<const parser::ArgumentItem> rest;
};

// Splits the argument list at its first item: for `f(a, ...b)` it gives first = `a` and rest =
// `[...b]`, while `f(...b)` gives a null first and the whole list as rest.
Arguments arguments_of(const Expression::Call& n) {
  std::span<const parser::ArgumentItem> args = n.arguments;
  if (!args.empty() && !args.front().element.is_spread()) {
    return {args.front().element.as_element()->value.get(), args.subspan(1)};
  }
  return {nullptr, args};
}

}  // namespace

// Pushes one register per argument on scratch_regs_, in source order. For each spread it also
// pushes on scratch_params_ that argument's position counted from base. For example, with base 5
// and arguments `a, ...b`, `a` lands at index 5, so the spread is recorded as position 1.
void Emitter::push_arguments(const Expression* first, std::span<const parser::ArgumentItem> rest, std::size_t base,
                             Brk brk) {
  if (first) {
    Register r = emit_expression_reg(*first, brk);
    scratch_regs_.push_back(r);
  }
  for (const auto& item : rest) {
    if (const auto* spread = item.element.as_spread()) {
      // The position is taken before the spread's own register is pushed, so it is that register's
      // index in the argument list.
      scratch_params_.push_back(OpParam::from_size(scratch_regs_.size() - base));
      Register r = emit_expression_reg(*spread->value, brk);
      scratch_regs_.push_back(r);
    } else {
      Register r = emit_expression_reg(*item.element.as_element()->value, brk);
      scratch_regs_.push_back(r);
    }
  }
}

// An extension call is a link of a chain: its receiver, the call's first
// argument, is its head. What the callee takes before its arguments is done
// before the head, the rest after it.
Emitter::ChainStep Emitter::begin_link(const Expression::Extension& n, Register, Brk brk) {
  const Expression& receiver = *n.receiver;
  // If the receiver is a chain link itself, it becomes the head and gets a fresh register that the
  // chain loop fills later. Otherwise the receiver is written now, after whatever the callee
  // needed.
  auto step = [&](std::optional<Register> callee) -> ChainStep {
    if (receiver.is_chain_link()) return {.head = &receiver, .into = closures.add_reg(), .callee = callee};
    return {.into = emit_expression_reg(receiver, brk), .callee = callee};
  };
  // The `type` pseudo-call resolves no callee; finish_link applies the Type instruction to the
  // receiver.
  if (n.call->callee.node.as_type() != nullptr) return step(std::nullopt);
  const Expression& callee = *n.call->callee.node.expression();
  if (const auto* var = callee.get_if<Expression::Variable>()) {
    const Token& token = var->name.get();
    if (const auto id = token.kind.get_if<TokenKind::Identifier>()) {
      // A local callee's register is fetched before the receiver is written.
      if (std::optional<FoundVariable> found = scopes.find_variable(id->name)) {
        return step(variable_reg(token, id->name, found));
      }
      // An unknown name is reported here; the empty callee tells finish_link to call it by name.
      diagnostics.push(DiagnosticCode::GlobalVariable, token.range);
      hint_mislead_nil(id->name, token.range);
      return step(std::nullopt);
    }
  }
  // A global name or a member of `global` also leaves the callee empty, and finish_link rebuilds
  // the name.
  if (emit_global_access(callee)) return step(std::nullopt);
  Register through = emit_expression_reg(callee, brk);
  // A callee that is not a variable may be nil. The IfNotNil block opened here encloses the
  // receiver and the call, and finish_link closes it with a nil result.
  if (!callee.is_variable()) op_if(range(callee), OpCode::IfNotNil, through);
  return step(through);
}

void Emitter::finish_link(const Expression::Extension& n, Register ret, Register head,
                          std::optional<Register> callee, Brk brk) {
  // For the `type` pseudo-call, the receiver already computed into head is the Type instruction's
  // only operand.
  if (const auto* type = n.call->callee.node.as_type()) {
    op_unary(type->type_keyword.range(), ret, OpCode::Type, head);
    return;
  }
  // The receiver is pushed before the call's own arguments, none of which is split off as first,
  // so spread positions count the receiver as argument 0.
  auto arguments = [&](std::size_t base) {
    scratch_regs_.push_back(head);
    push_arguments(nullptr, n.call->arguments, base, brk);
  };
  const Expression& callable = *n.call->callee.node.expression();
  const ByteRange at = range(callable);
  if (callee) {
    write_call(at, arguments, ret, *callee, nullptr);
    // Closes the IfNotNil block that begin_link opened for a callee that is not a variable.
    if (!callable.is_variable()) {
      op_else(at);
      op_nil(at, ret);
      op_if_end(at);
    }
    return;
  }
  // Called by name: a global, or a member of `global`.
  if (const auto* var = callable.get_if<Expression::Variable>()) {
    const Token& token = var->name.get();
    if (const auto id = token.kind.get_if<TokenKind::Identifier>()) {
      // An identifier is hashed here so that op_call can use the hash without hashing the name
      // again.
      const std::uint64_t name_hash = Scopes::hash(id->name);
      lexer::CowText name(id->name);
      write_call(at, arguments, ret, Register(), &name, &name_hash);
      return;
    }
    // A name token that is not an identifier is called by the name id_name gives it, with no
    // precomputed hash.
    lexer::CowText name(*id_name(token.kind));
    write_call(at, arguments, ret, Register(), &name);
    return;
  }
  // The only other case begin_link leaves without a callee is a field of the `global` expression,
  // which emit_global_access accepted.
  lexer::CowText name = std::move(field_name(callable.get_if<Expression::Access>()->name.get().kind)->name);
  write_call(at, arguments, ret, Register(), &name);
}

bool Emitter::emit_type_call(const parser::Callable& callable, const Expression* first, Register ret, Brk brk) {
  // Returns false, writing nothing, when the callee is not the `type` keyword.
  const auto* type = callable.node.as_type();
  if (type == nullptr) return false;
  // The pseudo-call takes one operand; anything else was already reported.
  Register a = first ? emit_expression_reg(*first, brk) : Register();
  op_unary(type->type_keyword.range(), ret, OpCode::Type, a);
  return true;
}

// A call is a link of a chain: its callee is its head.
Emitter::ChainStep Emitter::begin_link(const Expression::Call& n, Register ret, Brk brk) {
  const Arguments args = arguments_of(n);
  // The `type` pseudo-call is written entirely here, so the chain has no head to descend into.
  if (emit_type_call(n.callee, args.first, ret, brk)) return {.done = true};
  const Expression& callee = *n.callee.node.expression();
  // A call by name, or through a declared variable's register, is written entirely here, arguments
  // included.
  if (call_named(callee, [&](std::size_t base) { push_arguments(args.first, args.rest, base, brk); }, ret)) {
    return {.done = true};
  }
  // Any other callee is the head, computed into a fresh register before finish_link calls through
  // it.
  if (callee.is_chain_link()) return {.head = &callee, .into = closures.add_reg()};
  return {.into = emit_expression_reg(callee, brk)};
}

void Emitter::finish_link(const Expression::Call& n, Register ret, Register head, Brk brk) {
  // The callee's value is already in head. call_through adds the nil guard when that callee is not
  // a variable.
  const Arguments args = arguments_of(n);
  call_through(
      *n.callee.node.expression(), head, [&](std::size_t base) { push_arguments(args.first, args.rest, base, brk); },
      ret);
}

template <typename Builder>
void Emitter::write_call(ByteRange at, Builder&& builder, Register ret, Register callee_reg,
                         const lexer::CowText* name, const std::uint64_t* name_hash) {
  // The builder pushes the argument registers and spread positions on the
  // scratch stacks; nested calls push above them and pop back.
  std::size_t regs_base = scratch_regs_.size();
  std::size_t params_base = scratch_params_.size();
  // The builder receives regs_base so that spread positions are relative to this call's first
  // argument.
  builder(regs_base);
  std::span<const Register> regs(scratch_regs_.data() + regs_base, scratch_regs_.size() - regs_base);
  std::span<const OpParam> spreads(scratch_params_.data() + params_base, scratch_params_.size() - params_base);
  if (name_hash != nullptr) {
    op_call(at, ret, name->view(), *name_hash, regs, spreads);
  } else if (name != nullptr) {
    op_call(at, ret, *name, regs, spreads);
  } else {
    op_call_dyn(at, ret, callee_reg, regs, spreads);
  }
  // Truncating, rather than clearing, keeps an enclosing call's arguments. In `f(a, g(b))`, `a` is
  // already on the stack when `g`'s call pushes `b` above it, writes its call and cuts back, so
  // `g`'s result lands after `a`.
  scratch_regs_.resize(regs_base);
  scratch_params_.resize(params_base);
}

template <typename Builder>
bool Emitter::call_named(const Expression& callee, Builder&& builder, Register ret) {
  ByteRange at = range(callee);
  if (const auto* var = callee.get_if<Expression::Variable>()) {
    // A name is looked up once: a global is called by name, a variable
    // through its register.
    const Token& token = var->name.get();
    if (const auto id = token.kind.get_if<TokenKind::Identifier>()) {
      // The hash serves the lookup and, for a global, the name's constant.
      const std::uint64_t name_hash = Scopes::hash(id->name);
      std::optional<FoundVariable> found = scopes.find_variable(id->name, name_hash);
      if (found) {
        // A declared variable is called directly through its register, with no nil guard.
        write_call(at, builder, ret, variable_reg(token, id->name, found), nullptr);
        return true;
      }
      diagnostics.push(DiagnosticCode::GlobalVariable, token.range);
      hint_mislead_nil(id->name, token.range);
      lexer::CowText name(id->name);
      // The arguments' constants come before the name's.
      write_call(at, builder, ret, Register(), &name, &name_hash);
      return true;
    }
  }
  // Only names that are not identifiers, and fields of `global`, reach this point.
  if (std::optional<lexer::CowText> name = emit_global_access(callee)) {
    write_call(at, builder, ret, Register(), &*name);
    return true;
  }
  return false;
}

template <typename Builder>
void Emitter::call_through(const Expression& callee, Register callee_reg, Builder&& builder, Register ret) {
  ByteRange at = range(callee);
  if (callee.is_variable()) {
    write_call(at, builder, ret, callee_reg, nullptr);
    return;
  }
  op_if(at, OpCode::IfNotNil, callee_reg);
  write_call(at, builder, ret, callee_reg, nullptr);
  op_else(at);
  op_nil(at, ret);
  op_if_end(at);
}

// Returns the called name for an undeclared variable or a field of the `global` expression,
// pushing a GlobalVariable diagnostic. It writes no instructions, and returns nullopt for any
// other callee.
std::optional<lexer::CowText> Emitter::emit_global_access(const Expression& callee) {
  if (const auto* var = callee.get_if<Expression::Variable>()) {
    const Token& token = var->name.get();
    std::optional<std::string_view> name = id_name(token.kind);
    // A name found in scope is a variable, not a global.
    if (!name || scopes.find_variable(*name)) return std::nullopt;
    diagnostics.push(DiagnosticCode::GlobalVariable, token.range);
    hint_mislead_nil(*name, token.range);
    return lexer::CowText(*name);
  }
  if (const auto* access = callee.get_if<Expression::Access>()) {
    if (!is_global_expression(*access->object)) return std::nullopt;
    const Token& token = access->name.get();
    std::optional<lexer::FieldName> field = field_name(token.kind);
    if (!field) return std::nullopt;
    diagnostics.push(DiagnosticCode::GlobalVariable, token.range);
    return std::move(field->name);
  }
  return std::nullopt;
}

// A tagged string is a link of a chain: its tag is its head, called with
// the string's parts.
Emitter::ChainStep Emitter::begin_link(const Expression::TaggedString& n, Register ret, Brk brk) {
  const Expression& tag = *n.tag;
  // The builder ignores the base because tagged parts contain no spread.
  if (call_named(tag, [&](std::size_t) { push_tagged_parts(*n.string, brk); }, ret)) return {.done = true};
  if (tag.is_chain_link()) return {.head = &tag, .into = closures.add_reg()};
  return {.into = emit_expression_reg(tag, brk)};
}

void Emitter::finish_link(const Expression::TaggedString& n, Register ret, Register head, Brk brk) {
  // The tag's value is already in head. For a non-variable tag, a nil value skips the call and
  // yields nil.
  call_through(*n.tag, head, [&](std::size_t) { push_tagged_parts(*n.string, brk); }, ret);
}

// The tag's one argument: the string's texts, and a record per
// interpolation of its value and format.
void Emitter::push_tagged_parts(const Expression& string, Brk brk) {
  // The text array's register is reserved and pushed first, so it is argument 0. One record per
  // interpolation follows it in the argument list.
  Register t = closures.add_reg();
  scratch_regs_.push_back(t);
  if (string.is_literal()) {
    ByteRange r = range(string);
    Register v = emit_expression_reg(string, brk);
    // Between Array and Freeze only Item instructions appear, so the string's value is computed
    // into v beforehand.
    op_1(empty_at(r.start), OpCode::Array, t);
    op_1(r, OpCode::Item, v);
    op(empty_at(r.end), OpCode::Freeze);
    return;
  }
  const auto* interpolated = string.get_if<Expression::InterpolatedString>();
  if (interpolated == nullptr) unreachable(string, string);
  const Token& token = *interpolated->token;
  const auto* kind = token.kind.get_if<TokenKind::InterpolatedString>();
  if (kind == nullptr) unreachable(token, token);
  ByteRange r = token.range;
  // The loop stops at the shorter of the two lists, so an interpolation without a matching part is
  // skipped.
  for (std::size_t i = 0; i < interpolated->expressions.size() && i < kind->parts.size(); ++i) {
    const Expression& e = interpolated->expressions[i];
    ByteRange er = range(e);
    Register pack = closures.add_reg();
    Register a = emit_expression_reg(e, brk);
    std::string_view format = kind->parts[i].format;
    Register f;
    // An empty format leaves the record without field 1.
    if (!format.empty()) {
      f = closures.add_reg();
      op_string(er, f, lexer::CowText(format));
    }
    // Field 0 holds the interpolated value and field 1 its format.
    op_1(er, OpCode::Record, pack);
    op_2(er, OpCode::FieldIndex, OpParam(0), a);
    if (!f.is_empty()) op_2(er, OpCode::FieldIndex, OpParam(1), f);
    op(er, OpCode::Freeze);
    scratch_regs_.push_back(pack);
  }
  std::vector<Register> texts;
  texts.reserve(kind->parts.size());
  // One text per part, each loaded into a register before the array is opened.
  for (const auto& part : kind->parts) {
    Register reg = closures.add_reg();
    op_string(r, reg, part.text);
    texts.push_back(reg);
  }
  op_1(empty_at(r.start), OpCode::Array, t);
  for (Register reg : texts) op_1(r, OpCode::Item, reg);
  op(empty_at(r.end), OpCode::Freeze);
}

}  // namespace vaxo_core::emitter
