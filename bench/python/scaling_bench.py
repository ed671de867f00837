#!/usr/bin/env python3
"""Times dorirezoza.compile on worst-case shapes and ordinary text at growing sizes.

    python3 bench/python/scaling_bench.py [--base 1M] [--sizes 1 2 4 8 16] [--repeat 3]
        [--shapes call block ...] [--depth 1000] [--cap 10] [--fresh]

Each input is compiled at base size n times each factor (default n = 1 MB, up to
16 MB) and reported in seconds per MB (1 MB = 10^6 bytes) for every size, plus
the ratio of the time at the largest size to the time at the smallest: linear
work gives the ratio of the sizes (16 for the defaults). A time is the best of
--repeat calls. Once one call of a shape takes longer than --cap seconds, its
larger sizes are skipped, so that the run always ends. --fresh makes each call
in a new process (the first call of a process, without warm-up); otherwise the
calls share this process after one untimed call on a tiny text.

The shapes, each a unit repeated as many times as fits in the target size
(a unit always ends with a newline; D is --depth, 1,000 by default; `_` and
anonymous functions keep the copies from clashing, so that each copy alone compiles):
  call          `let _ = ` + `f(`*D + `x` + `)`*D + `;`
  method        `let _ = ` + `a.m(`*D + `x` + `)`*D + `;`
  grouping      `let _ = ` + `(`*D + `x` + `)`*D + `;`
  array         `let _ = ` + `[`*D + `x` + `]`*D + `;`
  record        `let _ = ` + `(a: `*D + `x` + `)`*D + `;`
  block         `{ `*D + `x` + ` }`*D
  else_if       `if a {} else `*D + `{}`
  prefix        `let _ = ` + `- `*D + `x;`
  interpolation `let _ = ` + `"$(`*D + `x` + `)"`*D + `;`
  let_record    `let ` + `(a: `*D + `_` + `)`*D + ` = v;`
  let_array     `let ` + `[`*D + `_` + `]`*D + ` = v;`
  let_grouping  `let ` + `(`*D + `_` + `)`*D + ` = v;`
  fn_record     `let _ = fn(` + `(a: `*D + `x` + `)`*D + `) { x };`
  fn_array      `let _ = fn(` + `[`*D + `x` + `]`*D + `) { x };`
  case_record   `match v { case ` + `(a: `*D + `x` + `)`*D + ` { x } }`
  case_array    `match v { case ` + `[`*D + `x` + `]`*D + ` { x } }`
  let_omit      `let ` + `(: `*D + `x` + `)`*D + ` = v;` (each level's value after
                the colon is no bind, so each level wraps the one below)
  extension_record `let _ = x::` + `(a: x::`*D + `1` + `)()`*D + `;` (each
                level's record is wrapped as a caller)
  backtrack200  `a + (`*200 + `b` + `) + ;`*200
  backtrack1000 `a + (`*1000 + `b` + `) + ;`*1000
  close_paren   `)` repeated to the size, no newline; close_bracket `]`, close_brace `}` alike
  call_names    `f(` + `a `*N + `)`, one list of names without commas to the size
  string_names  `'${ ` + `a `*N + `}'`, one interpolation of names without
                semicolons to the size (each a statement)
  sum_chain     `a` + `+a`*9999 + `;` (10,000 terms)
  call_chain    `f` + `()`*10000 + `;`
  link_chain    `let _ = a` + `.m(x + b)[1]!`*10000 + `;` (a chain of calls, members,
                indexes and non-nil suffixes, 40,000 links)
  extension_chain `let _ = a` + `::f(x + b)::type() 's'`*10000 + `;` (extension calls
                and tagged strings, 30,000 links)
  else_if_chain `let _ = ` + `if a == b { c } else `*10000 + `{ d };`
  index_call_op `a[f(`*D + `x` + `)]`*D + ` * ;` (an operator with no right side)
  index_call_tail `a[f(`*D + `a[b>(c)</;` (every level unclosed: a diagnostic every few bytes)
  index_call_range `a[f(`*D + `)..;` (every level unclosed, each bracket's content a range)
  let_binds     `let ` + `[aI, `*D + `z` + `]`*D + ` = v;` (a bind at every level)
  case_binds    `match v { case ` + `(x: aI, y: `*D + `z` + `)`*D + ` { z } }`
  rebind_target `(` + `a[f(`*D + `]]]] /]=]` (rebind targets nested in one that fails)
  rebind_not    `[not `*D + `)] = v;` (the same, each behind a `not`)
  match_nest    `(match a + a[f(`*D + `}}`*D (each match's case pattern reads the
                brackets its value left unclosed, then the next match)
  match_in_string `'${ ` + `(match a + a[f(`*D + `}'` (the same in an interpolation)
  match_case    `match a + ` + `a[f(`*D + `}}` (the value stops at the unclosed bracket;
                the case pattern reads the rest as a destructuring with two binds a level)
  match_case_closed  the same + `]`: the `}` before it ends every bracket's content,
                so no bracket of the value is read as an index
  match_case_keyword  the same with `match` before the `}}]`: a block-like keyword
                may take a `}`, so every bracket of the value is read as an index
                before it fails, and each list of the pattern ends at the keyword
  match_index_block200  `match a[{ `*200 + `]]]] /]=]` (each match's value may
                take a `]` as the end of its index: the index reads the block that
                holds every deeper level, and the case reads it again as its body)
  match_index_type200   `match a[type(`*200 + `]]]] /]=]` (the same with `type(`
                calls, which the case reads as a pattern and a body)
  index_array200  `a[[match a[f(`*200 + ` { x } }]]]] /]=]` (brackets read as
                arrays, then again as indexes)
  match_guard200  `match a + a[f(if a { while a { `*200 + `match}}]}` (an
                `if` read in an index, then as a case guard and body)
  prefix_array200  `- [`*200 + `]]]] /]=]` (arrays ended at once, each read
                again as a right operand by every enclosing level)
  record_call_match300  `(a: f((match a + `*300 + `)) + ;` (a dropped call's
                list read again as a grouping where a deeper record's colon
                lies inside it)
  match_named_arg200  `match a[f(g(a: `*200 + `}}])..;` (a dropped call's list
                read again as a record with a named member)
  fn_statement300  `a[[(: fn f((: `*300 + `]]]] /]=]]` (each function
                expression's body holds the `fn` statements below it, read again
                as a named `fn` statement's)
  fn_body200    `fn f() { a + (`*200 + `}a[b>(c)</;` (a function expression's
                body read again as a named `fn` statement's)
  extension_grouping300  `(a: a::((match a + `*300 + `})..;` (an extension
                whose caller read nothing takes a grouping kept as arguments)
  match_block300  `match a + { let x = `*300 + `a[b>(c)</;` (each match's
                value fails after a block that holds every deeper level, whose
                statements are read again after the match)
  match_semicolon300  `match a + { ; `*300 + `a[b>(c)</;` (the same, the
                block's statements starting with a `;`)
  index_match_semicolon300  `a[f(match a + { ; `*300 + `]]]] /]=]])]` (the
                same, the `;` taken as the end of the statement around the match)
  match_brace300  `match a + { `*300 + `=a[b>(c)</;` (the same, the block's
                statements each a `match`, which begins no case)
  type_list300  `type [`*300 + `) +` + `]`*300 + `;` (each list whose `(` is
                missing reads on to the one `)` every list below reads on to,
                and its call fails after it)
  type_entry300  `type type match a + `*300 + `)) + ;` (the same, the inner
                call a whole entry of the list around it)
  type_then300  `type [a ? `*300 + `]`*300 + `;` (the same, the call a
                then-branch whose conditional has no otherwise-branch)
  weak_operand300  `[- a ?? `*300 + `]`*300 + `;` (arrays ended at once, read
                again inside the right operand of an operator weaker than a range)
  extension_then300  `a::b [a ? `*300 + `]`*300 + `;` (type_then300 with an
                extension's call)
  held_entry300  `'${ ` + `(a ? `*300 + `fn}';` (each grouping's entry runs to
                the end of the interpolation's list and is dropped, then read
                again as the else-branch around the grouping)
  held_then300  `} 's' ? b ? fn f(`*300 + `)`*300 + `;` (each then-branch is
                dropped for want of an else-branch, then read again as the
                else-branch of the conditional around it)
  held_body300  `'${ ` + `fn x {} f(`*300 + `}';` (each call's function runs to
                the end of the interpolation's list and is dropped, then read
                again as a `fn` statement and the statements after it)
  held_nest300  `'${ ` + `fn x : f(`*300 + `}';` (the same, each `fn` statement's
                body holding the levels below)
  held_call100  `'${ ` + `fn x.m(`*100 + `}';` (the same, each `fn` statement's
                body reading again the call whose argument, the next level's
                function, ran to the end)
  weak_held300  `'${(` + `[-a??`*300 + `-a??fn x}';` (each array's element
                runs to the end of the interpolation's list and is dropped, and
                the operator loop around the empty array reads on through the
                levels after it)
  doomed_body300  `fn x {} - `*300 + ` = v;a[b>(c)</;` (each function's body,
                its `{` missing, reads every level after it, and the call
                after the body fails every level)
  then_operand300  `a ? b * -fn x {} `*300 + `);` (each then-branch's last
                operand is a function whose body reads every level after it;
                the conditional fails for want of an else-branch)
  then_chain300  `a ? b ? type [`*300 + `)a;` (each level's list reads on to
                the `)`; the conditional inside completes, the one around is
                left no else-branch)
  then_runs_out300  `'${ ` + `(a ? `*300 + `('b' ? type[fn}';` (each
                then-branch runs to the end of the interpolation's list; the
                record around reads every level below again as calls)
  pattern_array200  `{"k": match a[f(`*200 + `match}}]` (each failed index is
                read as a case's pattern, then as an array with every level
                inside it)
  then_fn_call300  `a ? fn x {} `*300 + `}(a);` (each then-branch's function,
                its `{` missing, reads every level after it; a call follows it
                and the conditional fails for want of an else-branch)
  then_fn_around300  `a ? fn x {} a ? `*300 + `x } y };` (each level's
                conditional completes; the one around it is left no
                else-branch)
  else_chain200  `[a ? `*200 + `a[b>(c)</;` (each level's else-branch is the
                next level's conditional, down to one whose reading finds the
                array's element failing)
  fn_list_end300  `b ? type [a ? fn x {} `*300 + `);` (each function ends a
                list whose `(` is missing; the conditional around the call is
                left no else-branch)
  spread_chain300  `'${ ` + `a + (..`*300 + `fn}';` (each spread's value runs
                to the end of the interpolation's list; the loop around its
                empty record reads every level after it as right operands)
  then_call_more300  `b ? type [`*300 + `) + 1;` (each level's list reads on
                to the `)`; an operator follows the call, and the conditional
                is left no else-branch)
  list_then300  `a ? type a::b [`*300 + `);` (each extension's call leads
                the entry of the `type` call's list, both lists read on to
                the `)`, and the conditional is left no else-branch)
  else_if300    `else if a { type [`*300 + `)..;` (each level's `if` is read
                as an entry of the list above it, which fails after the `)`,
                and again as the `else if` of the level above)
  else_fn300    `a ? fn x {} a ? b ? `*300 + `)a;` (each then-branch's
                function is given up and read again as the otherwise-branch
                after its branch's Unknown stretch, its body holding every
                level after it; the conditional around is left no
                else-branch)
  weak_index300 `[a::b [a ? `*300 + `] /;` (each index on an extension's
                callee finds no form; the else-branch inside it, the right
                operand of an operator weaker than a range, reads on through
                every level below)
  entry_else300 `a ? type [is `*300 + `a[b>(c)</;` (each level's call fails
                where its list ends; its then-branch, read again as an
                Unknown stretch, leaves the list's first entry, the next
                level, to the else-branch)
  entry_more300 `type fn x {} `*300 + `}(a))..;` (each function's body, its
                `{` missing, reads every level after it; a call on it
                follows, and the list's call fails where the list ends)
  member_flat300 `'${ ` + `(a: a..fn x {} `*300 + `)a;}}]}'` (each member's
                function, behind a name and an operator, runs to the end
                of the interpolation's list)
  entry_branch300 `type a ? fn x {} `*300 + `}a[b>(c)</;` (each list's entry
                is a conditional whose then-branch's function reads every
                level after it; the list's call fails where the list ends)
  entry_otherwise300 `type b ? a ? fn x {} `*300 + `) + ;) + ;` (each
                then-branch's function is given up and read again as the
                otherwise-branch of the list's entry, holding every level
                after it; the list's call fails where the list ends)
  value_call300 `'${ ` + `(: b ? f(`*300 + `fn x { x } }';` (each member's
                value is a conditional whose then-branch's call reads the
                entries of every level below and whose otherwise-branch runs
                to the end of the interpolation)
  match_index300 `match a + a[f(afn x {} `*300 + `}}]} + b;` (each match's
                index fails and is read as its case's pattern, so that the
                argument list around reads the matches of every level below
                one after another)
  index_close300 `fn x {} match a + a[f(a`*300 + `]]]] /]=]:` (the innermost
                indexes close, and each match's value fails at the `/`
                after its own)
  otherwise_member300 `'${ ` + `a ? fn x {} (: b ? `*300 + `x}';` (each
                level's function, given up as a then-branch, is read again
                as the otherwise-branch after the Unknown stretch its branch
                became, and runs to the end of the interpolation)
  string_call300 `'${ ` + `a ? "(a: `*300 + `fn;}';` (each then-branch begins
                with a string called, whose list would read every level below)
  otherwise_doomed300 `a ? fn x {} `*300 + `[()(..;` (each then-branch's body
                stops before the `[`, where the otherwise-branch dooms the
                conditional's level)
  member_type300 `(: type `*300 + `)a) + ;` (each member's `type` call is
                followed by the lists of every level below as calls, and its
                record ends where its level fails)
  member_named_type `(a: type `*D + `)a) + ;` (the same with named members,
                whose lists the calls take kept, one by one)
  extension_stretch `a::b `*D + `))..;` (each level's list, its `(` missing,
                would read an Unknown stretch to the same `)` before it fails)
  type_entry300 `'${ ` + `(: c ? type f(`*300 + `fn x}';` (each branch's
                `type` call holds a call whose list reads the entries of
                every level below, up to the function that runs out)
  index_record300 `({} match a[`*300 + `];` (each index's record holds the
                matches of every level below, each index failing)
  string_member300 `'${ ` + `(: "s"(a: `*300 + `)..fn}';` (each member's
                value, a string called, runs out at the function after it,
                and each level's list would read every level below again)
  list_chain300 `a::b[b?type type `*300 + `;` (each level's innermost list
                reads on through the entries of every level below, and only
                the outermost `type` list around it leads a then-branch)
  branch_doomed300 `a::b [b ? `*300 + `{[b ? f() +;` (each level's list reads
                on to the `{`, where the otherwise-branch dooms the
                conditional's level)
  body_entry300 `a ? fn x {} e b ? type `*300 + `} a;` (each function's body
                holds every level below, and its conditional is the entry of
                a list that ends the then-branch around at the end)
  array_index300 `[{} match a[`*300 + `)];` (each array's element holds the
                matches of every level below, each index failing)
  branch_array300 `[{} match a[b ? `*300 + `]` + `}`*300 + `;` (each
                then-branch's array holds the matches of every level below,
                each conditional left no otherwise-branch; the braces close
                the matches the statements read)
  index_around300 `({} match a[`*300 + `] a] is;` (each index's record
                holds the matches of every level below, and the level around
                each index fails after its `]`)
  element_around300 `[({} match a[`*300 + `] + ;` + `}`*300 (each index's
                array ends with its record element, where the array's level
                fails; the braces close the matches the statements read)
  branch_chain300 `a::b [b ? `*300 + `)::b;` (each level's list reads on
                through the entries of every level below to the `)`, after
                which the innermost call's chain goes on)
  entry_chain300 `b ? a::b x::y [`*300 + `)::b;` (the same where each
                innermost call leads the entry of the list around)
  otherwise_around300 `'${ ` + `a ? b ? type [`*300 + `(fn g(fn x {}}';`
                (each level's list reads on to the function, which as the
                otherwise-branch gives the branch around up)
  prefix_entry300 `type [b ? type not `*300 + `];` (each level's `type` list
                reads on through the entries of every level below, its call
                behind a prefix operator in the entry of the list around)
  extension_kept300 `a::b(c ? f(a) + a::b(`*300 + `];` (each level's extension
                is dropped with its conditional, its argument list read
                again by every level around)
  type_kept300  `a::type(c ? f(a) + a::type(`*300 + `];` (each level's `type`
                call after `::` drops its argument list for a stand-in, the
                list read again by every level around)
  member_call300 `[f({} match a[`*300 + `])];` (each level's array, an index's
                whole content, holds the call whose list reads the entries of
                every level below)
  member_around300 `[[f({} match a[`*300 + `}] = v;` (each level's inner array
                holds the call whose list reads the entries of every level
                below, and the array around it ends at the `=`)
  member_stop300 `([f({} match a[`*300 + `}] + v] = v;` (the same, each list
                stopping at the `=`)
  entry_call300 `f(f({} match a[`*300 + `]))` (each index's content is a call
                whose entry is a call reading the matches of every level
                below)
  entry_operand300 `a + a::b [b ? a::b `*300 + `} a]];` (each level's
                then-branch list reads on through the entries of every level
                below, its call behind an operand in the entry of the list
                around)
  entry_spread300 `..a::b [b ? a::b `*300 + `).. x;` (the same with each
                call in a spread entry, something after the last list)
  entry_conditional300 `a ? a::b[b?c ? type `*300 + `)a) + ;` (each level's
                list reads on through the entries of every level below, its
                conditional the entry of a `type` list whose call fails)
  entry_array300 `{} match a[type [`*300 + `]];` (each level's array, the
                entry of a `type` list whose call fails, holds the matches of
                every level below)
  record_call300 `[(: {} match a[`*300 + `]) + ;` (each level's record fails,
                and its `(` read as the list of a call on the array before it
                reads the matches of every level below)
  otherwise_out300 `'${ ` + `(: c ? type [`*300 + `-a??fn}';` (each level's
                list stops before the innermost array, which each conditional
                reads as its otherwise-branch, to the end of the list)
  member_call300 `'${ ` + `(: x.m(`*300 + `..fn}';` (each level's list stops
                before the `..`, and reads on through the members of every
                level below, each `(` read as a record)
  held_prefix300 `[ ? c ? `*300 + `-fn x {} );` (each then-branch, dropped,
                is read again as an Unknown stretch that takes the `-`, and
                the else-branch after it reads the function again)
  prefix_operands `type ` + `- `*4000 + `[x]` + ` + [x]`*5000 + `;` (the
                entry of a `type` list: each array is asked whether only
                prefix operators come before it in the entry)
  token_soup    tokens drawn uniformly from SOUP (seed 1), a space between two,
                a newline after every 20
and the families of ordinary text from workload/generate_source.py (seed 1):
  program, grammar, script (compiled as scripts) and template (as a template).
"""

