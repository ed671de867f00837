// Expression code: the dispatch, operand registers, literals, names,
// member access, indexing, slices, interpolated strings, records, arrays,
// and the simple arms (grouping, non-nil, block, function, unknown).

#include <array>
#include <bit>
#include <utility>
#include <variant>
#include <vector>

#include "core/emitter/emitter.h"

namespace vaxo_core::emitter {

namespace {

// Throws an InternalError. Since it is [[noreturn]], callers need no value after it.
[[noreturn]] void expected_identifier() {
  throw InternalError("internal error: entered unreachable code: Expected identifier token");
}

}  // namespace

// Dispatches to the emit_arm overload for the node's alternative, under one depth level.
void Emitter::emit_expression(const Expression& expr, Register ret, Brk brk) {
  EmitDepth depth(budget_);
  std::visit([&](const auto& node) { emit_arm(expr, node, ret, brk); }, expr.node);
}

// Returns a register holding the value. For a local name, variable_reg picks the register from a
// single lookup. A grouping is unwrapped with no new register. Anything else is written into a
// fresh register.
Register Emitter::emit_expression_reg(const Expression& expr, Brk brk) {
  // Guarded where it recurses: emit_expression guards itself.
  if (const auto* var = expr.get_if<Expression::Variable>()) {
    const Token& token = var->name.get();
    // A Variable whose token is not an identifier, such as `global`, falls through to the general
    // path, where emit_var_read reports it.
    if (const auto id = token.kind.get_if<TokenKind::Identifier>()) {
      // One lookup serves both the in-place operand and the read.
      return variable_reg(token, id->name, scopes.find_variable(id->name));
    }
  } else if (const auto* group = expr.get_if<Expression::Grouping>()) {
    // The depth guard is taken here because this recursion bypasses emit_expression.
    EmitDepth depth(budget_);
    return emit_expression_reg(*group->expression, brk);
  } else if (const auto* literal = expr.get_if<Expression::Literal>()) {
    // A leaf: straight to its arm.
    Register fresh = closures.add_reg();
    // A literal calls its arm directly, skipping emit_expression's guard and visit.
    emit_arm(expr, *literal, fresh, brk);
    return fresh;
  }
  Register fresh = closures.add_reg();
  emit_expression(expr, fresh, brk);
  return fresh;
}

// Yields a literal's numeric value: a number as is, an ordinal converted to double, or a numeric
// keyword constant. Strings, booleans, other constants and non-literals give nullopt.
std::optional<double> Emitter::number_constant(const Expression& expr) {
  const auto* lit = expr.get_if<Expression::Literal>();
  if (lit == nullptr) return std::nullopt;
  const TokenKind& kind = lit->literal->kind;
  if (const auto* n = kind.get_if<TokenKind::Number>()) return n->value;
  if (const auto* o = kind.get_if<TokenKind::Ordinal>()) return static_cast<double>(o->value);
  if (const KeywordConstant* c = constant_of(kind); c != nullptr && c->kind == KeywordConstant::Kind::Number) {
    // A numeric keyword constant keeps its double's bit pattern in bits.
    return std::bit_cast<double>(c->bits);
  }
  return std::nullopt;
}

bool Emitter::is_global_expression(const Expression& expr) {
  const auto* var = expr.get_if<Expression::Variable>();
  // True only for a bare variable token spelled with the Global keyword.
  return var != nullptr && var->name.get() == Keyword::Global;
}

std::optional<std::string_view> Emitter::get_var_name(const Token& token) {
  // A `global` token used where a name is expected is reported as a misuse. Any other non-name
  // token gives nullopt without a diagnostic.
  if (std::optional<std::string_view> id = id_name(token.kind)) return id;
  if (token == Keyword::Global) diagnostics.push(DiagnosticCode::MisuseOfGlobalKeyword, token.range);
  return std::nullopt;
}

void Emitter::hint_nil_like(std::string_view name, ByteRange range) {
  // At most one hint is pushed, because the scan returns at the first match.
  for (std::string_view n : kNilLikeNames) {
    if (n == name) {
      diagnostics.push(DiagnosticCode::MisleadingNilVariable, range);
      return;
    }
  }
}

// A resolved variable is marked read and checked for initialization. If that check fails, nothing
// is written into ret. An unresolved name is reported and read from the globals.
void Emitter::emit_var_read(const Token& token, std::string_view name, const std::optional<FoundVariable>& found,
                            Register ret) {
  if (found) {
    Variable& v = *found->variable;
    v.mark_read(token);
    if (!check_initialized(token, v, found->level)) return;
    std::size_t frame = v.frame(found->level);
    // A variable of the current frame is copied directly. Otherwise the upvalue read gets the
    // distance in frames: a variable of frame 2 read while closures.size() is 4 gets distance 2.
    if (frame == closures.size()) {
      op_2(token.range, OpCode::Assign, ret, v.reg());
    } else {
      op_get_upvalue(token.range, ret, closures.size() - frame, v.reg());
    }
    return;
  }
  diagnostics.push(DiagnosticCode::GlobalVariable, token.range);
  op_global(token.range, ret, lexer::CowText(name));
  hint_mislead_nil(name, token.range);
}

Register Emitter::read_into_fresh(const Token& token, std::string_view name,
                                  const std::optional<FoundVariable>& found) {
  Register fresh = closures.add_reg();
  emit_var_read(token, name, found, fresh);
  return fresh;
}

void Emitter::emit_var_read(const Token& token, Register ret) {
  // A token that yields no name writes nothing into ret.
  std::optional<std::string_view> name = get_var_name(token);
  if (!name) return;
  emit_var_read(token, *name, scopes.find_variable(*name), ret);
}

void Emitter::emit_arm(const Expression&, const Expression::Literal& n, Register ret, Brk) {
  const Token& token = n.literal.get();
  const TokenKind& kind = token.kind;
  ByteRange at = token.range;
  // Strings, numbers, ordinals and keyword constants each have their own op. Kind::None and a
  // non-constant token both reach unreachable.
  if (const auto* s = kind.get_if<TokenKind::String>()) return op_string(at, ret, s->value);
  if (const auto* num = kind.get_if<TokenKind::Number>()) return op_number(at, ret, num->value);
  // An ordinal in an expression is a number like any other.
  if (const auto* o = kind.get_if<TokenKind::Ordinal>()) return op_number(at, ret, static_cast<double>(o->value));
  if (const KeywordConstant* c = constant_of(kind)) {
    switch (c->kind) {
      case KeywordConstant::Kind::None:
        break;
      case KeywordConstant::Kind::Nil:
        return op_nil(at, ret);
      case KeywordConstant::Kind::Bool:
        return op_bool(at, ret, c->bits != 0);
      case KeywordConstant::Kind::Number:
        // A numeric constant goes through the chunk's constant table by its bits, not through
        // op_number.
        return op_const(at, ret, chunk.add_number_bits(c->bits));
    }
  }
  unreachable(n.literal, n.literal);
}

void Emitter::emit_arm(const Expression&, const Expression::InterpolatedString& n, Register ret, Brk brk) {
  const Token& token = *n.token;
  const auto* interpolated = token.kind.get_if<TokenKind::InterpolatedString>();
  if (interpolated == nullptr) unreachable(token, token);
  ByteRange at = token.range;
  // The pieces wait on the scratch stacks: a register each, and its format
  // (empty for a text) by the same position. Nested strings push above them
  // and pop back.
  std::size_t base = scratch_regs_.size();
  // The Pop guard restores both scratch stacks on every exit, including the early returns for zero
  // or one piece.
  std::size_t formats_base = scratch_formats_.size();
  struct Pop {
    Emitter& e;
    std::size_t regs;
    std::size_t formats;
    ~Pop() {
      e.scratch_regs_.resize(regs);
      e.scratch_formats_.resize(formats);
    }
  } pop{*this, base, formats_base};
  // Every register up to here was taken before the string: a piece in one
  // of them is a variable read in place.
  const std::size_t owned = closures.current().reg_len();
  const auto& parts = interpolated->parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An empty text piece takes no register. The expression after part i takes part i's format, so
    // `"x{y}"` gathers "x" with no format, then y with parts[0].format.
    if (!parts[i].text.empty()) {
      Register t = closures.add_reg();
      op_string(at, t, parts[i].text);
      scratch_regs_.push_back(t);
      scratch_formats_.push_back({});
    }
    if (i < n.expressions.size()) {
      Register v = emit_expression_reg(n.expressions[i], brk);
      scratch_regs_.push_back(v);
      scratch_formats_.push_back(parts[i].format);
    }
  }
  std::size_t count = scratch_regs_.size() - base;
  // A string with no pieces becomes an empty string.
  if (count == 0) return op_string(at, ret, lexer::CowText(std::string_view()));
  // A lone piece is written into ret by one Format op, with its own format, which is empty for
  // text.
  if (count == 1) return op_format(at, ret, scratch_regs_[base], lexer::CowText(scratch_formats_[formats_base]));
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view format = scratch_formats_[formats_base + i];
    // With several pieces, only those with a non-empty format get a Format op before the
    // concatenation.
    if (format.empty()) continue;
    Register& reg = scratch_regs_[base + i];
    // A temporary is formatted in place; a variable keeps its value.
    Register formatted = reg.value() <= owned && !reg.is_empty() ? closures.add_reg() : reg;
    op_format(at, formatted, reg, lexer::CowText(format));
    reg = formatted;
  }
  // One variadic Concat joins the count registers on the scratch stack into ret.
  op_variadic(at, ret, OpCode::Concat, std::span<const Register>(scratch_regs_.data() + base, count));
}

