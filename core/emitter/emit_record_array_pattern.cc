// Destructuring patterns: records fetch each member by name or position,
// arrays by position from either end around one rest. Each member's result
// is folded into the pattern's result; a failed fetch gives the member's
// binds nil.

#include <optional>
#include <variant>
#include <vector>

#include "core/emitter/emitter.h"

namespace vaxo_core::emitter {

// Closes the fetch guard that the caller opened with `op_if`: when the guard fails, the branch
// gives `fetched` nil, so a pattern emitted after `op_if_end` runs on nil instead of on an unset
// register.
void Emitter::nil_unless_fetched(ByteRange at, Register fetched) {
  op_else(at);
  op_unary(at, fetched, OpCode::Assign, Register());
  op_if_end(at);
}

void Emitter::emit_record_pattern(Register success, const Pattern& pattern, const Pattern::Record& n,
                                  Register value, std::optional<BindType> bind_type) {
  using Member = parser::RecordElementBase<Pattern, Pattern>;
  ByteRange at = range(pattern);
  // With a success register, the record type test is written first; every member's result is later
  // folded into it with `And`.
  if (!success.is_empty()) op_unary(at, success, OpCode::IsRecord, value);
  if (n.elements.empty()) {
    if (success.is_empty()) diagnostics.push(DiagnosticCode::UnnecessaryIrrefutablePattern, at);
    return;
  }
  // Each member's own result goes into `flag`. Without a success register, `flag` stays empty and
  // no `Has` or `HasIndex` guard is written at all.
  Register flag = success.is_empty() ? Register() : closures.add_reg();
  // The keys taken so far, for a spread in the last place to leave out.
  std::optional<std::vector<OpParam>> keys;
  // Keys are collected only when a spread comes last, since only that spread needs every member
  // taken before it.
  if (n.elements.back().element.is_spread()) keys.emplace();

  // A member fetched by name: the fetch guarded by `Has` unless optional.
  auto named = [&](ByteRange item, OpParam key, const Token& colon, const Pattern& member) {
    // An optional member, or a pattern with no success register, fetches without testing `Has`. A
    // missing key then flows into the member's pattern as whatever `Get` yields.
    bool required = !flag.is_empty() && !is_optional(colon);
    if (required) {
      op_3(item, OpCode::Has, flag, value, key);
      op_if(item, OpCode::If, flag);
    }
    Register fetched = closures.add_reg();
    op_3(item, OpCode::Get, fetched, value, key);
    // A member whose pattern runs on nil gets the nil branch here, and its pattern is emitted
    // after the guard closes. It matches whether or not the key was present, so it needs no failed
    // branch.
    if (required && runs_on_nil(member, true)) {
      nil_unless_fetched(item, fetched);
      emit_pattern(flag, member, fetched, bind_type);
      if (keys) keys->push_back(key);
      return;
    }
    emit_pattern(flag, member, fetched, bind_type);
    if (keys) keys->push_back(key);
    if (required) {
      op_else(item);
      emit_failed_pattern(member, bind_type);
      op_if_end(item);
    }
  };

  for (std::size_t i = 0; i < n.elements.size(); ++i) {
    const parser::RecordPatternItem& item = n.elements[i];
    ByteRange item_range = range(item);
    const Member& member = item.element;
    if (const auto* m = std::get_if<Member::Named>(&member.node)) {
      std::optional<lexer::FieldName> field = field_name(m->name->kind);
      // `field_name` returns nothing only for a token the grammar never places here.
      if (!field) throw InternalError("internal error: entered unreachable code: Expected identifier token");
      push_in_category(diagnostics, config.diagnostic_tag, field->code, m->name.range());
      OpParam key = add_const_string(field->name);
      named(item_range, key, m->colon.get(), *m->value);
    } else if (std::holds_alternative<Member::InterpolateNamed>(member.node)) {
      // Its name was reported by the grammar: nothing to fetch.
    } else if (const auto* m = std::get_if<Member::OmitNamed>(&member.node)) {
      const auto* bind = m->value->get_if<Pattern::Bind>();
      std::optional<std::string_view> name;
      if (bind != nullptr) name = id_name(bind->name->kind);
      if (!name) continue;  // skipped entirely, its result included
      diagnostics.push(DiagnosticCode::OmitNamedRecordField, m->colon.range());
      diagnostics.push(DiagnosticCode::OmitNamedRecordFieldName, bind->name.range());
      OpParam key = add_const_string(*name);
      named(item_range, key, m->colon.get(), *m->value);
    } else if (const auto* m = std::get_if<Member::Unnamed>(&member.node)) {
      Register fetched = closures.add_reg();
      ByteRange value_range = range(*m->value);
      // A value without tokens (never built by the grammar) is tagged at its member.
      std::size_t tag_at = value_range.start <= value_range.end ? value_range.start : item_range.start;
      push_in_category(diagnostics, config.diagnostic_tag, unnamed_field_tag(i), empty_at(tag_at));
      OpParam index = OpParam::from_size(i);
      if (!flag.is_empty()) {
        op_3(item_range, OpCode::HasIndex, flag, value, index);
        op_if(item_range, OpCode::If, flag);
      }
      op_3(item_range, OpCode::GetIndex, fetched, value, index);
      const bool on_nil = !flag.is_empty() && runs_on_nil(*m->value, true);
      if (on_nil) nil_unless_fetched(item_range, fetched);
      emit_pattern(flag, *m->value, fetched, bind_type);
      // The member's position goes into the keys as an ordinal constant, so a trailing spread also
      // leaves out positional members. For example, `(a, b, ...r)` omits ordinals 0 and 1.
      if (keys) keys->push_back(add_const_ordinal(index.get()));
      if (!flag.is_empty() && !on_nil) {
        op_else(item_range);
        emit_failed_pattern(*m->value, bind_type);
        op_if_end(item_range);
      }
    } else if (const auto* m = std::get_if<Member::Spread>(&member.node)) {
      Register rest = closures.add_reg();
      std::vector<OpParam> taken;
      // A spread that is not last finds `keys` empty and omits nothing. Resetting `keys` stops any
      // later member from adding to it.
      if (keys) taken = std::move(*keys);
      keys.reset();
      op_variadic_1(item_range, rest, OpCode::Omit, value, taken);
      emit_pattern(flag, *m->value, rest, bind_type);
    }
    if (!flag.is_empty()) op_binary(item_range, success, OpCode::And, success, flag);
  }
}

void Emitter::emit_array_pattern(Register success, const Pattern& pattern, const Pattern::Array& n,
                                 Register value, std::optional<BindType> bind_type) {
  ByteRange at = range(pattern);
  const parser::NodeList<parser::PatternItem>& items = n.items;
  // `spread` keeps `items.size()` when there is no spread. Then `leading` covers every item and
  // `trailing` is 0.
  std::size_t spread = items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].element.is_spread()) {
      spread = i;
      break;
    }
  }
  bool has_spread = spread < items.size();
  std::size_t count = has_spread ? items.size() - 1 : items.size();
  std::size_t leading = spread;
  // For `[a, b, ...r, c]`: spread = 2, count = 3, leading = 2, trailing = 1.
  std::size_t trailing = has_spread ? items.size() - spread - 1 : 0;

  // A tall element (runs_on_nil) ends the guard of the elements before it;
  // the elements after it get a guard of their own, on the type test kept
  // apart, as the flag gathers the elements' results.
  bool split = false;
  bool guard_again = false;
  // Elements are noted in the order they are emitted: leading ones, then trailing ones from the
  // last item back, then the rest. `guard_again` is set once a plain element follows a tall one.
  auto note = [&](const Pattern& element) {
    const bool on_nil = runs_on_nil(element, true);
    guard_again = guard_again || (split && !on_nil);
    split = split || on_nil;
  };
  for (std::size_t j = 0; j < leading; ++j) note(element_pattern(items[j].element));
  for (std::size_t k = 0; k < trailing; ++k) note(element_pattern(items[items.size() - 1 - k].element));
  if (has_spread && !items[spread].element.as_spread()->value->is_spread_discard()) {
    note(*items[spread].element.as_spread()->value);
  }
  // Without a success register a fresh register still carries the type test, because it drives the
  // guard.
  Register array_flag = success.is_empty() ? closures.add_reg() : success;
  op_unary(at, array_flag, OpCode::IsArray, value);
  Register is_array;
  if (guard_again) {
    is_array = closures.add_reg();
    // `array_flag` is later narrowed by each element's result. Reopening a guard needs the type
    // test alone, so a copy is kept.
    op_unary(at, is_array, OpCode::Assign, array_flag);
  }
  op_if(at, OpCode::If, array_flag);
  Register flag = success.is_empty() ? Register() : closures.add_reg();
  // The open guard and the patterns whose binds its failed branch gives nil.
  bool guarded = true;
  std::vector<const Pattern*> guarded_patterns;
  auto close_guard = [&]() {
    op_else(at);
    // Once split, each failed branch gives nil only to the patterns under the guard being closed;
    // earlier ones were handled when their own guard closed.
    if (split) {
      for (const Pattern* p : guarded_patterns) emit_failed_pattern(*p, bind_type);
    } else {
      emit_failed_pattern(pattern, bind_type);
    }
    op_if_end(at);
    guarded_patterns.clear();
    guarded = false;
  };
  // The code of an element or rest fetched into `fetched` by `fetch`.
  auto matched = [&](ByteRange item_range, const Pattern& element, Register fetched, auto fetch) {
    if (!guarded) {
      op_if(at, OpCode::If, is_array);
      guarded = true;
    }
    fetch();
    // A tall element closes the guard here. When the value is not an array, the failed branch
    // gives nil to the patterns fetched so far and to `fetched`, and the element's pattern then
    // runs outside any guard.
    if (split && runs_on_nil(element, true)) {
      op_else(at);
      for (const Pattern* p : guarded_patterns) emit_failed_pattern(*p, bind_type);
      op_unary(item_range, fetched, OpCode::Assign, Register());
      op_if_end(at);
      guarded = false;
      guarded_patterns.clear();
    } else {
      guarded_patterns.push_back(&element);
    }
    emit_pattern(flag, element, fetched, bind_type);
    if (!flag.is_empty()) op_binary(item_range, array_flag, OpCode::And, array_flag, flag);
  };

  auto element = [&](const parser::PatternItem& item, std::int64_t position) {
    const auto* e = item.element.as_element();
    if (e == nullptr) throw InternalError("internal error: entered unreachable code");
    ByteRange item_range = range(item);
    Register fetched = closures.add_reg();
    matched(item_range, *e->value, fetched, [&] {
      op_3(item_range, OpCode::GetIndex, fetched, value, OpParam(static_cast<std::int32_t>(position)));
    });
  };

  for (std::size_t j = 0; j < leading; ++j) element(items[j], OpParam::from_size(j).get());
  if (has_spread) {
    for (std::size_t k = 0; k < trailing; ++k) {
      // Trailing items count from the end: the last is at -1, the one before it at -2.
      element(items[items.size() - 1 - k], -static_cast<std::int64_t>(OpParam::from_size(k).get()) - 1);
    }
    const auto& spread_item = *items[spread].element.as_spread();
    if (!spread_item.value->is_spread_discard()) {
      ByteRange spread_range = range(items[spread].element);
      Register rest = closures.add_reg();
      OpParam before = OpParam::from_size(leading);
      // `after` is the negative position just past the leading end of the trailing items. For the
      // example above, `Slice(value, 2, -2)` leaves `r` holding what lies between `b` and `c`.
      OpParam after(-OpParam::from_size(trailing).get() - 1);
      matched(spread_range, *spread_item.value, rest, [&] {
        // With only a rest, it is the array itself. With trailing = 0 it is everything from
        // `before` on. With leading = 0 it is everything before `after`.
        if (leading == 0 && trailing == 0) {
          op_unary(spread_range, rest, OpCode::Assign, value);
        } else if (trailing == 0) {
          op_3(spread_range, OpCode::SliceEnd, rest, value, before);
        } else if (leading == 0) {
          op_3(spread_range, OpCode::SliceStart, rest, value, after);
        } else {
          op_4(spread_range, OpCode::Slice, rest, value, before, after);
        }
      });
    }
  }
  // Closes the last guard left open. This is also the only guard when no element runs on nil.
  if (guarded) close_guard();

  // A lone spread matches every array: no length to check.
  if (success.is_empty() || (has_spread && count == 0)) return;
  // This branch is entered only while `array_flag` is still true, so replacing it with the length
  // comparison gives the same result as combining the two with `And`.
  op_if(at, OpCode::If, array_flag);
  Register length = closures.add_reg();
  op_unary(at, length, OpCode::Length, value);
  Register expected = closures.add_reg();
  op_number(at, expected, static_cast<double>(count));
  // With a spread the array must hold at least `count` items, for example length ≥ 3 for `[a, b,
  // ...r, c]`. Without one it must hold exactly `count`, so `[]` requires length 0.
  op_binary(at, array_flag, has_spread ? OpCode::Gte : OpCode::Eq, length, expected);
  op_if_end(at);
}

}  // namespace vaxo_core::emitter