import argparse
import importlib
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

import dorirezoza

HERE = pathlib.Path(__file__).resolve().parent
GENERATOR = HERE.parents[1] / "workload" / "generate_source.py"

SOUP = [
    "x", "name", "@K", "1", "2.5", "0x1F", "'s'", '"t $x"', "true", "nil",
    "+", "-", "*", "/", "==", "<", "&&", "??", "..", "=", "+=", ".", ",", ":", "::", ";", "?", "!", "->",
    "(", ")", "[", "]", "{", "}",
    "let", "mut", "fn", "if", "else", "for", "in", "while", "loop", "match", "case", "return", "break",
]


def nested(prefix, opener, middle, closer, suffix):
    return lambda d: prefix + opener * d + middle + closer * d + suffix


def unit_shapes():
    """Shapes built by repeating a unit; each maker takes the depth."""
    return {
        "call": nested("let _ = ", "f(", "x", ")", ";"),
        "method": nested("let _ = ", "a.m(", "x", ")", ";"),
        "grouping": nested("let _ = ", "(", "x", ")", ";"),
        "array": nested("let _ = ", "[", "x", "]", ";"),
        "record": nested("let _ = ", "(a: ", "x", ")", ";"),
        "block": nested("", "{ ", "x", " }", ""),
        "else_if": lambda d: "if a {} else " * d + "{}",
        "prefix": lambda d: "let _ = " + "- " * d + "x;",
        "interpolation": nested("let _ = ", '"$(', "x", ')"', ";"),
        "let_record": nested("let ", "(a: ", "_", ")", " = v;"),
        "let_array": nested("let ", "[", "_", "]", " = v;"),
        "let_grouping": nested("let ", "(", "_", ")", " = v;"),
        "fn_record": nested("let _ = fn(", "(a: ", "x", ")", ") { x };"),
        "fn_array": nested("let _ = fn(", "[", "x", "]", ") { x };"),
        "case_record": nested("match v { case ", "(a: ", "x", ")", " { x } }"),
        "case_array": nested("match v { case ", "[", "x", "]", " { x } }"),
        "let_omit": nested("let ", "(: ", "x", ")", " = v;"),
        "extension_record": nested("let _ = x::", "(a: x::", "1", ")()", ";"),
        "backtrack200": lambda d: "a + (" * 200 + "b" + ") + ;" * 200,
        "backtrack1000": lambda d: "a + (" * 1000 + "b" + ") + ;" * 1000,
        "sum_chain": lambda d: "a" + "+a" * 9999 + ";",
        "call_chain": lambda d: "f" + "()" * 10000 + ";",
        "link_chain": lambda d: "let _ = a" + ".m(x + b)[1]!" * 10000 + ";",
        "extension_chain": lambda d: "let _ = a" + "::f(x + b)::type() 's'" * 10000 + ";",
        "else_if_chain": lambda d: "let _ = " + "if a == b { c } else " * 10000 + "{ d };",
        "index_call_op": nested("", "a[f(", "x", ")]", " * ;"),
        "index_call_tail": lambda d: "a[f(" * d + "a[b>(c)</;",
        "index_call_range": lambda d: "a[f(" * d + ")..;",
        "let_binds": lambda d: "let " + "".join(f"[a{i}, " for i in range(d)) + "z" + "]" * d + " = v;",
        "case_binds": lambda d: "match v { case " + "".join(f"(x: a{i}, y: " for i in range(d)) + "z"
        + ")" * d + " { z } }",
        "rebind_target": lambda d: "(" + "a[f(" * d + "]]]] /]=]",
        "rebind_not": lambda d: "[not " * d + ")] = v;",
        "match_nest": lambda d: "(match a + a[f(" * d + "}}" * d,
        "match_in_string": lambda d: "'${ " + "(match a + a[f(" * d + "}'",
        "match_case": lambda d: "match a + " + "a[f(" * d + "}}",
        "match_case_closed": lambda d: "match a + " + "a[f(" * d + "}}]",
        "match_case_keyword": lambda d: "match a + " + "a[f(" * d + "match}}]",
        "match_index_block200": lambda d: "match a[{ " * 200 + "]]]] /]=]",
        "match_index_type200": lambda d: "match a[type(" * 200 + "]]]] /]=]",
        "index_array200": lambda d: "a[[match a[f(" * 200 + " { x } }]]]] /]=]",
        "match_guard200": lambda d: "match a + a[f(if a { while a { " * 200 + "match}}]}",
        "prefix_array200": lambda d: "- [" * 200 + "]]]] /]=]",
        "record_call_match300": lambda d: "(a: f((match a + " * 300 + ")) + ;",
        "match_named_arg200": lambda d: "match a[f(g(a: " * 200 + "}}])..;",
        "fn_statement300": lambda d: "a[[(: fn f((: " * 300 + "]]]] /]=]]",
        "fn_body200": lambda d: "fn f() { a + (" * 200 + "}a[b>(c)</;",
        "extension_grouping300": lambda d: "(a: a::((match a + " * 300 + "})..;",
        "match_block300": lambda d: "match a + { let x = " * 300 + "a[b>(c)</;",
        "match_semicolon300": lambda d: "match a + { ; " * 300 + "a[b>(c)</;",
        "index_match_semicolon300": lambda d: "a[f(match a + { ; " * 300 + "]]]] /]=]])]",
        "match_brace300": lambda d: "match a + { " * 300 + "=a[b>(c)</;",
        "type_list300": lambda d: "type [" * 300 + ") +" + "]" * 300 + ";",
        "type_entry300": lambda d: "type type match a + " * 300 + ")) + ;",
        "type_then300": lambda d: "type [a ? " * 300 + "]" * 300 + ";",
        "weak_operand300": lambda d: "[- a ?? " * 300 + "]" * 300 + ";",
        "extension_then300": lambda d: "a::b [a ? " * 300 + "]" * 300 + ";",
        "held_entry300": lambda d: "'${ " + "(a ? " * 300 + "fn}';",
        "held_then300": lambda d: "} 's' ? b ? fn f(" * 300 + ")" * 300 + ";",
        "held_body300": lambda d: "'${ " + "fn x {} f(" * 300 + "}';",
        "held_nest300": lambda d: "'${ " + "fn x : f(" * 300 + "}';",
        "held_call100": lambda d: "'${ " + "fn x.m(" * 100 + "}';",
        "weak_held300": lambda d: "'${(" + "[-a??" * 300 + "-a??fn x}';",
        "doomed_body300": lambda d: "fn x {} - " * 300 + " = v;a[b>(c)</;",
        "then_operand300": lambda d: "a ? b * -fn x {} " * 300 + ");",
        "then_chain300": lambda d: "a ? b ? type [" * 300 + ")a;",
        "then_runs_out300": lambda d: "'${ " + "(a ? " * 300 + "('b' ? type[fn}';",
        "pattern_array200": lambda d: '{"k": match a[f(' * 200 + "match}}]",
        "then_fn_call300": lambda d: "a ? fn x {} " * 300 + "}(a);",
        "then_fn_around300": lambda d: "a ? fn x {} a ? " * 300 + "x } y };",
        "else_chain200": lambda d: "[a ? " * 200 + "a[b>(c)</;",
        "fn_list_end300": lambda d: "b ? type [a ? fn x {} " * 300 + ");",
        "spread_chain300": lambda d: "'${ " + "a + (.." * 300 + "fn}';",
        "then_call_more300": lambda d: "b ? type [" * 300 + ") + 1;",
        "list_then300": lambda d: "a ? type a::b [" * 300 + ");",
        "else_if300": lambda d: "else if a { type [" * 300 + ")..;",
        "else_fn300": lambda d: "a ? fn x {} a ? b ? " * 300 + ")a;",
        "weak_index300": lambda d: "[a::b [a ? " * 300 + "] /;",
        "entry_else300": lambda d: "a ? type [is " * 300 + "a[b>(c)</;",
        "entry_more300": lambda d: "type fn x {} " * 300 + "}(a))..;",
        "member_flat300": lambda d: "'${ " + "(a: a..fn x {} " * 300 + ")a;}}]}';",
        "entry_branch300": lambda d: "type a ? fn x {} " * 300 + "}a[b>(c)</;",
        "entry_otherwise300": lambda d: "type b ? a ? fn x {} " * 300 + ") + ;) + ;",
        "value_call300": lambda d: "'${ " + "(: b ? f(" * 300 + "fn x { x } }';",
        "match_index300": lambda d: "match a + a[f(afn x {} " * 300 + "}}]} + b;",
        "index_close300": lambda d: "fn x {} match a + a[f(a" * 300 + "]]]] /]=]:",
        "otherwise_member300": lambda d: "'${ " + "a ? fn x {} (: b ? " * 300 + "x}';",
        "string_call300": lambda d: "'${ " + 'a ? "(a: ' * 300 + "fn;}';",
        "otherwise_doomed300": lambda d: "a ? fn x {} " * 300 + "[()(..;",
        "member_type300": lambda d: "(: type " * 300 + ")a) + ;",
        "member_named_type": lambda d: "(a: type " * d + ")a) + ;",
        "extension_stretch": lambda d: "a::b " * d + "))..;",
        "type_entry300": lambda d: "'${ " + "(: c ? type f(" * 300 + "fn x}';",
        "index_record300": lambda d: "({} match a[" * 300 + "];",
        "string_member300": lambda d: "'${ " + '(: "s"(a: ' * 300 + ")..fn}';",
        "list_chain300": lambda d: "a::b[b?type type " * 300 + ";",
        "branch_doomed300": lambda d: "a::b [b ? " * 300 + "{[b ? f() +;",
        "body_entry300": lambda d: "a ? fn x {} e b ? type " * 300 + "} a;",
        "array_index300": lambda d: "[{} match a[" * 300 + ")];",
        "branch_array300": lambda d: "[{} match a[b ? " * 300 + "]" + "}" * 300 + ";",
        "index_around300": lambda d: "({} match a[" * 300 + "] a] is;",
        "element_around300": lambda d: "[({} match a[" * 300 + "] + ;" + "}" * 300,
        "branch_chain300": lambda d: "a::b [b ? " * 300 + ")::b;",
        "entry_chain300": lambda d: "b ? a::b x::y [" * 300 + ")::b;",
        "otherwise_around300": lambda d: "'${ " + "a ? b ? type [" * 300 + "(fn g(fn x {}}';",
        "prefix_entry300": lambda d: "type [b ? type not " * 300 + "];",
        "extension_kept300": lambda d: "a::b(c ? f(a) + a::b(" * 300 + "];",
        "type_kept300": lambda d: "a::type(c ? f(a) + a::type(" * 300 + "];",
        "member_call300": lambda d: "[f({} match a[" * 300 + "])];",
        "member_around300": lambda d: "[[f({} match a[" * 300 + "}] = v;",
        "member_stop300": lambda d: "([f({} match a[" * 300 + "}] + v] = v;",
        "entry_call300": lambda d: "f(f({} match a[" * 300 + "]))",
        "entry_operand300": lambda d: "a + a::b [b ? a::b " * 300 + "} a]];",
        "entry_spread300": lambda d: "..a::b [b ? a::b " * 300 + ").. x;",
        "entry_conditional300": lambda d: "a ? a::b[b?c ? type " * 300 + ")a) + ;",
        "entry_array300": lambda d: "{} match a[type [" * 300 + "]];",
        "record_call300": lambda d: "[(: {} match a[" * 300 + "]) + ;",
        "otherwise_out300": lambda d: "'${ " + "(: c ? type [" * 300 + "-a??fn}';",
        "member_call300": lambda d: "'${ " + "(: x.m(" * 300 + "..fn}';",
        "held_prefix300": lambda d: "[ ? c ? " * 300 + "-fn x {} );",
        "prefix_operands": lambda d: "type " + "- " * 4000 + "[x]" + " + [x]" * 5000 + ";",
    }