void Emitter::emit_arm(const Expression&, const Expression::Variable& n, Register ret, Brk) {
  emit_var_read(n.name.get(), ret);
}

void Emitter::emit_arm(const Expression&, const Expression::Grouping& n, Register ret, Brk brk) {
  emit_expression(*n.expression, ret, brk);
}

void Emitter::emit_arm(const Expression& whole, const Expression::Record& n, Register ret, Brk brk) {
  using Member = parser::RecordElementBase<Expression, Expression>;
  // The brace form still builds the record, but it also gets a hint to prefer parentheses.
  if (n.open.get() == Operator::OpenBrace && n.close.get() == Operator::CloseBrace) {
    diagnostics.push(DiagnosticCode::PreferParenthesesForRecordLiteral, range(whole));
  }

  // Every value before the record opens, so no other builder interleaves.
  // The values wait on the scratch stack (nested values push above, then pop).
  std::size_t base = scratch_regs_.size();
  auto push = [&](const Expression& e) {
    Register r = emit_expression_reg(e, brk);
    scratch_regs_.push_back(r);
  };
  // The pushes here must match the cursor steps below. InterpolateNamed pushes two values, its
  // name and then its value; every other member pushes one.
  for (const auto& item : n.elements) {
    if (const auto* named = std::get_if<Member::InterpolateNamed>(&item.element.node)) {
      push(*named->name_expression);
      push(*named->value);
      continue;
    }
    std::visit(
        [&](const auto& member) {
          using M = std::remove_cvref_t<decltype(member)>;
          // InterpolateNamed is excluded at compile time because it was handled and skipped above.
          if constexpr (!std::is_same_v<M, Member::InterpolateNamed>) push(*member.value);
        },
        item.element.node);
  }
  // Nothing below pushes: the values stay put until the record is closed.
  const Register* values = scratch_regs_.data() + base;
  struct Pop {
    std::vector<Register>& stack;
    std::size_t base;
    ~Pop() { stack.resize(base); }
  } pop{scratch_regs_, base};

  // Record opens the record in ret. Each field op then adds one member from the values, and Freeze
  // closes it.
  op_1(n.open.range(), OpCode::Record, ret);
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < n.elements.size(); ++i) {
    const auto& item = n.elements[i];
    const auto& node = item.element.node;
    // range(item), with the member's kind known here (no second dispatch).
    auto item_range = [&](std::size_t start, const Expression& value) {
      // A member's range ends at its comma when it has one, otherwise at its value.
      return ByteRange{start, item.comma ? range(*item.comma).end : range(value).end};
    };
    const auto* named = std::get_if<Member::Named>(&node);
    ByteRange at = named != nullptr ? item_range(named->name.range().start, *named->value) : range(item);
    const Token* colon = item.element.colon();
    // A `?:` colon selects the Opt variant of whichever field op is used.
    bool optional = colon != nullptr && *colon == Operator::QuestionColon;
    if (named != nullptr) {
      const Token& name = named->name.get();
      // An ordinal name builds an indexed field and is also flagged with RecordFieldOrdinalName.
      if (const auto* ordinal = name.kind.get_if<TokenKind::Ordinal>()) {
        diagnostics.push(DiagnosticCode::RecordFieldOrdinalName, name.range);
        op_2(at, optional ? OpCode::FieldOptIndex : OpCode::FieldIndex, OpParam(ordinal->value), values[cursor]);
      } else if (const auto id = name.kind.get_if<TokenKind::Identifier>()) {
        // The usual field, a plain name: no FieldName built.
        push_in_category(diagnostics, config.diagnostic_tag, DiagnosticCode::RecordFieldIdName, name.range);
        OpParam k = add_const_string(id->name);
        op_2(at, optional ? OpCode::FieldOpt : OpCode::Field, k, values[cursor]);
      } else {
        // Names that are neither identifiers nor ordinals are accepted only if field_name maps
        // them. Otherwise this is an internal error.
        std::optional<lexer::FieldName> field = field_name(name.kind);
        if (!field) expected_identifier();
        push_in_category(diagnostics, config.diagnostic_tag, field->code, name.range);
        OpParam k = add_const_string(field->name);
        op_2(at, optional ? OpCode::FieldOpt : OpCode::Field, k, values[cursor]);
      }
      cursor += 1;
    } else if (std::holds_alternative<Member::InterpolateNamed>(node)) {
      // A dynamic member uses its two pushed registers: the key, then the value.
      op_2(at, optional ? OpCode::FieldOptDyn : OpCode::FieldDyn, values[cursor], values[cursor + 1]);
      cursor += 2;
    } else if (const auto* omit = std::get_if<Member::OmitNamed>(&node)) {
      const Expression& value = *omit->value;
      // The key comes from the value's shape: a bare variable gives its name, a member access
      // gives its member name, and an index gives its literal index token.
      const Token* key = nullptr;
      if (const auto* var = value.get_if<Expression::Variable>()) {
        key = &var->name.get();
      } else if (const auto* access = value.get_if<Expression::Access>()) {
        key = &access->name.get();
      } else if (const auto* index = value.get_if<Expression::Index>()) {
        if (const auto* lit = index->index->get_if<Expression::Literal>()) key = &lit->literal.get();
      }
      std::optional<lexer::FieldName> field = key ? field_name(key->kind) : std::nullopt;
      if (!field) {
        // The record stays open: the error withholds the chunk anyway.
        ByteRange bad = range(value);
        // A token-less (recovered) value is reported where it would stand.
        if (bad.start > bad.end) bad = empty_at(omit->colon.range().end);
        diagnostics.push(DiagnosticCode::BadOmitKeyRecordExpression, bad);
        // This returns before Freeze. The Pop guard still restores the scratch stack.
        return;
      }
      diagnostics.push(DiagnosticCode::OmitNamedRecordField, omit->colon.range());
      diagnostics.push(DiagnosticCode::OmitNamedRecordFieldName, key->range);
      OpParam k = add_const_string(field->name);
      op_2(at, optional ? OpCode::FieldOpt : OpCode::Field, k, values[cursor]);
      cursor += 1;
    } else if (const auto* unnamed = std::get_if<Member::Unnamed>(&node)) {
      // The index is the member's position among all elements, not its cursor. In a record whose
      // third element is unnamed, that element is stored at index 2 even after a named member.
      op_2(at, optional ? OpCode::FieldOptIndex : OpCode::FieldIndex, OpParam::from_size(i), values[cursor]);
      const DiagnosticCode tag = unnamed_field_tag(i);
      // A token-less value (a recovered operand) has no start: tag at the item.
      ByteRange value_range = range(*unnamed->value);
      // The tag sits at the value's start. It falls back to the item's start when the value has no
      // range, and to just after the opener if that start lies beyond the item.
      std::size_t tag_at = value_range.start <= value_range.end ? value_range.start : at.start;
      if (tag_at > at.end) tag_at = n.open.range().end;
      push_in_category(diagnostics, config.diagnostic_tag, tag, empty_at(tag_at));
      cursor += 1;
    } else {
      // The remaining member kind is a spread of its value into the record.
      op_1(at, OpCode::Spread, values[cursor]);
      cursor += 1;
    }
  }
  op(n.close.range(), OpCode::Freeze);
}

