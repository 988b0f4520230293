/*
 * Drives the C interface between the core and a compiler host through an in-process model of that
 * host, and checks what the model hands out, accepts and refuses. A test opens an Invocation,
 * which becomes the current host, lexes source into a row of numbered tokens, passes those numbers
 * to the unvell_ functions, then reads the result from output() and misuse from fault(). The
 * Invocation has to exist before anything is lexed and has to outlive the rows read from it. An
 * expansion is a flat array of steps in which a group step opens a group and an end step closes
 * it. Tests of the core itself go through expand, and deeply nested input runs on a thread with a
 * small stack.
 */
#include "model/model.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/abi.h"
#include "tests/unit/support.hpp"

namespace unvell::model {
namespace {

using test::must_lex;

// Borrows the characters and copies nothing, so `text` must outlive every use of the result.
// String literals always do; a std::string has to be kept in a variable.
unvell_bytes bytes(std::string_view text) {
  return unvell_bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The reverse of bytes, but it copies: the result stays comparable after the host's text has been
// given back.
std::string view(unvell_bytes text) {
  return std::string(reinterpret_cast<const char*>(text.ptr), text.len);
}

// Steps of an expansion, each with the members its op names set and every
// other one 0, as the core writes them. Spans default to 0: the call site
// for a made token, the token's own span for a host token.
unvell_out step_of(uint32_t op, unvell_span span = 0, unvell_bytes text = {nullptr, 0}) {
  unvell_out out{};
  out.op = op;
  out.span = span;
  out.text = text;
  return out;
}
unvell_out token_step(unvell_token token, unvell_span span = 0) {
  unvell_out out = step_of(UNVELL_OUT_TOKEN, span);
  out.token = token;
  return out;
}
// The span has no default here, unlike in the other makers: an ident at span 0 is a fault, as
// MisuseIsAFault checks.
unvell_out ident_step(unvell_bytes name, unvell_span span) {
  return step_of(UNVELL_OUT_IDENT, span, name);
}
// `character` is a whole code point, not a byte, so a case can pass 0x2212 and see it refused.
unvell_out punct_step(uint32_t character, uint32_t spacing, unvell_span span = 0) {
  unvell_out out = step_of(UNVELL_OUT_PUNCT, span);
  out.character = character;
  out.spacing = spacing;
  return out;
}
// `trees` counts the direct children only, a nested group as one whatever it holds, and an
// end_step must close the group. A count that differs from what the steps make is a fault.
unvell_out group_step(uint32_t delimiter, uint32_t trees, unvell_span span = 0) {
  unvell_out out = step_of(UNVELL_OUT_GROUP, span);
  out.delimiter = delimiter;
  out.trees = trees;
  return out;
}
unvell_out end_step() { return step_of(UNVELL_OUT_END); }
// `text` is the value, not a literal: the host adds the quotes and the escapes, so a value of m
// and a line feed comes out as "m\n" with the backslash written out.
unvell_out string_step(unvell_bytes text, unvell_span span = 0) {
  return step_of(UNVELL_OUT_STRING, span, text);
}

// The host tokens of `row` still in the current host, rendered.
std::string render(unvell_trees row, Invisible invisible = Invisible::hidden) {
  return render(trees(row), invisible);
}

TEST(TokenText, EachKind) {
  struct Case {
    std::string_view source, want;
  };
  // Only the first token of each source is read, and each source here is a single token: the x
  // after the closing quote is the literal's suffix. Groups are rendered afresh, so their blanks
  // are not those of the source, and an invisible group, written with U+27E6 and U+27E7, shows
  // only its contents.
  const Case cases[] = {
      {"r#foo", "r#foo"},
      {"é", "é"},
      {"+", "+"},
      {"\"a\\n\r\nb\"x", "\"a\\n\r\nb\"x"},  // a literal exactly as written
      {"br##\"a\"##", "br##\"a\"##"},
      {"( a , b )", "(a , b)"},
      {"\u27E6x\u27E7", "x"},
      {"{ }", "{ }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A new Invocation for each case, made before must_lex because lexing needs a current host. A
    // fault recorded in one case therefore can't show up in the next.
    Invocation invocation;
    const unvell_trees row = must_lex(c.source);
    EXPECT_EQ(view(unvell_token_text(invocation.host(), row.first)), c.want);
    EXPECT_EQ(invocation.fault(), std::nullopt);
  }
}

TEST(LiteralFromStr, ExactlyOneLiteral) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  // One literal has to use up the whole text: a blank, a comment or a second token on either side
  // is enough to refuse it. `'a` is a lifetime rather than a character, `r#"a"##` leaves one #
  // over, and the last row is not UTF-8.
  const Case cases[] = {
      {"\"a\"", true},
      {"\"a\r\n  b\"", true},
      {"r#\"a\"#", true},
      {"br\"a\"", true},
      {"c\"a\"", true},
      {"b'x'", true},
      {"'a'", true},
      {"1u8", true},
      {"1.5e3", true},
      {"\"a\"suffix", true},
      {"", false},
      {" \"a\"", false},
      {"\"a\" ", false},
      {"\"a\"/**/", false},
      {"// c\n\"a\"", false},
      {"-1", false},  // no sign: the core never asks for one
      {"a", false},
      {"'a", false},
      {"+", false},
      {"\"a\" \"b\"", false},
      {"(\"a\")", false},
      {"\u27E6\"a\"\u27E7", false},
      {"/// a", false},
      {"\"abc", false},
      {"r#\"a\"##", false},
      {"\"a\xff\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Invocation invocation;
    const unvell_token lit = unvell_literal_from_str(invocation.host(), bytes(c.text));
    EXPECT_EQ(lit != 0, c.accepted);
    EXPECT_EQ(invocation.fault(), std::nullopt);  // refusing text is no fault
    // A refusal returns 0, which is no token, so there is nothing further to look at.
    if (lit == 0) continue;
    EXPECT_EQ(view(unvell_token_text(invocation.host(), lit)), c.text);
    // The token is only a number here, so its kind and span are checked on the tree it makes. The
    // step's span of 0 leaves the literal the span it was made with, the call site.
    const unvell_out step = token_step(lit);
    const std::vector<Tree> got = preview(&step, 1, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::literal);
    EXPECT_EQ(got[0].span, Span::at_call_site());
  }
}

TEST(LiteralString, EscapesLikeProcMacro) {
  struct Case {
    std::string_view value, want;
  };
  // A line feed, a tab and a carriage return get their short escapes, other control characters \x
  // and two hex digits, and a single quote none, as it needs none between double quotes. The NUL
  // value is given with its length because a string_view made from a plain literal would stop
  // before it.
  const Case cases[] = {
      {"", "\"\""},
      {"abc {name}", "\"abc {name}\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\n\t\r", "\"\\n\\t\\r\""},
      {std::string_view("\0", 1), "\"\\0\""},
      {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
      {"'", "\"'\""},
      {"é日本\u200B", "\"é日本\u200B\""},  // non-ASCII stays, printable or not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Invocation invocation;
    const unvell_out step = string_step(bytes(c.value));
    const std::vector<Tree> got = preview(&step, 1, 1);
    ASSERT_EQ(got.size(), 1u);
    // Kept in a variable because bytes() only borrows it for the lexing below.
    const std::string text = got[0].text;
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(got[0].span, Span::at_call_site());
    EXPECT_NE(unvell_literal_from_str(invocation.host(), bytes(text)), 0u);  // and it lexes
  }
}

TEST(Abi, InputRowDescribesEachToken) {
  Invocation invocation;
  const unvell_trees row = must_lex("a (b c) \"d\" +=");
  // The loop below indexes both the row and `want` by this count, so a wrong count has to end the
  // test here. It counts top-level trees only: the group is one, and b and c are not in it.
  ASSERT_EQ(row.count, 5u);
  // Numbers start at 1, which leaves 0 free to mean no token.
  EXPECT_EQ(row.first, 1u);
  // `character` and `delimiter` share their place: a group's is read as
  // its delimiter, every other kind's as a character (0 but for a punct).
  struct Want {
    uint32_t kind, character, delimiter, spacing;
    Span span;
  };
  // Spans are half-open byte ranges of the source: the group starts at 2 and its closing
  // parenthesis is byte 6, hence 2 to 7. The += arrives as two puncts, the first marked joint
  // because the second follows at once.
  const Want want[] = {
      {UNVELL_TREE_IDENT, 0, 0, 0, Span::range(0, 1)},
      {UNVELL_TREE_GROUP, 0, UNVELL_DELIMITER_PARENTHESIS, 0, Span::range(2, 7)},
      {UNVELL_TREE_LITERAL, 0, 0, 0, Span::range(8, 11)},
      {UNVELL_TREE_PUNCT, '+', 0, UNVELL_SPACING_JOINT, Span::range(12, 13)},
      {UNVELL_TREE_PUNCT, '=', 0, UNVELL_SPACING_ALONE, Span::range(13, 14)},
  };
  for (uint32_t i = 0; i < row.count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(row.trees[i].kind, want[i].kind);
    if (want[i].kind == UNVELL_TREE_GROUP) {
      EXPECT_EQ(row.trees[i].delimiter, want[i].delimiter);
    } else {
      EXPECT_EQ(row.trees[i].character, want[i].character);
    }
    EXPECT_EQ(row.trees[i].spacing, want[i].spacing);
    EXPECT_EQ(span_of(row.trees[i].span), want[i].span);
  }
  // A second row goes on counting, and the first stays readable.
  const unvell_trees more = must_lex("x");
  // The first row took 1 to 5, so x becomes token 6.
  EXPECT_EQ(more.first, row.first + row.count);
  EXPECT_EQ(render(row), "a (b c) \"d\" +=");
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Abi, GroupTreesAreNewTokensAndLeaveTheGroup) {
  Invocation invocation;
  const unvell_trees row = must_lex("[x, y] z");
  const unvell_trees inner = unvell_group_trees(invocation.host(), row.first);
  ASSERT_EQ(inner.count, 3u);
  // The row holds tokens 1 and 2, so the three trees inside the group become 3, 4 and 5, and
  // asking again gives 6, 7 and 8.
  EXPECT_EQ(inner.first, row.first + row.count);
  EXPECT_EQ(inner.trees[1].kind, static_cast<uint32_t>(UNVELL_TREE_PUNCT));
  EXPECT_EQ(inner.trees[1].character, static_cast<uint32_t>(','));
  EXPECT_EQ(span_of(inner.trees[2].span), Span::range(4, 5));
  EXPECT_EQ(render(inner), "x , y");
  // Asked again, the same trees as tokens of their own.
  const unvell_trees again = unvell_group_trees(invocation.host(), row.first);
  EXPECT_EQ(again.first, inner.first + inner.count);
  EXPECT_EQ(render(again), "x , y");
  // The group still has its children: the calls above handed out copies.
  EXPECT_EQ(render(row), "[x , y] z");
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Abi, TokenTextLivesUntilGivenBack) {
  Invocation invocation;
  const unvell_trees row = must_lex("\"a long literal beyond any small buffer\" b");
  const unvell_bytes text = unvell_token_text(invocation.host(), row.first);
  const unvell_bytes other = unvell_token_text(invocation.host(), row.first + 1);
  EXPECT_EQ(invocation.texts_held(), 2u);
  EXPECT_EQ(view(other), "b");
  // Taking the token into an expansion leaves its text readable.
  const unvell_out step = token_step(row.first);
  unvell_emit(invocation.host(), &step, 1, 1);
  // The bytes are read only now, after the emit, so this fails if the text went away with its
  // token.
  EXPECT_EQ(view(text), "\"a long literal beyond any small buffer\"");
  // From here on `text` must not be read; below it is only passed on for its pointer and length.
  unvell_text_release(invocation.host(), text);
  EXPECT_EQ(invocation.texts_held(), 1u);
  unvell_text_release(invocation.host(), unvell_bytes{nullptr, 0});  // empty: ignored
  EXPECT_EQ(invocation.fault(), std::nullopt);
  unvell_text_release(invocation.host(), text);  // given back twice
  // An assertion rather than an expectation, since the next line dereferences the fault.
  ASSERT_NE(invocation.fault(), std::nullopt);
  EXPECT_NE(invocation.fault()->find("unvell_text_release"), std::string::npos);
  EXPECT_EQ(view(other), "b");
}

TEST(Abi, EmitMovesTokensAndMakesNewOnes) {
  Invocation invocation;
  unvell_host* const host = invocation.host();
  const unvell_trees row = must_lex("x {a} y");
  // No token of the source has this span (a is 3 to 4, the group 2 to 5), so wherever 3..5 shows
  // up in the result it came from a step.
  const unvell_span at = span_handle(Span::range(3, 5));
  // The steps list the trees depth first. The brace group's five are r#type, y, the quote, the
  // invisible group and {a}; the string belongs to the invisible group, which the first end step
  // closes, and the second closes the brace group.
  const std::vector<unvell_out> steps = {
      ident_step(bytes("format"), at),
      punct_step('!', UNVELL_SPACING_ALONE),
      group_step(UNVELL_DELIMITER_BRACE, 5),
      ident_step(bytes("r#type"), at),
      token_step(row.first + 2),
      punct_step('\'', UNVELL_SPACING_JOINT, at),
      group_step(UNVELL_DELIMITER_NONE, 1, at),
      string_step(bytes("m\n")),
      end_step(),
      token_step(row.first + 1, at),
      end_step(),
  };
  // Three trees at the top level: format, the ! and the brace group.
  unvell_emit(host, steps.data(), steps.size(), 3);
  ASSERT_EQ(invocation.fault(), std::nullopt);
  const std::optional<std::vector<Tree>> out = invocation.output();
  ASSERT_TRUE(out);
  EXPECT_EQ(render(*out, Invisible::marked), "format ! { r#type y '\u27E6\"m\\n\"\u27E7 { a } }");
  // A span given to a token step replaces that of the token's own tree and goes no deeper: the
  // group {a} moves to 3..5 while the a inside keeps 3..4. y was sent with span 0 and keeps 6..7.
  EXPECT_EQ(test::flat(*out),
            "format@3..5 !@call_site group@call_site r#type@3..5 y@6..7 'j@3..5 group@3..5 "
            "\"m\\n\"@call_site group@3..5 a@3..4");
  // The tokens that went out are the host's no longer; the rest stay.
  EXPECT_EQ(render(row), "x");
  unvell_emit(host, steps.data(), 0, 0);
  EXPECT_NE(invocation.fault(), std::nullopt);  // one expansion only
}

TEST(Abi, SpansAreValues) {
  Invocation invocation;
  EXPECT_EQ(span_of(UNVELL_SPAN_CALL_SITE), Span::at_call_site());
  EXPECT_EQ(span_handle(Span::at_call_site()), static_cast<unvell_span>(UNVELL_SPAN_CALL_SITE));
  const unvell_trees row = must_lex("ab ab");
  const unvell_span span = row.trees[0].span;
  EXPECT_EQ(span_of(span), Span::range(0, 2));
  EXPECT_EQ(span_handle(Span::range(0, 2)), span);  // one number per span value
  // The same text at another place, bytes 3 to 5, so another number: a span stands for a location,
  // not for what is written there.
  EXPECT_NE(row.trees[1].span, span);
  // The model has no hygiene: resolving elsewhere keeps the location.
  EXPECT_EQ(unvell_span_resolved_at(invocation.host(), span, row.trees[1].span), span);
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

TEST(Abi, InvocationFreesEverythingAndNests) {
  Invocation outer;
  const unvell_trees kept = must_lex("a");
  {
    // While `inner` lives it is the current host, so must_lex numbers its tokens from 1 again.
    // When the scope ends `outer` is current once more, which the rendering of `kept` below
    // depends on.
    Invocation inner;
    EXPECT_EQ(must_lex("b c").first, 1u);  // a host of its own
    unvell_fault(inner.host(), bytes("inner"));
    EXPECT_EQ(inner.fault(), "inner");
  }
  EXPECT_EQ(outer.fault(), std::nullopt);
  EXPECT_EQ(render(kept), "a");
}

TEST(Abi, NoHostDoesNothing) {
  // No Invocation is alive in this test, so current_host() is null as well, and must_lex, which
  // insists on success, can't be used.
  EXPECT_EQ(unvell_group_trees(nullptr, 1).count, 0u);
  EXPECT_EQ(unvell_token_text(nullptr, 1).len, 0u);
  EXPECT_EQ(unvell_literal_from_str(nullptr, bytes("\"a\"")), 0u);
  EXPECT_EQ(unvell_span_resolved_at(nullptr, 1, 1), 0u);
  unvell_text_release(nullptr, bytes("a"));
  unvell_emit(nullptr, nullptr, 0, 0);
  unvell_fault(nullptr, bytes("nobody hears"));
  EXPECT_FALSE(lex("a"));
  EXPECT_EQ(current_host(), nullptr);
}

TEST(Abi, FirstFaultWins) {
  Invocation invocation;
  unvell_fault(invocation.host(), bytes("first"));
  unvell_fault(invocation.host(), bytes("second"));
  // A misuse the model detects by itself must not replace the recorded fault either, just like a
  // second one reported through unvell_fault.
  unvell_token_text(invocation.host(), 0);
  EXPECT_EQ(invocation.fault(), "first");
}

// Every misuse records a fault naming the function and returns 0 or empty;
// none crashes, and a faulty expansion takes none of the host's tokens.
TEST(Abi, MisuseIsAFault) {
  constexpr unvell_bytes none{nullptr, 0};
  struct Case {
    std::string_view name;
    // The call on the host and a row lexed from "x (y) \"s\"": what it returns.
    std::function<uint64_t(unvell_host*, const unvell_trees&)> call;
    std::string_view fault;  // a part of the message
  };
  // One expansion of `steps`, said to make `trees` trees at the top level.
  auto emit_counted = [](std::vector<unvell_out> steps, uint32_t trees) {
    // The steps are captured by value because the call runs later, from the table, when the
    // argument is gone. The texts inside them are still borrowed, which works as they are string
    // literals.
    return [steps, trees](unvell_host* host, const unvell_trees&) {
      unvell_emit(host, steps.data(), steps.size(), trees);
      return uint64_t{0};
    };
  };
  // The same, with the count of the trees the steps make at the top level.
  auto emit = [emit_counted](std::vector<unvell_out> steps) {
    uint32_t trees = 0;
    // Signed, because the case with an end but no group takes it down to -1.
    int depth = 0;
    for (const unvell_out& step : steps) {
      if (depth == 0 && step.op != UNVELL_OUT_END) ++trees;
      if (step.op == UNVELL_OUT_GROUP) ++depth;
      if (step.op == UNVELL_OUT_END) --depth;
    }
    return emit_counted(std::move(steps), trees);
  };
  // The steps name tokens by fixed numbers: in a new host x is 1, (y) is 2 and "s" is 3, while 99
  // and 999 were never given out. Changing the source lexed below changes what these numbers mean.
  const Case cases[] = {
      {"text of token 0",
       [](unvell_host* h, const unvell_trees&) { return unvell_token_text(h, 0).len; },
       "token 0 is no token"},
      {"text of a token never given",
       [](unvell_host* h, const unvell_trees&) { return unvell_token_text(h, 999).len; },
       "no token of this invocation"},
      {"trees of an ident",
       [](unvell_host* h, const unvell_trees& r) {
         return uint64_t{unvell_group_trees(h, r.first).count};
       },
       "is no group"},
      {"resolved at no span",
       [](unvell_host* h, const unvell_trees&) {
         return uint64_t{unvell_span_resolved_at(h, UNVELL_SPAN_CALL_SITE, 999)};
       },
       "span 999"},
      {"release a text never given",
       [](unvell_host* h, const unvell_trees&) {
         unvell_text_release(h, bytes("x"));
         return uint64_t{0};
       },
       "unvell_text_release"},
      {"null steps",
       [](unvell_host* h, const unvell_trees&) {
         unvell_emit(h, nullptr, 2, 2);
         return uint64_t{0};
       },
       "null steps"},
      {"a token twice", emit({token_step(1), token_step(1)}), "goes out twice"},
      {"a token never given", emit({token_step(2), token_step(99)}), "token 99"},
      {"a token at no span", emit({token_step(1, 99)}), "span 99"},
      {"ident with a blank", emit({ident_step(bytes("a b"), 1)}), "not a valid identifier"},
      {"raw ident of a path keyword", emit({ident_step(bytes("r#self"), 1)}),
       "not a valid identifier"},
      {"raw ident of nothing", emit({ident_step(bytes("r#"), 1)}), "not a valid identifier"},
      {"raw ident of `_`", emit({ident_step(bytes("r#_"), 1)}), "not a valid identifier"},
      {"empty ident", emit({ident_step(none, 1)}), "not a valid identifier"},
      {"ident without a span", emit({ident_step(bytes("a"), 0)}), "without a span"},
      {"ident from null text", emit({ident_step(unvell_bytes{nullptr, 3}, 1)}), "null text"},
      {"punct of a letter", emit({punct_step('a', UNVELL_SPACING_ALONE)}), "no punctuation"},
      {"punct of a non-ASCII char", emit({punct_step(0x2212, UNVELL_SPACING_ALONE)}),
       "no punctuation"},
      {"punct with spacing 0", emit({punct_step('!', 0)}), "spacing 0"},
      {"group with delimiter 0", emit({group_step(0, 0), end_step()}), "delimiter 0"},
      {"group with delimiter 5", emit({group_step(5, 0), end_step()}), "delimiter 5"},
      {"a group never ended", emit({token_step(1), group_step(UNVELL_DELIMITER_BRACE, 0)}),
       "never ended"},
      {"an end with no group", emit({token_step(1), end_step()}), "never opened"},
      {"string of no UTF-8", emit({string_step(bytes("\xc3"))}), "not UTF-8"},
      {"a group holding more trees than said",
       emit({group_step(UNVELL_DELIMITER_BRACE, 1), token_step(1), token_step(2), end_step()}),
       "a count says 1, the steps make 2"},
      {"a group holding fewer trees than said",
       emit({group_step(UNVELL_DELIMITER_BRACE, 3), token_step(1), end_step()}),
       "a count says 3, the steps make 1"},
      {"a group inside counted in its group, not in the outer one",
       emit({group_step(UNVELL_DELIMITER_BRACE, 2), group_step(UNVELL_DELIMITER_NONE, 2),
             token_step(1), token_step(2), end_step(), end_step()}),
       "a count says 2, the steps make 1"},
      {"more trees at the top level than said", emit_counted({token_step(1), token_step(2)}, 1),
       "a count says 1, the steps make 2"},
      {"fewer trees at the top level than said", emit_counted({token_step(1)}, 3),
       "a count says 3, the steps make 1"},
      {"step 9", emit({token_step(1), step_of(9)}), "step 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation invocation;
    const unvell_trees row = must_lex("x (y) \"s\"");
    // Lexing must leave no fault, or the checks below could pass on one that the call didn't
    // cause.
    ASSERT_EQ(invocation.fault(), std::nullopt);

    EXPECT_EQ(c.call(invocation.host(), row), 0u);
    ASSERT_NE(invocation.fault(), std::nullopt);
    EXPECT_NE(invocation.fault()->find(c.fault), std::string::npos) << *invocation.fault();
    EXPECT_EQ(invocation.output(), std::nullopt);
    // Some cases have valid tokens before the bad step, such as token 2 ahead of token 99. All
    // three still being here shows that an expansion is checked as a whole before any token is
    // taken.
    EXPECT_EQ(render(row), "x (y) \"s\"");
  }
}

TEST(Abi, NullTextOfLengthZeroIsEmpty) {
  Invocation invocation;
  const unvell_out step = string_step(unvell_bytes{nullptr, 0});
  const std::vector<Tree> made = preview(&step, 1, 1);
  // Null is accepted only with length 0; the table above has a null text of length 3, which is a
  // fault. Empty text makes an empty string literal, but it is not itself a literal, so the call
  // below refuses it without a fault.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].text, "\"\"");
  EXPECT_EQ(unvell_literal_from_str(invocation.host(), unvell_bytes{nullptr, 0}), 0u);
  EXPECT_EQ(invocation.fault(), std::nullopt);
}

// How many groups lie one inside the other from `tree` down, each holding
// the next as its only tree, and the tree at the bottom.
std::pair<std::size_t, const Tree*> nesting(const Tree& tree) {
  // A loop, since recursion here would exhaust the small stack these tests run on. It stops at the
  // first tree that is no group or doesn't hold exactly one tree: `((x y))` gives 1 and the inner
  // group. The pointer leads into `tree` and is good only while that stays unchanged.
  std::size_t depth = 0;
  const Tree* at = &tree;
  while (at->kind == Kind::group && at->children.size() == 1) {
    ++depth;
    at = &at->children.front();
  }
  return {depth, at};
}

// Against the 512 KiB stack of on_small_stack this leaves about 5 bytes a level, less than a
// 64-bit return address alone, so even the leanest recursion over the levels runs out.
constexpr std::size_t kDeep = 100000;

// Runs `body` on a thread with a small stack, far smaller than a recursion
// over kDeep levels needs in any build, optimised or not.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, which a lambda converts to only if it captures
  // nothing, so `body` travels as the void pointer. The const cast away for the trip is put back
  // before the call.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(
      pthread_create(&thread, &attributes, run, const_cast<void*>(static_cast<const void*>(&body))),
      0);
  // `body` is borrowed by the thread, so this function must not return before the thread ends.
  // What the body creates is destroyed inside it too, so freeing deep trees is tested on the small
  // stack as well.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Nesting costs heap, never call stack: text nested far deeper than any
// recursion over it survives is lexed, copied, rendered and freed. Run
// under the sanitize preset too, whose frames are larger.
TEST(Nesting, DeepGroupsUseNoCallStack) {
  on_small_stack([] {
    const std::string nested = std::string(kDeep, '(') + "x" + std::string(kDeep, ')');
    Invocation invocation;
    const unvell_trees stream = must_lex(nested);
    EXPECT_EQ(render(stream), nested);

    std::vector<Tree> copy = trees(stream);
    ASSERT_EQ(copy.size(), 1u);
    const auto [depth, bottom] = nesting(copy.front());
    EXPECT_EQ(depth, kDeep);
    EXPECT_EQ(bottom->text, "x");
    // Exactly kDeep one-byte parentheses stand before x, so its offset is kDeep.
    EXPECT_EQ(bottom->span, Span::range(kDeep, kDeep + 1));
    EXPECT_EQ(render(copy), nested);
    std::vector<Placed> placed;
    EXPECT_EQ(render(copy, Invisible::marked, placed), nested);
    // One entry for each group and one for x.
    ASSERT_EQ(placed.size(), kDeep + 1);
    EXPECT_EQ(placed.front().tree, bottom);  // a group after what it holds
    // The outermost group comes last and spans the whole rendering, 200001 bytes.
    EXPECT_EQ(placed.back().to - placed.back().from, nested.size());
    // Starting with one element makes the next line assign to an existing Tree instead of
    // constructing a new one, so both ways of copying meet the full depth. After the clear,
    // `assigned` must stand on its own, and `bottom` and the pointers in `placed` must no longer
    // be used.
    std::vector<Tree> assigned(1);
    assigned = copy;
    copy.clear();
    EXPECT_EQ(nesting(assigned.front()).first, kDeep);

    EXPECT_EQ(view(unvell_token_text(invocation.host(), stream.first)), nested);
    const unvell_trees inner = unvell_group_trees(invocation.host(), stream.first);
    // The trees inside the outermost group: the same text less its first and last parenthesis.
    EXPECT_EQ(render(inner), nested.substr(1, nested.size() - 2));
    const unvell_out step = token_step(stream.first);
    unvell_emit(invocation.host(), &step, 1, 1);
    ASSERT_TRUE(invocation.output());
    EXPECT_EQ(render(*invocation.output()), nested);
    EXPECT_EQ(render(inner), nested.substr(1, nested.size() - 2));  // the copies shared nothing
    EXPECT_EQ(invocation.fault(), std::nullopt);
  });
}

// Every kind of delimiter, invisible groups too, deeply nested in turn.
TEST(Nesting, DeepMixedDelimitersLexAndRender) {
  on_small_stack([] {
    // In the rendering a brace group has a space inside each brace.
    const Delimiter cycle[] = {Delimiter::parenthesis, Delimiter::bracket, Delimiter::brace,
                               Delimiter::none};
    std::string source, shown, source_tail, shown_tail;
    for (std::size_t i = 0; i < kDeep; ++i) {
      // Four levels open as parenthesis, bracket, brace and invisible group, then the cycle starts
      // over. 100000 is a multiple of 4, so x sits directly in an invisible group.
      const Delimiter d = cycle[i % 4];
      source += opening(d);
      shown += d == Delimiter::brace ? "{ " : opening(d);
    }
    // Closing delimiters go from the innermost level out. The decrement sits in the condition
    // because `i` is unsigned and a test for i >= 0 would never end the loop.
    for (std::size_t i = kDeep; i-- > 0;) {
      const Delimiter d = cycle[i % 4];
      source_tail += closing(d);
      shown_tail += d == Delimiter::brace ? " }" : closing(d);
    }
    source += "x" + source_tail;
    shown += "x" + shown_tail;
    Invocation invocation;
    const unvell_trees stream = must_lex(source);
    // Marked, because hidden invisible groups would leave a quarter of the levels out of the text
    // compared.
    EXPECT_EQ(render(stream, Invisible::marked), shown);
    // Only the depth is used: the tree nesting points to belongs to a temporary that is gone after
    // this statement.
    EXPECT_EQ(nesting(trees(stream).front()).first, kDeep);
  });
}

// The core on deep input: what it passes through, it passes through
// whole, and everything is freed at the end.
TEST(Nesting, DeepGroupsExpand) {
  on_small_stack([] {
    const std::string nested = std::string(kDeep, '(') + "x" + std::string(kDeep, ')');
    struct Case {
      std::uint32_t kind;
      std::string input, want;
    };
    // The expected text is a rendering, not the input: the comma gets a blank on both sides and
    // the braces one inside.
    const Case cases[] = {
        {UNVELL_MACRO_FORMATVELL, "\"{}\", " + nested, "format ! { \"{}\" , " + nested + " }"},
        {UNVELL_MACRO_PRINTVELL, "\"{}\", " + nested, "print ! { \"{}\" , " + nested + " }"},
        {UNVELL_MACRO_EPRINTVELL, "\"{}\", " + nested, "eprint ! { \"{}\" , " + nested + " }"},
        {UNVELL_MACRO_WRITEVELL, nested + ", \"a\"", "write ! { " + nested + " , \"a\" }"},
        {UNVELL_MACRO_CONCATVELL, "\"a\", " + nested, "concat ! { \"a\" , " + nested + " }"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      const Expansion e = expand(c.kind, c.input);
      EXPECT_EQ(e.lex_error, std::nullopt);
      EXPECT_EQ(e.fault, std::nullopt);
      EXPECT_EQ(e.text, c.want);
      // The macro's name, the ! and the brace group with the arguments.
      ASSERT_EQ(e.trees.size(), 3u);
      const Tree& group = e.trees[2];
      ASSERT_FALSE(group.children.empty());
      // The write case has the nested argument in front of its string, the others have it last.
      const Tree& deep =
          c.kind == UNVELL_MACRO_WRITEVELL ? group.children.front() : group.children.back();
      EXPECT_EQ(nesting(deep).first, kDeep);
    }
    // unvell! refuses a group as its literal without looking inside.
    const Expansion refused = expand(UNVELL_MACRO_UNVELL, nested);
    EXPECT_EQ(refused.fault, std::nullopt);
    ASSERT_EQ(refused.trees.size(), 3u);
    EXPECT_EQ(refused.trees[0].text, "compile_error");
    // The error points at the whole refused group, from its first parenthesis to the end of the
    // input.
    EXPECT_EQ(refused.trees[0].span, Span::range(0, nested.size()));
  });
}

// `expand` lexes before the core runs, and what it reports of the
// expansion agrees with itself.
TEST(Expand, ReportsLexErrorsAndTheExpansion) {
  const Expansion bad = expand(0, "\"open");
  ASSERT_NE(bad.lex_error, std::nullopt);
  // The offset is where the unclosed string begins, not the end of the input where the lexer ran
  // out of text.
  EXPECT_EQ(bad.lex_error->offset, 0u);
  EXPECT_TRUE(bad.text.empty() && bad.trees.empty());

  const Expansion good = expand(0, "\"a\"");
  EXPECT_EQ(good.lex_error, std::nullopt);
  EXPECT_FALSE(good.trees.empty());
  // The text is the marked rendering of the trees, so invisible groups can be seen in it and a
  // comparison of `text` alone would notice one that is lost.
  EXPECT_EQ(render(good.trees, Invisible::marked), good.text);
}

}  // namespace
}  // namespace unvell::model
