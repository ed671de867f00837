// Pattern code: tests written into a success register, binds stored into
// their variables, nil for the binds of a failed match, and the pattern's
// share of the declaration pass. Register 0 as success is the irrefutable
// context: what could fail there is reported instead of tested.

#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/emitter/emitter.h"
#include "core/emitter/number_bits.h"

namespace vaxo_core::emitter {

namespace {


// The pattern inside any number of groupings.
const Pattern& ungrouped(const Pattern& pattern) {
  // Loops rather than recursing, so any depth of nested groupings costs one pass and no stack.
  const Pattern* p = &pattern;
  while (const auto* g = p->get_if<Pattern::Grouping>()) p = g->pattern.get();
  return *p;
}

// A chain of `or` and `and` patterns is read in one frame, however long
// (Pattern::chain_head): its links from `top` down, outermost first, while
// `go_on` holds for the head; the last one's head is where the walk stops.
template <typename GoOn>
std::vector<const Pattern*> chain_links(const Pattern& top, GoOn go_on) {
  // The walk follows chain_head from `top` and adds each head that is itself a link and passes
  // `go_on`. For a chain of three links, the result holds top, its head and that head's head.
  // Callers start with the last entry's chain_head and then climb back up.
  std::vector<const Pattern*> links{&top};
  for (const Pattern* head = top.chain_head(); head->is_chain_link() && go_on(*head); head = head->chain_head()) {
    links.push_back(head);
  }
  return links;
}
std::vector<const Pattern*> chain_links(const Pattern& top) {
  // With no filter, the walk ends only at the first head that is not an `or` or `and` link.
  return chain_links(top, [](const Pattern&) { return true; });
}

// A link's right operand.
const Pattern& right_of(const Pattern& link) {
  // Callers pass only entries from chain_links, so a link that is not an `or` must be an `and`.
  if (const auto* o = link.get_if<Pattern::Or>()) return *o->right;
  return *link.get_if<Pattern::And>()->right;
}

}  // namespace

// True only for the QuestionColon operator token.
bool Emitter::is_optional(const Token& colon) { return colon == Operator::QuestionColon; }

bool Emitter::runs_on_nil(const Pattern& pattern, bool tested) {
  const Pattern& inner = ungrouped(pattern);
  // Only an array, or a record when `tested` is set, can qualify. Of those, only ones whose levels
  // reach kListedHeight do.
  if (!(inner.is<Pattern::Array>() || (tested && inner.is<Pattern::Record>()))) return false;
  return inner.levels >= kListedHeight;
}

void Emitter::emit_pattern(Register success, const Pattern& written, Register value,
                           std::optional<BindType> bind_type) {
  // The guard stays held for the whole call, including the recursion into sub-patterns.
  EmitDepth depth(budget_);
  // A grouping tests nothing of its own. Passed in one step, so that a deep
  // nest of them is walked once.
  const Pattern& pattern = ungrouped(written);
  // Literals and constants are finished here with an identity test. That is why the visitor below
  // treats them, and groupings already stripped by ungrouped, as unreachable.
  if (emit_constant_pattern(success, pattern, value, OpCode::Same)) return;
  std::visit(
      [&](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Pattern::Grouping> || std::is_same_v<T, Pattern::Literal> ||
                      std::is_same_v<T, Pattern::Constant>) {
          throw InternalError("internal error: entered unreachable code");
        } else if constexpr (std::is_same_v<T, Pattern::Relation>) {
          emit_relation_pattern(success, pattern, n, value);
        } else if constexpr (std::is_same_v<T, Pattern::Range>) {
          emit_range_pattern(success, pattern, n, value);
        } else if constexpr (std::is_same_v<T, Pattern::Discard> || std::is_same_v<T, Pattern::SpreadDiscard>) {
          // A discard always matches. In the irrefutable context there is no register to write, so
          // it emits nothing.
          if (!success.is_empty()) op_bool(range(pattern), success, true);
        } else if constexpr (std::is_same_v<T, Pattern::Bind>) {
          emit_bind_pattern(success, pattern, n, value, bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Record>) {
          emit_record_pattern(success, pattern, n, value, bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Array>) {
          emit_array_pattern(success, pattern, n, value, bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::And> || std::is_same_v<T, Pattern::Or>) {
          emit_pattern_chain(success, pattern, value, bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Not>) {
          // A `not` can fail, so it is reported. Its operand is still emitted with register 0 so
          // that its binds are stored.
          if (success.is_empty()) {
            diagnostics.push(DiagnosticCode::UnnecessaryIrrefutablePattern, n.not_keyword.range());
            emit_pattern(Register(), *n.pattern, value, bind_type);
            return;
          }
          // A literal or constant operand is one negated identity test.
          if (emit_constant_pattern(success, *n.pattern, value, OpCode::Nsame)) return;
          // The operand's result is written into `success` and then negated in place.
          emit_pattern(success, *n.pattern, value, bind_type);
          op_unary(n.not_keyword.range(), success, OpCode::Not, success);
        } else if constexpr (std::is_same_v<T, Pattern::Unknown>) {
          // Its diagnostics travel in the tree; there is nothing to test.
        } else {
          // Fails compilation if a new pattern kind is added without a branch here.
          static_assert(kUnhandled<T>);
        }
      },
      pattern.node);
}

// Each link's right operand tested into a register of its own, taken going
// down the chain; coming back up, each is combined into `success`.
void Emitter::emit_pattern_chain(Register success, const Pattern& top, Register value,
                                 std::optional<BindType> bind_type) {
  const std::vector<const Pattern*> links = chain_links(top);
  std::vector<Register> rights;
  // Registers are needed only when testing; the irrefutable context allocates none.
  if (!success.is_empty()) {
    rights.reserve(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) rights.push_back(closures.add_reg());
  }
  // The innermost head goes straight into `success`. Each right operand then folds into it.
  emit_pattern(success, *links.back()->chain_head(), value, bind_type);
  // Counts down from the last link to the outermost. With two links, i runs 1 and then 0.
  for (std::size_t i = links.size(); i-- > 0;) {
    const Pattern& link = *links[i];
    if (success.is_empty()) {
      // Each right operand is emitted with register 0 so that its binds are stored, and nothing is
      // combined.
      emit_pattern(Register(), right_of(link), value, bind_type);
      continue;
    }
    // The right operand is emitted unconditionally, whatever the left produced, so its binds run
    // on every path.
    emit_pattern(rights[i], right_of(link), value, bind_type);
    if (const auto* o = link.get_if<Pattern::Or>()) {
      // success = rights[i] or success, applied from the inside of the chain outward.
      op_binary(o->or_keyword.range(), success, OpCode::Or, rights[i], success);
    } else {
      op_binary(link.get_if<Pattern::And>()->and_keyword.range(), success, OpCode::And, rights[i], success);
    }
  }
}

bool Emitter::emit_constant_pattern(Register success, const Pattern& pattern, Register value, OpCode op) {
  const Pattern& p = ungrouped(pattern);
  // Returning false tells the caller this pattern still needs its own handling. Returning true
  // means it is finished.
  if (!p.is<Pattern::Literal>() && !p.is<Pattern::Constant>()) return false;
  ByteRange at = range(p);
  // A literal can fail, so in the irrefutable context it is only reported and no code is emitted.
  if (success.is_empty()) {
    diagnostics.push(DiagnosticCode::UnnecessaryIrrefutablePattern, at);
    return true;
  }
  if (const auto* lit = p.get_if<Pattern::Literal>(); lit != nullptr && lit->literal.get() == Keyword::Nil) {
    // Nil needs no constant register: the empty register is the nil operand here, as in
    // emit_failed_bind.
    op_binary(at, success, op, Register(), value);
    return true;
  }
  Register const_reg = closures.add_reg();
  emit_literal_constant(p, const_reg);
  op_binary(at, success, op, const_reg, value);
  return true;
}

// Loads the literal's value into `value` and returns its kind. It returns nullopt for a named
// constant, whose kind is known only at run time, or for a pattern that is neither kind. An
// Ordinal token reports Number, so Ordinal is never returned here.
std::optional<ConstantDiscriminants> Emitter::emit_literal_constant(const Pattern& pattern_constant,
                                                                    Register value) {
  if (const auto* c = pattern_constant.get_if<Pattern::Constant>()) {
    // A named constant is a variable read, not an entry in the chunk.
    emit_var_read(c->name.get(), value);
    return std::nullopt;
  }
  const auto* lit = pattern_constant.get_if<Pattern::Literal>();
  if (lit == nullptr) return std::nullopt;
  ByteRange at = range(pattern_constant);
  const TokenKind& kind = lit->literal->kind;

  const KeywordConstant* constant = constant_of(kind);
  using Kind = KeywordConstant::Kind;
  std::optional<std::uint64_t> bits;
  // Each numeric source becomes a raw 64-bit pattern. A Number token gives its double's bits, an
  // Ordinal is converted to double first, and a numeric keyword constant gives its stored bits.
  if (const auto* n = kind.get_if<TokenKind::Number>()) {
    bits = std::bit_cast<std::uint64_t>(n->value);
  } else if (const auto* o = kind.get_if<TokenKind::Ordinal>()) {
    bits = std::bit_cast<std::uint64_t>(static_cast<double>(o->value));
  } else if (constant && constant->kind == Kind::Number) {
    bits = constant->bits;
  }
  if (bits) {
    // Only a minus sign changes the value; "+" (and a flagged "!") do not.
    if (lit->prefix && lit->prefix->get() == Operator::Minus) *bits ^= kSignBit;
    // The number goes into the chunk by its bit pattern and is loaded with one const op.
    op_const(at, value, chunk.add_number_bits(*bits));
    return ConstantDiscriminants::Number;
  }
  if (const auto* s = kind.get_if<TokenKind::String>()) {
    op_string(at, value, s->value);
    return ConstantDiscriminants::String;
  }
  if (constant && constant->kind == Kind::Bool) {
    op_bool(at, value, constant->bits != 0);
    return constant->bits != 0 ? ConstantDiscriminants::True : ConstantDiscriminants::False;
  }
  if (constant && constant->kind == Kind::Nil) {
    op_nil(at, value);
    return ConstantDiscriminants::Nil;
  }
  // Reached only by a literal that has no number, string, bool or nil form.
  unreachable(lit->prefix, lit->literal);
}

// Sets `success` to whether `value` has the literal's kind. True and False share one boolean test,
// so the guard for either accepts both booleans.
void Emitter::emit_literal_guard(Register success, const Pattern& pattern, Register value,
                                 ConstantDiscriminants literal) {
  ByteRange at = range(pattern);
  switch (literal) {
    case ConstantDiscriminants::Nil: op_binary(at, success, OpCode::Same, Register(), value); return;
    case ConstantDiscriminants::True:
    case ConstantDiscriminants::False: op_unary(at, success, OpCode::IsBoolean, value); return;
    case ConstantDiscriminants::Ordinal:
    case ConstantDiscriminants::Number: op_unary(at, success, OpCode::IsNumber, value); return;
    case ConstantDiscriminants::String: op_unary(at, success, OpCode::IsString, value); return;
  }
  // Reached only if `literal` holds a value outside the cases listed.
  throw InternalError("Undeclared constant kind");
}

// With a named constant, kinds are compared at run time. `success` holds whether type(constant) is
// the same as type(value).
void Emitter::emit_constant_guard(Register success, const Pattern& pattern, Register value, Register constant) {
  ByteRange at = range(pattern);
  Register constant_type = closures.add_reg();
  op_unary(at, constant_type, OpCode::Type, constant);
  Register value_type = closures.add_reg();
  op_unary(at, value_type, OpCode::Type, value);
  op_binary(at, success, OpCode::Same, constant_type, value_type);
}

void Emitter::emit_relation_pattern(Register success, const Pattern& pattern, const Pattern::Relation& n,
                                    Register value) {
  ByteRange at = range(pattern);
  // A relation can fail, so it is only reported when a match is required.
  if (success.is_empty()) {
    diagnostics.push(DiagnosticCode::UnnecessaryIrrefutablePattern, at);
    return;
  }
  std::optional<Operator> op = operator_of(n.op->kind);
  std::optional<OpCode> code;
  if (op && lexer::is_relation(*op)) code = to_infix_op(*op);
  // The parser admits only relational operators here, so anything else is unreachable.
  if (!code) unreachable(n.op, n.operand);

  Register const_reg = closures.add_reg();
  // Equality and inequality work across kinds, so they need no guard. For `== 5`, the test is
  // value == 5, with `value` on the left.
  if (*code == OpCode::Eq || *code == OpCode::Neq) {
    emit_literal_constant(*n.operand, const_reg);
    op_binary(at, success, *code, value, const_reg);
    return;
  }
  // Ordered comparisons first check that `value` has the constant's kind.
  if (std::optional<ConstantDiscriminants> c = emit_literal_constant(*n.operand, const_reg)) {
    if (*c != ConstantDiscriminants::Ordinal && *c != ConstantDiscriminants::Number &&
        *c != ConstantDiscriminants::String) {
      // A bool or nil bound is reported, but its guard is still emitted.
      diagnostics.push(DiagnosticCode::NonNumberOrStringInComparison, range(*n.operand));
    }
    emit_literal_guard(success, pattern, value, *c);
  } else {
    emit_constant_guard(success, pattern, value, const_reg);
  }
  // The comparison runs only if the guard passed. Otherwise `success` keeps the guard's false. For
  // `< 5` against a string, IsNumber fails and `<` never runs.
  op_if(at, OpCode::If, success);
  op_binary(at, success, *code, value, const_reg);
  op_if_end(at);
}

void Emitter::emit_range_pattern(Register success, const Pattern& pattern, const Pattern::Range& n,
                                 Register value) {
  ByteRange at = range(pattern);
  if (success.is_empty()) {
    diagnostics.push(DiagnosticCode::UnnecessaryIrrefutablePattern, at);
    return;
  }
  Register low = closures.add_reg();
  Register high = closures.add_reg();
  // Whatever the bounds are, only a number can lie between them.
  emit_literal_guard(success, pattern, value, ConstantDiscriminants::Ordinal);
  // The bounds are loaded only after the guard passes.
  op_if(at, OpCode::If, success);
  emit_literal_constant(*n.start, low);
  emit_literal_constant(*n.end, high);
  // low becomes low <= value.
  op_binary(at, low, OpCode::Lte, low, value);
  // A half-open range excludes its end. For 1..<5 and a value of 5, high is 5 > 5, which is false.
  // A closed range tests 5 >= 5, which is true.
  op_binary(at, high, n.op.get() == Operator::HalfOpenRange ? OpCode::Gt : OpCode::Gte, high, value);
  // This overwrites the guard's true with the result of both bound checks.
  op_binary(at, success, OpCode::And, low, high);
  op_if_end(at);
}

void Emitter::emit_bind_pattern(Register success, const Pattern& pattern, const Pattern::Bind& n, Register value,
                                std::optional<BindType> bind_type) {
  const Token& name_token = n.name.get();
  std::optional<std::string_view> name = id_name(name_token.kind);
  if (!name) return;
  ByteRange at = range(pattern);
  // A bind always matches; storing the value is its only effect.
  if (!success.is_empty()) op_bool(at, success, true);

  std::optional<FoundVariable> found = scopes.find_variable(*name);
  if (!found) {
    diagnostics.push(DiagnosticCode::UndefinedVariableAssignment, name_token.range);
    return;
  }
  Variable& variable = *found->variable;
  // A declaration initialises the variable. Otherwise this is an assignment: the write is
  // recorded, and the store stops if the variable is not yet initialised.
  if (bind_type) {
    initialize_variable(variable);
  } else {
    variable.mark_write(name_token);
    if (!check_initialized(name_token, variable, found->level)) return;
  }
  // A declaration may initialise an immutable variable, but an assignment may not. Both the
  // assignment and the declaration site are reported.
  if (!variable.is_mutable() && !bind_type) {
    diagnostics.push(DiagnosticCode::ImmutableVariableAssignment, name_token.range);
    variable.put_decl_ref(diagnostics);
    return;
  }
  store_variable(at, variable, found->level, value);
}

void Emitter::store_variable(ByteRange at, const Variable& variable, std::size_t scope_level, Register value) {
  std::size_t frame = variable.frame(scope_level);
  std::size_t frames = closures.size();
  // A name whose frame is not entered yet has no register to store into;
  // every access to it has been reported as uninitialised.
  if (!variable.has_register() || frame > frames) return;
  // A variable in the current frame is assigned in its own register. One in an outer frame goes
  // through an upvalue, `frames - frame` levels out. A variable in frame 1 stored from frame 3 is
  // 2 levels out.
  if (frame == frames) {
    op_unary(at, variable.reg(), OpCode::Assign, value);
  } else {
    op_set_upvalue(at, value, frames - frame, variable.reg());
  }
}

void Emitter::emit_failed_pattern(const Pattern& pattern, std::optional<BindType> bind_type) {
  // Tall patterns use a flat, cached list of binds instead of recursing through every level.
  if (pattern.summary.height >= kListedHeight) {
    for (const Pattern* bind : failed_binds(pattern)) emit_failed_bind(*bind, bind_type);
    return;
  }
  EmitDepth depth(budget_);
  std::visit(
      [&](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        // Groupings and `not` pass straight through. A bind under `not` is still assigned nil.
        if constexpr (std::is_same_v<T, Pattern::Grouping> || std::is_same_v<T, Pattern::Not>) {
          emit_failed_pattern(*n.pattern, bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::And> || std::is_same_v<T, Pattern::Or>) {
          // Below a short link, every link is short.
          const std::vector<const Pattern*> links = chain_links(pattern);
          // Same order as emit_pattern_chain: the innermost head first, then right operands from
          // the inside out.
          emit_failed_pattern(*links.back()->chain_head(), bind_type);
          for (std::size_t i = links.size(); i-- > 0;) emit_failed_pattern(right_of(*links[i]), bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Record>) {
          for (const auto& item : n.elements) emit_failed_pattern(member_pattern(item.element), bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Array>) {
          for (const auto& item : n.items) emit_failed_pattern(element_pattern(item.element), bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Bind>) {
          emit_failed_bind(pattern, bind_type);
        } else {
          // Literals, constants, relations, ranges, discards and faulty
          // stretches bind nothing.
        }
      },
      pattern.node);
}

void Emitter::emit_failed_bind(const Pattern& bind, std::optional<BindType> bind_type) {
  // Skips silently each case that emit_bind_pattern reports or leaves alone: a missing name, an
  // unknown variable, or an assignment to an immutable one. It then stores nil (the empty
  // register).
  std::optional<std::string_view> name = id_name(bind.get_if<Pattern::Bind>()->name->kind);
  if (!name) return;
  std::optional<FoundVariable> found = scopes.find_variable(*name);
  if (!found) return;
  if (!found->variable->is_mutable() && !bind_type) return;
  store_variable(range(bind), *found->variable, found->level, Register());
}

const std::vector<const Pattern*>& Emitter::failed_binds(const Pattern& pattern) {
  // Lists are cached by node address. The reference returned lives in failed_binds_ until
  // collect_failed_binds erases that entry.
  if (auto it = failed_binds_.find(&pattern); it != failed_binds_.end()) return it->second;
  std::vector<const Pattern*> binds;
  collect_failed_binds(pattern, binds);
  // The list is built before this pattern's entry is added, so building a child's list does not
  // touch it.
  return failed_binds_.emplace(&pattern, std::move(binds)).first->second;
}

void Emitter::collect_failed_binds(const Pattern& pattern, std::vector<const Pattern*>& binds) {
  EmitDepth depth(budget_);
  auto child = [&](const Pattern& c) {
    // Short children are walked inline. Tall ones reuse, or first build, their own cached list.
    if (c.summary.height < kListedHeight) {
      collect_failed_binds(c, binds);
      return;
    }
    // Its own failed branch, emitted before this one, was the list's other
    // reader: it goes once copied, so the lists held stay those of one path.
    const std::vector<const Pattern*>& listed = failed_binds(c);
    binds.insert(binds.end(), listed.begin(), listed.end());
    // Erasing after the copy keeps the cache from holding a tall child's list twice, once alone
    // and once inside its parent's list.
    failed_binds_.erase(&c);
  };
  std::visit(
      [&](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Pattern::Grouping> || std::is_same_v<T, Pattern::Not>) {
          child(*n.pattern);
        } else if constexpr (std::is_same_v<T, Pattern::And> || std::is_same_v<T, Pattern::Or>) {
          const std::vector<const Pattern*> links =
              chain_links(pattern, [](const Pattern& head) { return head.summary.height < kListedHeight; });
          child(*links.back()->chain_head());
          for (std::size_t i = links.size(); i-- > 0;) child(right_of(*links[i]));
        } else if constexpr (std::is_same_v<T, Pattern::Record>) {
          for (const auto& item : n.elements) child(member_pattern(item.element));
        } else if constexpr (std::is_same_v<T, Pattern::Array>) {
          for (const auto& item : n.items) child(element_pattern(item.element));
        } else if constexpr (std::is_same_v<T, Pattern::Bind>) {
          // Only binds are collected. All other kinds add nothing.
          binds.push_back(&pattern);
        }
      },
      pattern.node);
}

const Pattern& Emitter::member_pattern(const parser::RecordElementBase<Pattern, Pattern>& member) {
  // Every record element variant keeps its sub-pattern in `value`.
  return *std::visit([](const auto& m) -> const Pattern* { return m.value.get(); }, member.node);
}

const Pattern& Emitter::element_pattern(const parser::ArrayElementBase<Pattern, Pattern>& element) {
  return *parser::visit_node([](const auto& e) -> const Pattern* { return e.value.get(); }, element.node);
}

void Emitter::declare_pattern(const Pattern& pattern, std::optional<BindType> bind_type) {
  // Hints are on for top-level declarations.
  declare_pattern_names(pattern, bind_type, true);
}

void Emitter::declare_pattern_names(const Pattern& pattern, std::optional<BindType> bind_type, bool hints) {
  // A plain name, the usual pattern, recurses no further.
  if (const auto* bind = pattern.get_if<Pattern::Bind>()) {
    // Without a bind type (an assignment), no variable is declared.
    if (bind_type) declare_variable(bind->name.get(), bind->mut_keyword.has_value(), *bind_type);
    return;
  }
  EmitDepth depth(budget_);
  std::visit(
      [&](const auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Pattern::Grouping>) {
          const Pattern& inner = *n.pattern;
          // Parentheses around a grouping, literal, constant, discard, bind, record or array are
          // flagged, from the open parenthesis to the close parenthesis. Each level of nested
          // parentheses is reported, since groupings are not stripped here.
          if (hints && (inner.is<Pattern::Grouping>() || inner.is<Pattern::Literal>() ||
                        inner.is<Pattern::Constant>() || inner.is<Pattern::Discard>() || inner.is<Pattern::Bind>() ||
                        inner.is<Pattern::Record>() || inner.is<Pattern::Array>())) {
            diagnostics.push(DiagnosticCode::UnnecessaryParentheses,
                             ByteRange{n.open_paren.range().start, n.close_paren.range().end});
          }
          declare_pattern_names(inner, bind_type, hints);
        } else if constexpr (std::is_same_v<T, Pattern::Bind>) {
          if (bind_type) declare_variable(n.name.get(), n.mut_keyword.has_value(), *bind_type);
        } else if constexpr (std::is_same_v<T, Pattern::Record>) {
          for (const auto& item : n.elements) declare_pattern_names(member_pattern(item.element), bind_type, hints);
        } else if constexpr (std::is_same_v<T, Pattern::Array>) {
          for (const auto& item : n.items) declare_pattern_names(element_pattern(item.element), bind_type, hints);
        } else if constexpr (std::is_same_v<T, Pattern::And> || std::is_same_v<T, Pattern::Or>) {
          // Names are declared in the order the chain is emitted: the innermost head, then right
          // operands from the inside out.
          const std::vector<const Pattern*> links = chain_links(pattern);
          declare_pattern_names(*links.back()->chain_head(), bind_type, hints);
          for (std::size_t i = links.size(); i-- > 0;) declare_pattern_names(right_of(*links[i]), bind_type, hints);
        } else if constexpr (std::is_same_v<T, Pattern::Not>) {
          // A `not` can still declare names inside it, just as emit_pattern stores its binds.
          declare_pattern_names(*n.pattern, bind_type, hints);
        } else {
          // Nothing else binds a name.
        }
      },
      pattern.node);
}

}  // namespace vaxo_core::emitter