void Emitter::emit_arm(const Expression&, const Expression::Array& n, Register ret, Brk brk) {
  std::size_t base = scratch_regs_.size();
  // All values are evaluated before Array opens. A range pushes two registers, its start and then
  // its end.
  auto push = [&](const Expression& e) {
    Register r = emit_expression_reg(e, brk);
    scratch_regs_.push_back(r);
  };
  for (const auto& item : n.items) {
    if (const auto* spread = item.element.as_spread()) {
      push(*spread->value);
    } else if (const auto* r = std::get_if<parser::Iterable::Range>(&item.element.as_element()->value->node)) {
      push(*r->range.start);
      push(*r->range.end);
    } else {
      push(std::get<parser::Iterable::Value>(item.element.as_element()->value->node).value);
    }
  }
  // Nothing below pushes: the values stay put until the array is closed.
  const Register* values = scratch_regs_.data() + base;

  // Array opens the array in ret. Each item op appends from the values, and Freeze closes it.
  op_1(n.open_bracket.range(), OpCode::Array, ret);
  std::size_t cursor = 0;
  for (const auto& item : n.items) {
    ByteRange at = range(item);
    if (item.element.is_spread()) {
      op_1(at, OpCode::Spread, values[cursor++]);
    } else if (const auto* r = std::get_if<parser::Iterable::Range>(&item.element.as_element()->value->node)) {
      // A range item adds its span from the two registers. The exclusive form picks the exclusive
      // op.
      op_2(at, r->range.exclusive() ? OpCode::ItemRangeExclusiveDyn : OpCode::ItemRangeDyn, values[cursor],
           values[cursor + 1]);
      cursor += 2;
    } else {
      op_1(at, OpCode::Item, values[cursor++]);
    }
  }
  // The scratch stack is cut back to base before Freeze is emitted.
  scratch_regs_.resize(base);
  op(n.close_bracket.range(), OpCode::Freeze);
}