CLOSERS = {"close_paren": ")", "close_bracket": "]", "close_brace": "}"}
# One list spanning the whole input, its entries the unit.
LISTS = {"call_names": ("f(", "a ", ")"), "string_names": ("'${ ", "a ", "}'")}
FAMILIES = ["program", "grammar", "script", "template"]


def load_generator():
    sys.path.insert(0, str(GENERATOR.parent))
    return importlib.import_module(GENERATOR.stem)


def token_soup(size, seed=1):
    rng = random.Random(seed)
    out, total, count = [], 0, 0
    while total < size:
        count += 1
        token = rng.choice(SOUP) + ("\n" if count % 20 == 0 else " ")
        out.append(token)
        total += len(token)
    return "".join(out)


def all_shapes():
    return list(unit_shapes()) + list(CLOSERS) + list(LISTS) + ["token_soup"] + FAMILIES


def make_input(shape, size, depth, generator):
    """(text, input mode) of about `size` bytes."""
    units = unit_shapes()
    if shape in units:
        unit = units[shape](depth) + "\n"
        return unit * max(1, size // len(unit)), "script"
    if shape in CLOSERS:
        return CLOSERS[shape] * size, "script"
    if shape in LISTS:
        open_, entry, close = LISTS[shape]
        return open_ + entry * (size // len(entry)) + close, "script"
    if shape == "token_soup":
        return token_soup(size), "script"
    return generator.generate(shape, size, 1), ("template" if shape == "template" else "script")


def outcome(chunk, words):
    """What the compile made: whether a chunk came out, the diagnostic count, and
    an aborted stage, since an abort makes a run short for another reason."""
    codes = words[4::5]
    names = {dorirezoza.get_diagnostic_message(c)[1] for c in set(codes)}
    aborted = sorted(names & {"LexerError", "ParserError"})
    return " ".join(["chunk" if chunk is not None else "no-chunk", f"{len(codes)} diags"] + aborted)


def time_in_process(text, mode, repeat, cap):
    config = dorirezoza.Config(input_mode=mode)
    text.encode("utf-8")  # the str caches its UTF-8 form once, as a host's would
    best = float("inf")
    for _ in range(repeat):
        # The last call's result goes before the clock starts: freeing tens of
        # millions of words is no part of the call.
        result = None
        start = time.perf_counter()
        result = dorirezoza.compile(text, config)
        best = min(best, time.perf_counter() - start)
        if best > cap:
            break
    return best, outcome(*result)


WORKER = (
    "import sys, time, dorirezoza\n"
    "text = open(sys.argv[1], encoding='utf-8', newline='').read(); text.encode('utf-8')\n"
    "config = dorirezoza.Config(input_mode=sys.argv[2])\n"
    "start = time.perf_counter()\n"
    "chunk, words = dorirezoza.compile(text, config)\n"
    "print(time.perf_counter() - start, int(chunk is not None), *words[4::5])\n"
)


def time_in_fresh_processes(text, mode, repeat, cap):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", newline="", suffix=".src", delete=False) as f:
        f.write(text)
    try:
        best = float("inf")
        for _ in range(repeat):
            out = subprocess.run([sys.executable, "-c", WORKER, f.name, mode],
                                 check=True, capture_output=True, text=True).stdout.split()
            best = min(best, float(out[0]))
            if best > cap:
                break
        codes = [int(c) for c in out[2:]]
        return best, outcome(b"" if out[1] == "1" else None, [w for c in codes for w in (0, 0, 0, 0, c)])
    finally:
        os.unlink(f.name)


def parse_size(text):
    """Bytes, with an optional K (10^3) or M (10^6) suffix."""
    scale = {"K": 1000, "M": 1000_000}.get(text[-1:].upper(), 1)
    return int(float(text[:-1] if scale > 1 else text) * scale)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", type=parse_size, default=1000_000, help="n in bytes, e.g. 64K or 1M (default 1M)")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 2, 4, 8, 16], help="multiples of n")
    parser.add_argument("--repeat", type=int, default=3, help="calls per measurement; the best counts")
    parser.add_argument("--shapes", nargs="+", metavar="SHAPE", help="only these (names or prefixes): " +
                        ", ".join(all_shapes()))
    parser.add_argument("--depth", type=int, default=1000, help="nesting depth of the deep shapes")
    parser.add_argument("--cap", type=float, default=10.0,
                        help="skip a shape's larger sizes once one call took longer (seconds)")
    parser.add_argument("--fresh", action="store_true", help="each call in a fresh process")
    args = parser.parse_args()

    shapes = all_shapes()
    if args.shapes:
        shapes = [s for s in shapes if any(s.startswith(p) for p in args.shapes)]
        if not shapes:
            parser.error("no shape matches --shapes")
    factors = sorted(set(args.sizes))
    generator = load_generator()
    measure = time_in_fresh_processes if args.fresh else time_in_process
    if not args.fresh:
        dorirezoza.compile("let x = 1; x", dorirezoza.Config())

    rows = []
    for shape in shapes:
        per_mb = []
        seconds = []
        for factor in factors:
            if seconds and (seconds[-1] is None or seconds[-1] > args.cap):
                per_mb.append(None)
                seconds.append(None)
                print(f"{shape:14} {factor:3}n  skipped", flush=True)
                continue
            text, mode = make_input(shape, args.base * factor, args.depth, generator)
            nbytes = len(text.encode("utf-8"))
            t, made = measure(text, mode, args.repeat, args.cap)
            per_mb.append(t / (nbytes / 1e6))
            seconds.append(t)
            print(f"{shape:14} {factor:3}n  {nbytes / 1e6:8.3f} MB  {t:9.4f} s  {per_mb[-1]:9.4f} s/MB  {made}",
                  flush=True)
        rows.append((shape, per_mb, seconds))

    first, last = factors[0], factors[-1]
    print()
    print(f"n = {args.base} bytes, depth {args.depth}, best of {args.repeat}"
          f"{', fresh process per call' if args.fresh else ''}; linear work gives ratio {last / first:g}")
    print()
    head = ["shape"] + [f"s/MB at {f}n" for f in factors] + [f"ratio {last}n/{first}n"]
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join(["---"] + ["---:"] * (len(head) - 1)) + "|")
    for shape, per_mb, seconds in rows:
        cells = ["skipped" if v is None else f"{v:.4f}" for v in per_mb]
        ratio = "-" if seconds[-1] is None or seconds[0] <= 0 else f"{seconds[-1] / seconds[0]:.1f}"
        print("| " + " | ".join([shape] + cells + [ratio]) + " |")


if __name__ == "__main__":
    main()