// Members, indexes, slices and non-nil suffixes are links of a chain: what
// they apply to is their head.
Emitter::ChainStep Emitter::begin_link(const Expression::Access& n, Register ret, Brk brk) {
  const Expression& object = *n.object;
  // For `global.name`, the global is read by name, or by number for an ordinal. done means there
  // is no finish step for this link.
  if (is_global_expression(object)) {
    const Token& name = n.name.get();
    ByteRange at = name.range;
    diagnostics.push(DiagnosticCode::GlobalVariable, at);
    if (std::optional<std::string_view> id = id_name(name.kind)) {
      op_global(at, ret, lexer::CowText(*id));
    } else if (const auto* ordinal = name.kind.get_if<TokenKind::Ordinal>()) {
      op_global_num(at, ret, static_cast<double>(ordinal->value));
    } else {
      expected_identifier();
    }
    return {.done = true};
  }
  // A head that is a link is left for the chain walk, which writes it into ret. A plain head is
  // emitted into ret here.
  if (object.is_chain_link()) return {.head = &object, .into = ret};
  emit_expression(object, ret, brk);
  return {.into = ret};
}

void Emitter::finish_link(const Expression::Access& n, Register ret, Register, Brk) {
  const Token& name = n.name.get();
  ByteRange at = name.range;
  // The member read overwrites ret, which held the object, with the member's value.
  if (std::optional<std::string_view> id = id_name(name.kind)) return op_get(at, ret, ret, lexer::CowText(*id));
  if (const auto* ordinal = name.kind.get_if<TokenKind::Ordinal>()) return op_get_index(at, ret, ret, ordinal->value);
  expected_identifier();
}

Emitter::ChainStep Emitter::begin_link(const Expression::Index& n, Register ret, Brk brk) {
  const Expression& object = *n.object;
  if (is_global_expression(object)) {
    // For `global[expr]`, the index is evaluated and the global is read dynamically by that value.
    ByteRange at{n.open_bracket.range().start, n.close_bracket.range().end};
    diagnostics.push(DiagnosticCode::GlobalDynamicAccess, range(*n.index));
    Register i = emit_expression_reg(*n.index, brk);
    op_global_dyn(at, ret, i);
    return {.done = true};
  }
  if (object.is_chain_link()) return {.head = &object, .into = ret};
  emit_expression(object, ret, brk);
  return {.into = ret};
}

void Emitter::finish_link(const Expression::Index& n, Register ret, Register, Brk brk) {
  ByteRange at{n.open_bracket.range().start, n.close_bracket.range().end};
  // The index is evaluated only after the object is already in ret, so ret is overwritten by the
  // read.
  Register i = emit_expression_reg(*n.index, brk);
  op_get_dyn(at, ret, ret, i);
}

Emitter::ChainStep Emitter::begin_link(const Expression::Slice& n, Register, Brk brk) {
  const Expression& object = *n.object;
  // A slice keeps its object in its own register, never in ret, and finish_link receives it as
  // object. A plain head may be a variable's own register.
  if (object.is_chain_link()) return {.head = &object, .into = closures.add_reg()};
  return {.into = emit_expression_reg(object, brk)};
}

void Emitter::finish_link(const Expression::Slice& n, Register ret, Register object, Brk brk) {
  ByteRange at{n.open_bracket.range().start, n.close_bracket.range().end};
  const Expression::Slice::Bounds& b = *n.bounds;
  // An absent bound is passed as an empty Register.
  Register s = b.start ? emit_expression_reg(*b.start, brk) : Register();
  Register e = b.end ? emit_expression_reg(*b.end, brk) : Register();
  bool exclusive = b.op.get() == Operator::HalfOpenRange;
  op_4(at, exclusive ? OpCode::SliceExclusiveDyn : OpCode::SliceDyn, ret, object, s, e);
}

Emitter::ChainStep Emitter::begin_link(const Expression::NonNil& n, Register ret, Brk brk) {
  const Expression& operand = *n.expression;
  // The non-nil check then acts on ret in place, once the operand is there.
  if (operand.is_chain_link()) return {.head = &operand, .into = ret};
  emit_expression(operand, ret, brk);
  return {.into = ret};
}

void Emitter::finish_link(const Expression::NonNil& n, Register ret, Register, Brk) {
  op_non_nil(n.exclamation.range(), ret);
}

void Emitter::emit_arm(const Expression& whole, const Expression::Block& n, Register ret, Brk brk) {
  ByteRange at = range(whole);
  // declare_block runs before emit_block, inside the same scope, so the block's names exist before
  // its code is written.
  enter_scope(at);
  declare_block(n.statements, n.value.get());
  emit_block(n.statements, n.value.get(), at, ret, brk);
  exit_scope();
}

void Emitter::emit_arm(const Expression&, const Expression::Function& n, Register ret, Brk) {
  ByteRange fn = n.fn_keyword.range();
  // The function's range starts empty at the fn keyword's start and ends at the keyword's end.
  // Parameters are optional.
  emit_fn(ret, empty_at(fn.start), fn.end, n.parameters ? &*n.parameters : nullptr, *n.body);
}

void Emitter::emit_arm(const Expression& whole, const Expression::Unknown&, Register ret, Brk) {
  // A token-less Unknown has the absent range; the writer maps it to an
  // empty range.
  op_nil(range(whole), ret);
}

}  // namespace vaxo_core::emitter
