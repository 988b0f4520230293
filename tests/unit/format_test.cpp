/*
 * Runs `check_format` over tables of format strings and compares its verdict and, for mistakes,
 * the first line of the message and often the place it points to. `Args` splits a compact argument
 * text into the list the checker takes, `check` fills in a request for one release of rustc, and
 * `expect_ok` and `expect_errors` walk the tables. Tests that need something `check` does not
 * offer, such as unknown arguments or the list of captured names, build the request themselves.
 * The last test feeds the checker strings put together by a generator with a fixed seed instead of
 * a table. Rows are independent of one another, so they can be added or moved freely, but the
 * generator's output depends on the order of its draws.
 */
#include "core/format.hpp"

#include <gtest/gtest.h>
#include <stdint.h>

#include <cstdint>
#include <string>
#include <vector>

// Every expectation here was taken from rustc 1.95 compiling the same string
// and arguments with plain `format!`; tests/format_agree.rs keeps checking
// a larger table against the compiler itself.
namespace unvell {
namespace {

// Stands for "no place" in the expected rows: a mistake in the string leaves the argument at
// `npos`, a mistake in the argument list leaves the offset at `npos`.
constexpr size_t npos = Str::npos;

// Arguments written as in Rust, split at commas: "1, a = x" is a positional
// argument `1` and a named argument `a` whose expression is `x`.
struct Args {
  // For "1, a = x" the first pass cuts "1", which has no " = " and gets an empty name, then " a =
  // x", which is trimmed to "a = x" and split into `a` and `x`. An empty source skips the loop and
  // gives an empty list, which means no arguments at all. Commas are not matched against brackets,
  // so an expression in a table must not contain one.
  explicit Args(const std::string& source) {
    size_t begin = 0;
    while (begin < source.size()) {
      size_t end = source.find(',', begin);
      // The last part has no comma behind it. Ending it at the size of the source makes `begin`
      // one more than the size below, which ends the loop.
      if (end == std::string::npos) end = source.size();
      std::string part = source.substr(begin, end - begin);
      // Only spaces are trimmed. For a part made of nothing but spaces the search gives `npos`, so
      // everything is erased here, and the next line then works on an empty string: `npos + 1`
      // wraps to 0, which is a valid place to erase from.
      part.erase(0, part.find_first_not_of(' '));
      part.erase(part.find_last_not_of(' ') + 1);
      // The blanks around `=` are part of the separator, so "a=1" would count as one positional
      // expression. The 3 added to `eq` below skips these three characters.
      const size_t eq = part.find(" = ");
      if (eq == std::string::npos) {
        // An empty name marks a positional argument. It is pushed along with the expression so
        // that both vectors keep the same length and an index means the same argument in each.
        names.push_back("");
        exprs.push_back(part);
      } else {
        names.push_back(part.substr(0, eq));
        exprs.push_back(part.substr(eq + 3));
      }
      begin = end + 1;
    }
    // The list is built in a second pass because `push_back` may move the strings to new storage,
    // and a short string often keeps its characters inside the object itself. Pointers taken with
    // `data()` during the first loop could therefore dangle, while here both vectors have stopped
    // growing.
    for (size_t i = 0; i < names.size(); ++i) {
      list.push_back(
          FormatArg{Str(names[i].data(), names[i].size()), Str(exprs[i].data(), exprs[i].size())});
    }
  }
  // The three vectors run in parallel: entry `i` of `list` is made from the characters of
  // `names[i]` and `exprs[i]`. Do not change the two string vectors once `list` is filled.
  std::vector<std::string> names;
  std::vector<std::string> exprs;
  std::vector<FormatArg> list;
};

// Turns a verdict into a word, so that a failed comparison prints "ok" against "unsure" and not
// two numbers. The switch has no default, which lets a compiler warn when an enumerator is added
// but not handled. The "?" after it matches no expected word, so an unknown value fails a test and
// does not pass by chance.
const char* show(FormatVerdict v) {
  switch (v) {
    case FormatVerdict::Ok:
      return "ok";
    case FormatVerdict::Unsure:
      return "unsure";
    case FormatVerdict::Error:
      return "error";
    case FormatVerdict::RustcRefuses:
      return "refused";
  }
  return "?";
}

// Judges one string against one argument text, by default as release 1.95 would. Pass `problem` to
// read the message and the place afterwards. The last argument of `check_format` is null here, so
// a test that wants the captured names has to call it directly, as the test of captures does.
FormatVerdict check(const std::string& value, const std::string& args,
                    FormatProblem* problem = nullptr, std::uint32_t rustc_minor = 95) {
  // Gives the checker an object to write to when the caller has no interest in the details, so it
  // gets a non-null pointer either way.
  FormatProblem scratch;
  const Args parsed(args);
  FormatCheck c;
  c.value = Str(value.data(), value.size());
  // Borrowed from `parsed`, which has to stay alive until `check_format` has returned. Building
  // the `Args` as a temporary in this line would leave the pointer dangling.
  c.args = parsed.list.data();
  c.count = parsed.list.size();
  // Makes an empty list mean "no arguments were given", so `{}` with "" is an error. With this
  // flag off the same string could not be judged.
  c.arguments_known = true;
  // Takes the minor number alone, 95 for 1.95. The tables use 0 for a release that is not known.
  c.release = Release(rustc_minor);
  return check_format(c, problem != nullptr ? problem : &scratch, nullptr);
}

struct Accepted {
  std::string value;
  std::string args;
};

// Compares with "ok" exactly, so a row the checker is merely unsure about fails too. `EXPECT` lets
// the remaining rows run after a failure.
void expect_ok(const std::vector<Accepted>& cases) {
  for (const Accepted& c : cases) {
    // All rows share one assertion, so its line number does not say which row failed. The trace
    // adds the call as it would look in Rust.
    SCOPED_TRACE("format!(\"" + c.value + "\", " + c.args + ")");
    EXPECT_STREQ(show(check(c.value, c.args)), "ok");
  }
}

// One expected mistake with the place it points to. Offsets count bytes from 0: in `{:q}` the
// brace is 0, the colon 1 and the faulty trait 2. Just one of `offset` and `argument` is set in a
// row and the other is `npos`, which also tests that the checker does not point to two places.
struct Rejected {
  std::string value;
  std::string args;
  std::string message;
  size_t offset;    // into the value, or npos
  size_t argument;  // index, or npos
};

// Checks the verdict first, because the message and the place mean something only for an error.
// `ASSERT` returns from this helper at the first wrong verdict, so later rows of that table do not
// run, but the test that called it goes on with its next statement.
void expect_errors(const std::vector<Rejected>& cases) {
  for (const Rejected& c : cases) {
    SCOPED_TRACE("format!(\"" + c.value + "\", " + c.args + ")");
    // Made anew for each row, so that nothing left from the row before can satisfy the
    // comparisons.
    FormatProblem problem;
    ASSERT_STREQ(show(check(c.value, c.args, &problem)), "error");
    // Copied by pointer and length, so no terminating zero is needed and a mismatch prints as
    // readable text.
    EXPECT_EQ(std::string(problem.first_line.data(), problem.first_line.size()), c.message);
    EXPECT_EQ(problem.offset, c.offset);
    EXPECT_EQ(problem.argument, c.argument);
  }
}

// Rows that name `x` pass no argument, since an unknown name is captured from the scope. Finding
// the fill takes a look at the following character: in `{:}>}` the first `}` stands before `>` and
// is a fill, while in `{:}` it closes the placeholder. In `{:00}` the first zero is the flag and
// the second a width of 0. 65535 is the largest width and precision accepted, and the tests of
// parse errors hold 65536 as the other side of that limit.
TEST(CheckFormat, AcceptsTheGrammar) {
  expect_ok({
      {"", ""},
      {"plain text", ""},
      {"{{ and }}", ""},
      {"{{}}", ""},
      {"{}", "1"},
      {"{:}", "1"},
      {"{ }", "1"},  // blanks around the position are allowed...
      {"{0 }", "1"},
      {"{x :?}", ""},
      {"{ :?}", "1"},
      {"{:x }", "1"},
      {"{\n}", "1"},
      {"{x\t}", ""},
      {"{x\u3000}", ""},  // ...and so are Unicode blanks
      {"{x\u0085}", ""},
      {"{:<5}", "1"},
      {"{:^5}", "1"},
      {"{:>5}", "1"},
      {"{:<<}", "1"},  // the fill is any character in front of an align
      {"{:}>}", "1"},
      {"{:{<}", "1"},
      {"{::^}", "1"},
      {"{: >5}", "1"},
      {"{:\n>5}", "1"},
      {"{:\u00e9>5}", "1"},
      {"{:\u0301^}", "1"},
      {"{:\U0010ffff^}", "1"},
      {"{:+}", "1"},
      {"{:-}", "1"},
      {"{:+ }", "1"},
      {"{:#}", "1"},
      {"{:+#0}", "1"},
      {"{:0}", "1"},
      {"{:00}", "1"},
      {"{:05}", "1"},
      {"{:65535}", "1"},
      {"{:.65535}", "1"},
      {"{:.}", "1"},
      {"{:5.}", "1"},
      {"{:.x}", "1"},
      {"{:1x}", "1"},
      {"{:+.3e}", "1"},
      {"{:<5.3x?}", "1"},
      {"{:>+#010.3?}", "1"},
      {"{:?}", "1"},
      {"{:#?}", "1"},
      {"{:x?}", "1"},
      {"{:X?}", "1"},
      {"{:#x?}", "1"},
      {"{:e}", "1"},
      {"{:E}", "1"},
      {"{:o}", "1"},
      {"{:b}", "1"},
      {"{:x}", "1"},
      {"{:X}", "1"},
      {"{:p}", "a"},
      {"{:0x}", "1"},
  });
}

// Unused arguments are errors, so an "ok" here also proves that the checker counted each argument
// as used. Implicit positions have a counter of their own, which explicit ones do not move: in
// `{1} {} {}` the two empty placeholders take 0 and 1. A `.*` takes one position before its value
// does, so `{:.*} {}` reads the precision from 0, the value from 1 and the second value from 2.
TEST(CheckFormat, AcceptsArgumentUses) {
  // Named arguments also have a position: in `{b} {}` with "a = 1" the empty placeholder takes
  // argument 0, which is `a`, while `b` is captured. Names are compared without `r#`, so `{type}`
  // finds both `type = 1` and `r#type = 1`. In the last row `x` is used by position as well as
  // captured, and so it is not redundant.
  expect_ok({
      {"{0} {1} {0}", "1, 2"},
      {"{1} {}", "1, 2"},
      {"{1} {} {}", "1, 2"},
      {"{00}", "1"},
      {"{x}", ""},  // captures: whether `x` exists is rustc's business
      {"{x} {x:?} {x:>w$.p$}", ""},
      {"{type}", "type = 1"},
      {"{type}", "r#type = 1"},
      {"{r}", "r#r = 1"},
      {"{self}", "self = 1"},
      {"{a}", "a = 1"},
      {"{0}", "a = 1"},  // a named argument used by position: a warning only
      {"{}", "a = 1"},
      {"{b} {}", "a = 1"},
      {"{} {a}", "1, a = 2"},
      {"{} {}", "1, a = 2"},
      {"{}", "_ = 1"},
      {"{:.*}", "w, 1"},  // precision first, then the value
      {"{:.*} {}", "w, 1, 2"},
      {"{:.*}", "a = 1, b = 2"},
      {"{:.*}", "1, x"},
      {"{a:.*} {b}", "1"},
      {"{x:.*}", "w"},
      {"{:1$}", "1, w"},
      {"{:0$}", "1"},
      {"{:00$}", "1"},  // the `0` flag, then width from argument 0
      {"{:01$}", "1, w"},
      {"{:.0$}", "1"},
      {"{:.01$}", "1, w"},
      {"{0:0$.0$}", "1"},
      {"{:w$}", "1"},  // a captured width
      {"{:.w$}", "1"},
      {"{:0w$}", "1"},
      {"{:x$}", "x = 1"},
      {"{:x$}", "1, x = 1"},
      {"{:x$} {x}", "1, x = 1"},
      {"{:w$}", "1, w = 2"},
      {"{:1$} {x}", "x, w"},
  });
}

// Holds both the words and the order of precedence: a row with two mistakes says which of them is
// reported. Several messages are guesses at what the writer meant and depend on the character that
// follows, so rows that look alike may expect different texts.
TEST(CheckFormat, ReportsParseErrors) {
  // Points to the brace left over after pairing. In `{:}}` the brace at 2 closes the placeholder
  // and the one at 3 is unmatched, while in `{{}` the first two characters are an escape, which
  // leaves the one at 2.
  const char* unmatched = "invalid format string: unmatched `}` found";
  // Reported one past the last byte, so the expected offset equals the length of the value: `{:q}
  // {` has six bytes and gives 6.
  const char* terminated = "invalid format string: expected `}` but string was terminated";
  // A lone `_` is refused as a value, a trait, a width or a precision name, and the offset is that
  // of the `_`. Longer names that start with it are fine: `_1` is read as a name and gets as far
  // as the check of traits.
  const char* underscore = "invalid format string: invalid argument name `_`";
  // Chosen when `=` stands directly before the closing brace, with the offset on the `=`. In
  // `{x=1}` and `{x= }` something else follows, and the general "found" message is used.
  const char* python =
      "invalid format string: python's f-string debug `=` is not supported in rust, use `dbg(x)` "
      "instead";
  // Chosen for a `,` where the placeholder should end, whatever comes next, as `{x,y}` shows. If
  // the comma is the last character of the string, the general message is used.
  const char* grouping =
      "invalid format string: python's numeric grouping `,` is not supported in rust format "
      "strings";
  // Chosen for `<`, `^` or `>` where the placeholder should end. In `{:>>>}` the first `>` is a
  // fill and the second the alignment, so the third, at offset 4, is the mistake.
  const char* alignment =
      "invalid format string: expected alignment specifier after `:` in format string; example: "
      "`{:>?}`";
  // Chosen when a misplaced `?` is followed by `:`, with the offset on the `?`. In `{:5?:}` the
  // `?` is a valid trait, so there the colon is what should not be, and `{?}` has no colon to
  // suggest this guess.
  const char* parameter = "invalid format string: expected format parameter to occur after `:`";
  // Points to the start of the name and not to the dot. The guess is made when the rest still
  // reads as a placeholder up to its brace: `{x.y:?}` qualifies, but `{x.y()}` does not and is
  // reported as an unexpected `.` at 2.
  const char* field = "invalid format string: field access isn't supported";
  // The same guess with digits behind the dot. The number is not checked against the limit for
  // positions, as `{x.70000}` shows.
  const char* tuple = "invalid format string: tuple index access isn't supported";
  // Needs a name behind `r#`. In `{r#}` and `{r#1}` there is none, so `r` is taken as the whole
  // name and the `#` at 2 is unexpected.
  const char* raw = "invalid format string: raw identifiers are not supported";
  // Builds the general message. The caller passes the character as it is to be shown, already
  // escaped: a NUL is given as `\0` and a double quote with its backslash.
  auto found = [](const std::string& c) {
    return "invalid format string: expected `}`, found `" + c + "`";
  };
  // Quotes the digits as they were written, leading zeros included. In `{:0070000}` the first zero
  // is the flag, so the quoted number is `070000` and starts at 3, while `{:.0070000}` keeps both
  // zeros. The row with 23 digits makes sure that a number too long for any integer type is
  // refused and does not wrap to a small one.
  auto too_big = [](const std::string& digits) {
    return "invalid format string: integer `" + digits +
           "` does not fit into the type `u16` whose range is `0..=65535`";
  };
  // Within one placeholder, mistakes in names and numbers go from left to right: `{_:70000}` is
  // refused for its name and `{70000:_}` for its number. The row with a NUL gives the length to
  // `std::string`, because the value would otherwise end at the NUL.
  expect_errors({
      {"}", "", unmatched, 0, npos},
      {"} {", "1", unmatched, 0, npos},  // the first mistake in the string wins
      {"{} }", "1", unmatched, 3, npos},
      {"{{}", "1", unmatched, 2, npos},
      {"{}}", "1", unmatched, 2, npos},
      {"{:}}", "1", unmatched, 3, npos},
      {"{x:}.y}", "", unmatched, 6, npos},
      {"{", "", terminated, 1, npos},
      {"{:", "", terminated, 2, npos},
      {"{0", "", terminated, 2, npos},
      {"{x", "", terminated, 2, npos},
      {"{:>", "", terminated, 3, npos},
      {"{:q} {", "1", terminated, 6, npos},  // beats a later unknown trait
      {"{ x}", "", found("x"), 2, npos},
      {"{ 0}", "1", found("0"), 2, npos},
      {"{x y}", "", found("y"), 3, npos},
      {"{: x}", "1", found("x"), 3, npos},
      {"{:> 5}", "1", found("5"), 4, npos},
      {"{:5 .3}", "1", found("."), 4, npos},
      {"{0x}", "1", found("x"), 2, npos},
      {"{1x}", "1", found("x"), 2, npos},
      {"{-1}", "", found("-"), 1, npos},
      {"{!}", "1", found("!"), 1, npos},
      {"{:+-}", "1", found("-"), 3, npos},
      {"{:-+}", "1", found("+"), 3, npos},
      {"{:#+}", "1", found("+"), 3, npos},
      {"{:0#}", "1", found("#"), 3, npos},
      {"{:##}", "1", found("#"), 3, npos},
      {"{:$}", "1", found("$"), 2, npos},
      {"{:.$}", "1", found("$"), 3, npos},
      {"{:00$$}", "1", found("$"), 5, npos},
      {"{:*}", "1", found("*"), 2, npos},
      {"{:.**}", "w, 1", found("*"), 4, npos},
      {"{:.*.*}", "w, 1", found("."), 4, npos},
      {"{:1$1$}", "1, w", found("1"), 4, npos},
      {"{::}", "1", found(":"), 2, npos},
      {"{a:b:c}", "", found(":"), 4, npos},
      {"{:{}", "1", found("{"), 2, npos},
      {"{:~}", "1", found("~"), 2, npos},
      {"{:xe}", "1", found("e"), 3, npos},
      {"{:x_}", "1", found("_"), 3, npos},
      {"{:x?x}", "1", found("x"), 4, npos},
      {"{x?}", "", found("?"), 2, npos},
      {"{:?} {:??}", "1", found("?"), 8, npos},
      {"{:?#}", "1", found("#"), 3, npos},
      {"{:?x}", "1", found("x"), 3, npos},
      {"{:?X}", "1", found("X"), 3, npos},
      {"{:#?#}", "1", found("#"), 4, npos},
      {"{_:?#}", "", found("#"), 4, npos},  // rustc puts this one first
      {"{r#x:?#}", "", found("#"), 6, npos},
      {"{:r#x}", "1", found("#"), 3, npos},
      {"{r#}", "", found("#"), 2, npos},
      {"{r#1}", "", found("#"), 2, npos},
      {"{foo()}", "", found("("), 4, npos},
      {"{foo::bar}", "", found(":"), 5, npos},
      {"{foo[0]}", "", found("["), 4, npos},
      {"{x=1}", "", found("="), 2, npos},
      {"{x= }", "", found("="), 2, npos},
      {"{\"}", "1", found("\\\""), 1, npos},  // shown escaped, as Rust's escape_debug does
      {"{'}", "1", found("\\'"), 1, npos},
      {"{\\}", "1", found("\\\\"), 1, npos},
      {std::string("{\0}", 3), "1", found("\\0"), 1, npos},
      {"{\x7f}", "1", found("\\u{7f}"), 1, npos},
      {"{\x01}", "1", found("\\u{1}"), 1, npos},
      {"{_}", "1", underscore, 1, npos},
      {"{:_}", "1", underscore, 2, npos},
      {"{:1_}", "1", underscore, 3, npos},
      {"{:_$}", "1", underscore, 2, npos},
      {"{:_} {:?#}", "1", underscore, 2, npos},  // the first faulty placeholder wins
      {"{_} {:q}", "", underscore, 1, npos},
      {"{_:70000}", "", underscore, 1, npos},
      {"{r#x}", "", raw, 1, npos},
      {"{r#_}", "", raw, 1, npos},
      {"{r#x} {_}", "", raw, 1, npos},
      {"{r#x}", "x", raw, 1, npos},
      {"{x=}", "", python, 2, npos},
      {"{=}", "1", python, 1, npos},
      {"{0=}", "1", python, 2, npos},
      {"{x =}", "", python, 3, npos},
      {"{_=}", "", python, 2, npos},
      {"{r#x=}", "", python, 4, npos},
      {"{:?=}", "1", python, 3, npos},
      {"{x:=}", "", python, 3, npos},
      {"{x,}", "", grouping, 2, npos},
      {"{x,y}", "", grouping, 2, npos},
      {"{:5,}", "1", grouping, 3, npos},
      {"{,:}", "1", grouping, 1, npos},
      {"{_,}", "", grouping, 2, npos},
      {"{x,=}", "", grouping, 2, npos},
      {"{x>}", "", alignment, 2, npos},
      {"{x<5}", "", alignment, 2, npos},
      {"{x >}", "", alignment, 3, npos},
      {"{>}", "1", alignment, 1, npos},
      {"{0^}", "1", alignment, 2, npos},
      {"{:5.3<}", "1", alignment, 5, npos},
      {"{:>>>}", "1", alignment, 4, npos},
      {"{_>}", "", alignment, 2, npos},
      {"{r#x>}", "", alignment, 4, npos},
      {"{x<\n", "", alignment, 2, npos},
      {"{x<", "", found("<"), 2, npos},  // the last character gets no guess
      {"{x,", "", found(","), 2, npos},
      {"{_^", "", underscore, 1, npos},
      {"{?:}", "1", parameter, 1, npos},
      {"{x?:", "", parameter, 2, npos},
      {"{x?:}", "", parameter, 2, npos},
      {"{x?:?}", "", parameter, 2, npos},
      {"{0?:}", "1", parameter, 2, npos},
      {"{_?:}", "", parameter, 2, npos},
      {"{?}", "1", found("?"), 1, npos},
      {"{? :}", "1", found("?"), 1, npos},
      {"{x??:}", "", found("?"), 2, npos},
      {"{:5?:}", "1", found(":"), 4, npos},
      {"{x=,}", "", found("="), 2, npos},
      {"{x`}", "", found("`"), 2, npos},
      {"{x.y}", "", field, 1, npos},
      {"{x .y}", "", field, 1, npos},
      {"{x.y }", "", field, 1, npos},
      {"{x.y :?}", "", field, 1, npos},
      {"{x.y:?}", "", field, 1, npos},
      {"{x.y:q}", "", field, 1, npos},
      {"{x.y:_}", "", field, 1, npos},
      {"{x.r#y}", "", field, 1, npos},
      {"{x._}", "", field, 1, npos},
      {"{r#x.y}", "", field, 1, npos},
      {"{x: .y}", "", field, 1, npos},  // a `:` with nothing behind it holds no options
      {"{x.0}", "", tuple, 1, npos},
      {"{x.0:?}", "", tuple, 1, npos},
      {"{x.70000}", "", tuple, 1, npos},
      {"{x.y.z}", "", found("."), 2, npos},  // only one level is recognised
      {"{x.0.1}", "", found("."), 2, npos},
      {"{x.y()}", "", found("."), 2, npos},
      {"{x.}", "", found("."), 2, npos},
      {"{x. y}", "", found("."), 2, npos},
      {"{x.y:? }", "", found("."), 2, npos},
      {"{x.y", "", found("."), 2, npos},
      {"{x.y=}", "", found("."), 2, npos},
      {"{x.y,}", "", found("."), 2, npos},
      {"{x.y<}", "", found("."), 2, npos},
      {"{0.x}", "1", found("."), 2, npos},
      {"{x:?.y}", "", found("."), 4, npos},  // behind options it is no field
      {"{x:..y}", "", found("."), 4, npos},
      {"{x.y:?#}", "", found("#"), 6, npos},
      {"{65536}", "", too_big("65536"), 1, npos},
      {"{0070000}", "1", too_big("0070000"), 1, npos},
      {"{99999999999999999999999}", "1", too_big("99999999999999999999999"), 1, npos},
      {"{:70000$}", "1", too_big("70000"), 2, npos},
      {"{:0070000}", "1", too_big("070000"), 3, npos},  // the `0` is the flag
      {"{:.0070000}", "1", too_big("0070000"), 3, npos},
      {"{:65536}", "1", too_big("65536"), 2, npos},
      {"{70000:_}", "", too_big("70000"), 1, npos},
  });
}

// An unknown trait is reported whole, from its first byte, so `{:ee}` names `ee`. A lone `w` is a
// trait, since it takes a `$` to make it a width. In `{x:0.y}` the zero and the bare `.` are valid
// options, which leaves `y` at offset 5. With several unknown traits the first in the string is
// the one reported.
TEST(CheckFormat, ReportsUnknownTraits) {
  expect_errors({
      {"{:q}", "1", "unknown format trait `q`", 2, npos},
      {"{:w}", "1", "unknown format trait `w`", 2, npos},
      {"{:ee}", "1", "unknown format trait `ee`", 2, npos},
      {"{:_1}", "1", "unknown format trait `_1`", 2, npos},
      {"{x:.y}", "", "unknown format trait `y`", 4, npos},
      {"{x:0.y}", "", "unknown format trait `y`", 5, npos},
      {"{0:?} {0:q} {0:r}", "1", "unknown format trait `q`", 9, npos},
      // before invalid references and unused arguments, wherever they are
      {"{5} {:q}", "1", "unknown format trait `q`", 6, npos},
      {"{:q}", "1, 2", "unknown format trait `q`", 2, npos},
      {"{:e} {:Q}", "1", "unknown format trait `Q`", 7, npos},
  });
}

// There are two forms of message. The first compares counts and points to a placeholder's opening
// brace, or to the `.*` when its value is named or captured. The second lists the missing
// positions, sorted and without repeats, and points to the first bad reference in the text:
// `{3:2$.1$}` lists 1, 2 and 3 but points to the 3 at offset 1. Implicit positions join the list
// too, so `{} {5}` without arguments names 0 and 5. Captured names do not add to the count.
TEST(CheckFormat, ReportsInvalidReferences) {
  expect_errors({
      // only `{}` and `.*` refer by position: rustc counts them
      {"{} {}", "1", "2 positional arguments in format string, but there is 1 argument", 0, npos},
      {"x {} {}", "1", "2 positional arguments in format string, but there is 1 argument", 2, npos},
      {"{}{}", "", "2 positional arguments in format string, but no arguments were given", 0, npos},
      {"{x}{}", "", "1 positional argument in format string, but no arguments were given", 3, npos},
      {"{} {} {}", "1, a = 2", "3 positional arguments in format string, but there are 2 arguments",
       0, npos},
      {"{:.*}", "1", "2 positional arguments in format string, but there is 1 argument", 0, npos},
      {"x {:.*} {:.*}", "1", "4 positional arguments in format string, but there is 1 argument", 2,
       npos},
      {"{:.*} {}", "w, 1", "3 positional arguments in format string, but there are 2 arguments", 0,
       npos},
      {"x {a:.*}", "", "1 positional argument in format string, but no arguments were given", 5,
       npos},  // at the `.*` when the value is named
      {"{:w$}", "", "1 positional argument in format string, but no arguments were given", 0, npos},
      // any `N` or `N$` makes rustc list the missing indexes instead
      {"{3}", "1", "invalid reference to positional argument 3 (there is 1 argument)", 1, npos},
      {"{65535}", "", "invalid reference to positional argument 65535 (no arguments were given)", 1,
       npos},
      {"{1}", "a = 1", "invalid reference to positional argument 1 (there is 1 argument)", 1, npos},
      {"{0} {}", "", "invalid reference to positional argument 0 (no arguments were given)", 1,
       npos},
      {"{} {5}", "", "invalid reference to positional arguments 0 and 5 (no arguments were given)",
       1, npos},
      {"x {} {5}", "",
       "invalid reference to positional arguments 0 and 5 (no arguments were given)", 3, npos},
      {"{ } {5}", "", "invalid reference to positional arguments 0 and 5 (no arguments were given)",
       1, npos},
      {"{5} {} {}", "1", "invalid reference to positional arguments 1 and 5 (there is 1 argument)",
       1, npos},
      {"{3} {4} {5}", "",
       "invalid reference to positional arguments 3, 4 and 5 (no arguments were given)", 1, npos},
      {"{:1$}", "1", "invalid reference to positional argument 1 (there is 1 argument)", 2, npos},
      {"{:05$}", "1", "invalid reference to positional argument 5 (there is 1 argument)", 3, npos},
      {"{0:>2$}", "1", "invalid reference to positional argument 2 (there is 1 argument)", 4, npos},
      {"{:.1$}", "1", "invalid reference to positional argument 1 (there is 1 argument)", 2,
       npos},  // a precision's span starts at its `.`
      {"{0:.5$}", "1", "invalid reference to positional argument 5 (there is 1 argument)", 3, npos},
      {"{:.3$?}", "1", "invalid reference to positional argument 3 (there is 1 argument)", 2, npos},
      {"{:1$.2$}", "1", "invalid reference to positional arguments 1 and 2 (there is 1 argument)",
       2, npos},
      {"{:1$.2$} {3}", "1",
       "invalid reference to positional arguments 1, 2 and 3 (there is 1 argument)", 2, npos},
      {"{3:2$.1$}", "",
       "invalid reference to positional arguments 1, 2 and 3 (no arguments were given)", 1, npos},
      {"{0:0$.0$}", "", "invalid reference to positional argument 0 (no arguments were given)", 1,
       npos},
      {"x {0:.*}", "", "invalid reference to positional argument 0 (no arguments were given)", 3,
       npos},
      {"{:.*} {2}", "1, 2", "invalid reference to positional argument 2 (there are 2 arguments)", 7,
       npos},
      {"{0:0$} {5}", "1", "invalid reference to positional argument 5 (there is 1 argument)", 8,
       npos},
  });
}

// The offset is `npos` here, and `argument` is the index of the first argument the message is
// about. Redundant arguments take precedence over merely unused ones: for `{x}` with "y, x" both
// are unused, yet the report names index 1. With five arguments and two placeholders the first
// unused one is 2.
TEST(CheckFormat, ReportsUnusedArguments) {
  // An argument read through a position is used, even if its name is also captured. In `{0} {a}`
  // with "a, b" this makes `a` used, and `b`, which no placeholder captures, is simply never used.
  expect_errors({
      {"", "1", "argument never used", npos, 0},
      {"{}", "1, 2", "argument never used", npos, 1},
      {"{0:.*}", "w, 1", "argument never used", npos, 1},
      {"{x:.*}", "w, 1", "argument never used", npos, 1},
      {"{2} {0}", "1, 2, 3", "argument never used", npos, 1},
      {"{0} {a}", "a, b", "argument never used", npos, 1},
      {"{:.*}", "1, 2, 3", "argument never used", npos, 2},
      {"", "a = 2", "named argument never used", npos, 0},
      {"{}", "1, a = 2", "named argument never used", npos, 1},
      {"{}", "1, _ = 1", "named argument never used", npos, 1},
      {"{b}", "a = 1", "named argument never used", npos, 0},
      {"", "1, 2", "multiple unused formatting arguments", npos, 0},
      {"", "1, a = 2", "multiple unused formatting arguments", npos, 0},
      {"{} {}", "1, 2, 3, 4, 5", "multiple unused formatting arguments", npos, 2},
      {"{b}", "1, a = 2, b = 3", "multiple unused formatting arguments", npos, 0},
      {"{0} {0}", "1, 2, 3", "multiple unused formatting arguments", npos, 1},
      {"%d %s", "1, 2", "multiple unused formatting arguments", npos, 0},
      // an unused lone identifier that a placeholder captures is redundant
      {"{x}", "x", "redundant argument", npos, 0},
      {"{x:?}", "x", "redundant argument", npos, 0},
      {"{x} {x}", "x", "redundant argument", npos, 0},
      {"{x}", "y, x", "redundant argument", npos, 1},
      {"{x}", "x, y", "redundant argument", npos, 0},
      {"{x}", "1, x", "redundant argument", npos, 1},
      {"{x}", "r#x", "redundant argument", npos, 0},
      {"{x}", "x, a = 1", "redundant argument", npos, 0},
      {"{x} {1}", "x, 1, 2", "redundant argument", npos, 0},
      {"{a} {b} %d", "a, 1, 2", "redundant argument", npos, 0},
      {"{self}", "self", "redundant argument", npos, 0},
      {"{x}", "x, x", "redundant arguments", npos, 0},
      {"{x} {y}", "x, y", "redundant arguments", npos, 0},
      {"{x} {y}", "y, x", "redundant arguments", npos, 0},
      {"{a} {b}", "a, b, 1, 2", "redundant arguments", npos, 0},
      // anything but a lone identifier, or a capture in a count, is unused
      {"{x}", "(x)", "argument never used", npos, 0},
      {"{x}", "&x", "argument never used", npos, 0},
      {"{x}", "x::<u8>", "argument never used", npos, 0},
      {"{x}", "self::x", "argument never used", npos, 0},
      {"{true}", "true", "argument never used", npos, 0},
      {"{return}", "return", "argument never used", npos, 0},
      {"{:x$}", "1, x", "argument never used", npos, 1},
      {"{x} {}", "x, 1, 2", "multiple unused formatting arguments", npos, 1},
      // invalid references come first, but unused arguments still follow
      {"{1}", "a = 1", "invalid reference to positional argument 1 (there is 1 argument)", 1, npos},
  });
}

// The list is scanned from left to right and the first mistake wins, with the index of the
// argument that completes it. In "a = 1, a = 2, 3" this is the duplicate at 1, ahead of the
// positional at 2, while "a = 1, 3, a = 2" stops at the positional at 1. Names are compared
// without `r#`, but a keyword such as `type` is printed with it even if the list did not write it.
TEST(CheckFormat, ReportsArgumentListErrors) {
  expect_errors({
      {"{a}", "a = 1, a = 2", "duplicate argument named `a`", npos, 1},
      {"{a}", "a = 1, r#a = 2", "duplicate argument named `a`", npos, 1},
      {"{a}", "a = 1, a = 2, a = 3", "duplicate argument named `a`", npos, 1},
      {"{a}", "type = 1, type = 2", "duplicate argument named `r#type`", npos, 1},
      {"{a}", "r#true = 1, r#true = 2", "duplicate argument named `r#true`", npos, 1},
      {"{a}", "self = 1, self = 2", "duplicate argument named `self`", npos, 1},
      {"{a}", "_ = 1, _ = 2", "duplicate argument named `_`", npos, 1},
      {"{}", "a = 1, 2", "positional arguments cannot follow named arguments", npos, 1},
      {"{}", "1, a = 1, 2, 3", "positional arguments cannot follow named arguments", npos, 2},
      {"{}", "a = 1, 3, a = 2", "positional arguments cannot follow named arguments", npos, 1},
      {"{}", "a = 1, a = 2, 3", "duplicate argument named `a`", npos, 1},
      // the argument list is read before the string
      {"{:q}", "a = 1, a = 2", "duplicate argument named `a`", npos, 1},
      {"{:?#}", "a = 1, 2", "positional arguments cannot follow named arguments", npos, 1},
      {"}", "a = 1, a = 2", "duplicate argument named `a`", npos, 1},
  });
}

// In the first row three characters of three bytes each fill 0 to 8, the blank is 9, the brace 10,
// the colon 11, and the trait is at 12. Counting characters would give 6. The no-break space in
// the fourth row takes two bytes, which puts `x` at 3.
TEST(CheckFormat, OffsetsCountBytes) {
  // The case that makes rustc itself crash once the literal is unindented:
  // its diagnostic points into the middle of a character.
  expect_errors({
      {"\u65e5\u672c\u8a9e {:q}\n", "1", "unknown format trait `q`", 12, npos},
      {"\u00e9 }", "", "invalid format string: unmatched `}` found", 3, npos},
      {"{:\u00e9>5} {", "1", "invalid format string: expected `}` but string was terminated", 9,
       npos},
      {"{\u00a0x}", "", "invalid format string: expected `}`, found `x`", 3, npos},
      {"\u00e9{} {}", "1", "2 positional arguments in format string, but there is 1 argument", 2,
       npos},
  });
}

// Both "ok" and "error" fail here: where the answer depends on something the checker does not
// know, it has to say so and leave the string to rustc. Take care when a change makes one of these
// rows decidable, as it must then hold for each release and edition the checker accepts.
TEST(CheckFormat, UnsureWhereItCannotTell) {
  struct Case {
    std::string value;
    std::string args;
  };
  // Compare the rows with `yield` and `gen` to the tests of unused arguments: there `return` and
  // `true` are certainly no identifiers and give "argument never used", and `x` certainly is one
  // and gives "redundant argument". Words that may be either cannot be given one of these
  // messages.
  const Case cases[] = {
      // releases of rustc disagree on what these are: unassigned in the
      // tables' Unicode, or made identifier characters since
      {"{\U0001E4D0}", ""},
      {"{x\u200d}", ""},
      {"{x\u30fb}", ""},
      // normalisation may make these another spelling of a name
      {"{e\u0301}", "e\u0301 = 1"},
      {"{\u212b}", "\u00c5 = 1"},
      {"{}", "0 = 1"},  // no name: the driver should not have split it so
      {"{}", "r#self = 1"},
      // an unused argument whose text does not tell whether it is a lone
      // identifier, while a placeholder captures a name
      {"{x}", "x /* c */"},
      {"{x}", "yield"},
      {"{x}", "gen"},
      // whether these are keywords depends on the edition
      {"{}", "async = 1, async = 2"},
      {"{}", "try = 1, try = 2"},
      // not UTF-8
      {"{:\xff>}", "1"},
      {"{\xc3}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format!(\"" + c.value + "\", " + c.args + ")");
    EXPECT_STREQ(show(check(c.value, c.args)), "unsure");
  }
}

// Identifiers beyond ASCII, judged by the Unicode tables rustc's lexer uses.
TEST(CheckFormat, IdentifiersBeyondAscii) {
  // The same rules as for ASCII names, including a name used as a precision in the third row and
  // as a width in the last, where one argument serves as value and width.
  expect_ok({
      {"{\u00e9}", ""},
      {"{caf\u00e9}", ""},
      {"{:.\u00e9$}", "1"},
      {"{}", "caf\u00e9 = 1"},
      {"{\u65e5\u672c}", "\u65e5\u672c = 1"},
      {"{\u65e5\u672c:\u65e5\u672c$}", "\u65e5\u672c = 1"},
  });
  expect_errors({
      {"{:\u00e95}", "1", "unknown format trait `\u00e95`", 2, npos},
      {"{x\u200b}", "", "invalid format string: expected `}`, found `\\u{200b}`", 2, npos},
      {"{x\u00ad}", "", "invalid format string: expected `}`, found `\\u{ad}`", 2, npos},
      {"{x\u20ac}", "", "invalid format string: expected `}`, found `\u20ac`", 2, npos},
      {"{r#\u00e9}", "", "invalid format string: raw identifiers are not supported", 1, npos},
      {"{x}", "\u00e9", "argument never used", npos, 0},
      {"{\u65e5\u672c}", "\u65e5\u672c", "redundant argument", npos, 0},
      {"\n    {\u00e9:\u00e90X?}", "", "invalid format string: expected `}`, found `?`", 13, npos},
  });
}

// The arguments' split unknown: what does not depend on them is judged,
// the rest is left to rustc.
TEST(CheckFormat, ArgumentsUnknown) {
  // `message` stays empty for "unsure", and the loop does not read it then.
  struct Case {
    std::string value;
    const char* verdict;
    std::string message;
  };
  // The errors are those that no argument list could mend. Even the empty string is "unsure",
  // because an argument might be given and left unused, and `{x}` might come with a redundant `x`.
  const Case cases[] = {
      {"{:q}", "error", "unknown format trait `q`"},
      {"{} }", "error", "invalid format string: unmatched `}` found"},
      {"{5} {:q}", "error", "unknown format trait `q`"},
      {"{:70000}", "error",
       "invalid format string: integer `70000` does not fit into the type `u16` whose range is "
       "`0..=65535`"},
      {"{} {} {5}", "unsure", ""},
      {"{x}", "unsure", ""},
      {"", "unsure", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Filled in here because the helper `check`, which this variable hides, sets `arguments_known`
    // to true. `args` and `count` are left alone, as the flag says that there is no list to read.
    FormatCheck check;
    check.value = Str(c.value.data(), c.value.size());
    check.arguments_known = false;
    check.release = Release(95);
    FormatProblem problem;
    const FormatVerdict got = check_format(check, &problem, nullptr);
    EXPECT_STREQ(show(got), c.verdict);
    // Guards on the verdict received, so a wrong verdict is reported once, by the line above,
    // without a second failure about a message that was not expected.
    if (got == FormatVerdict::Error) {
      EXPECT_EQ(problem.first_line.view(), Str(c.message.data(), c.message.size()));
    }
  }
}

// Limits that changed between releases follow the one the crate is built
// by; a release not known is judged on nothing that differs.
TEST(CheckFormat, ReleasesOfRustc) {
  const std::string overflow =
      "invalid format string: integer `70000` does not fit into the type `u16` whose range is "
      "`0..=65535`";
  // 1.63 quotes the characters.
  const std::string colon = "invalid format string: expected `'}'`, found `':'`";
  // `rustc_minor` selects the rules, with 0 for an unknown release, and `message` is empty unless
  // the verdict is "error". The verdict "refused" says that rustc will reject the string without
  // saying in what words, so its rows have nothing to compare.
  struct Case {
    std::string value;
    std::string args;
    std::uint32_t rustc_minor;
    const char* verdict;
    std::string message;
  };
  // Each limit is tried on a release at either side of the change and on one between, 80, whose
  // rule is not settled. 65535 is within the limits of all of them, so it is "ok" even there.
  // `{70000}` is "unsure" for 85 but an error for 95, so a known release does not by itself settle
  // a number this large.
  const Case cases[] = {
      {"{:70000}", "1", 95, "error", overflow},
      {"{:70000}", "1", 97, "error", overflow},
      {"{:70000}", "1", 63, "ok", ""},
      {"{:.99999999999999999999}", "1", 63, "ok", ""},
      {"{:70000}", "1", 80, "unsure", ""},
      {"{:70000}", "1", 0, "unsure", ""},
      // 1.63 takes a position beyond 65535, then refuses it, listing every
      // such one: the checker leaves the words to rustc.
      {"{70000}", "1", 63, "refused", ""},
      {"{0} {99999} {70000}", "1", 63, "refused", ""},
      {"{:1$} {99999}", "1", 63, "refused", ""},
      {"{:.70000$}", "1", 63, "refused", ""},
      // A mistake rustc reports while it parses comes first.
      {"{99999} {", "1", 63, "error",
       "invalid format string: expected `'}'` but string was terminated"},
      {"{70000}", "1", 85, "unsure", ""},
      {"{70000}", "1", 95, "error", overflow},
      // Beyond a usize, 1.63 wraps: 2^64 is position 0, 2^64 + 1 position 1.
      {"{18446744073709551616}", "1", 63, "ok", ""},
      {"{18446744073709551617}", "1", 63, "error",
       "invalid reference to positional argument 1 (there is 1 argument)"},
      {"{18446744073709617152}", "1", 63, "refused", ""},  // 2^64 + 65536
      {"{:65535}", "1", 80, "ok", ""},
      // Blanks before the `:` of the options.
      {"{0 :?}", "1", 95, "ok", ""},
      {"{0 :?}", "1", 63, "error", colon},
      {"{0 :?}", "1", 80, "unsure", ""},
      {"{0 }", "1", 63, "ok", ""},
      {"{0:?}", "1", 63, "ok", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " on 1." + std::to_string(c.rustc_minor));
    FormatProblem problem;
    EXPECT_STREQ(show(check(c.value, c.args, &problem, c.rustc_minor)), c.verdict);
    // Tests the expected verdict and not the one received, so if an error is expected and missing,
    // the message is compared as well and both checks fail. The offset is not compared in this
    // test.
    if (std::string(c.verdict) == "error") {
      EXPECT_EQ(problem.first_line.view(), Str(c.message.data(), c.message.size()));
    }
  }
}

// Each checked release's first line for the same mistake, as its own
// format! gives it: where releases differ only in words, the check speaks
// as the release that will judge the string, and a release it does not
// know gets the newest words.
TEST(CheckFormat, WordsOfEachRelease) {
  struct Case {
    std::string value;
    std::string args;
    // The expected first line for each release. The column for 1.95 is also used for an unknown
    // release.
    std::string rustc_195, rustc_185, rustc_163;
  };
  const std::string python =
      "invalid format string: python's f-string debug `=` is not supported in rust, use "
      "`dbg(x)` instead";
  const std::string grouping =
      "invalid format string: python's numeric grouping `,` is not supported in rust format "
      "strings";
  const std::string alignment =
      "invalid format string: expected alignment specifier after `:` in format string; "
      "example: `{:>?}`";
  const std::string parameter =
      "invalid format string: expected format parameter to occur after `:`";
  const std::string terminated = "invalid format string: expected `}` but string was terminated";
  // Ends before the character, because each row adds its own: `{x=}` gives `=` in backticks here
  // and `'='` in backticks for 1.63.
  const std::string found = "invalid format string: expected `}`, found ";
  const std::string found_163 = "invalid format string: expected `'}'`, found ";
  // The counts of 1.63 can look odd. In `{:.1$}` it adds the placeholder and the precision taken
  // from an argument and says 2 against 1. A width is not added, so `{:2$}` with two arguments
  // says 1 positional against 2 arguments, although the real trouble is position 2. A numbered
  // placeholder, as in `{0:.2$}`, or a named argument makes it list the position instead.
  const Case cases[] = {
      {"{x=}", "", python, found + "`=`", found_163 + "`'='`"},
      {"{x,}", "", grouping, found + "`,`", found_163 + "`','`"},
      {"{x>5}", "", alignment, parameter, found_163 + "`'>'`"},
      {"{x^}", "", alignment, parameter, found_163 + "`'^'`"},
      {"{x?:}", "", parameter, parameter, found_163 + "`'?'`"},
      {"a {", "", terminated, terminated,
       "invalid format string: expected `'}'` but string was terminated"},
      {"{r#x}", "", "invalid format string: raw identifiers are not supported",
       "invalid format string: raw identifiers are not supported", found_163 + "`'#'`"},
      {"{x.y}", "", "invalid format string: field access isn't supported",
       "invalid format string: field access isn't supported", found_163 + "`'.'`"},
      {"{x.0}", "", "invalid format string: tuple index access isn't supported",
       "invalid format string: tuple index access isn't supported", found_163 + "`'.'`"},
      {"{:?x}", "1", found + "`x`", found + "`x`", found_163 + "`'x'`"},
      {"{x x}", "", found + "`x`", found + "`x`", found_163 + "`'x'`"},
      {"{:\U0001F642}", "1", found + "`\U0001F642`", found + "`\U0001F642`",
       found_163 + "`'\U0001F642'`"},
      // `char`'s Debug leaves a double quote as it is, a string's escapes it.
      {"{x\"}", "", found + "`\\\"`", found + "`\\\"`", found_163 + "`'\"'`"},
      {"{x'}", "", found + "`\\'`", found + "`\\'`", found_163 + "`'\\''`"},
      {"{x}", "x", "redundant argument", "redundant argument", "argument never used"},
      // 1.63 counts every placeholder and every precision taken from an
      // argument, unless some position is numbered or an argument named.
      {"{:.1$}", "1", "invalid reference to positional argument 1 (there is 1 argument)",
       "invalid reference to positional argument 1 (there is 1 argument)",
       "2 positional arguments in format string, but there is 1 argument"},
      {"{:.1$} {}", "1", "invalid reference to positional argument 1 (there is 1 argument)",
       "invalid reference to positional argument 1 (there is 1 argument)",
       "3 positional arguments in format string, but there is 1 argument"},
      {"{:2$}", "1, 2", "invalid reference to positional argument 2 (there are 2 arguments)",
       "invalid reference to positional argument 2 (there are 2 arguments)",
       "1 positional argument in format string, but there are 2 arguments"},
      {"{:1$}", "1", "invalid reference to positional argument 1 (there is 1 argument)",
       "invalid reference to positional argument 1 (there is 1 argument)",
       "invalid reference to positional argument 1 (there is 1 argument)"},
      {"{0:.2$}", "1, 2", "invalid reference to positional argument 2 (there are 2 arguments)",
       "invalid reference to positional argument 2 (there are 2 arguments)",
       "invalid reference to positional argument 2 (there are 2 arguments)"},
      {"{a:.1$}", "a = 1", "invalid reference to positional argument 1 (there is 1 argument)",
       "invalid reference to positional argument 1 (there is 1 argument)",
       "invalid reference to positional argument 1 (there is 1 argument)"},
      {"{:.*}", "", "2 positional arguments in format string, but no arguments were given",
       "2 positional arguments in format string, but no arguments were given",
       "2 positional arguments in format string, but no arguments were given"},
      // To 1.63 a name captured from the scope is a named argument: the
      // count is never said then, as 1.63's `format!` says it.
      {"{x} {}", "", "1 positional argument in format string, but no arguments were given",
       "1 positional argument in format string, but no arguments were given",
       "invalid reference to positional argument 0 (no arguments were given)"},
      {"{} {x} {}", "1", "2 positional arguments in format string, but there is 1 argument",
       "2 positional arguments in format string, but there is 1 argument",
       "invalid reference to positional argument 1 (there is 1 argument)"},
      {"{:w$} {}", "", "2 positional arguments in format string, but no arguments were given",
       "2 positional arguments in format string, but no arguments were given",
       "invalid reference to positional arguments 0 and 1 (no arguments were given)"},
      {"{:.*} {x}", "1", "2 positional arguments in format string, but there is 1 argument",
       "2 positional arguments in format string, but there is 1 argument",
       "invalid reference to positional argument 1 (there is 1 argument)"},
  };
  for (const Case& c : cases) {
    // Pairs each release with a pointer to its column, which avoids copying the strings. The
    // pointers lead into `c` and are used only while it lives.
    const std::pair<std::uint32_t, const std::string*> releases[] = {
        {95, &c.rustc_195}, {0, &c.rustc_195}, {85, &c.rustc_185}, {63, &c.rustc_163}};
    for (const auto& [minor, want] : releases) {
      SCOPED_TRACE(c.value + " on 1." + std::to_string(minor));
      FormatProblem problem;
      // The check stands in the test itself and not in a helper, so a wrong verdict ends the whole
      // test and the rows and releases after it do not run.
      ASSERT_STREQ(show(check(c.value, c.args, &problem, minor)), "error");
      EXPECT_EQ(std::string(problem.first_line.view().data(), problem.first_line.size()), *want);
    }
  }
}

// The names placeholders capture, each once, in order; none taken by a
// named argument.
TEST(CheckFormat, Captures) {
  // `captures` holds the expected names in the order in which the string first uses them.
  struct Case {
    std::string value;
    std::string args;
    std::vector<std::string> captures;
  };
  // Within a placeholder the order is value, width, precision, so `{a:w$.p$}` gives a, w, p.
  // `{{a}}` is escaped text and captures nothing.
  const std::vector<Case> cases = {
      {"{a} {b} {a}", "", {"a", "b"}},
      {"{a:w$.p$}", "", {"a", "w", "p"}},
      {"{a} {b}", "b = 1", {"a"}},
      {"{} {0} {a:1$}", "1, 2", {"a"}},
      {"{\u65e5\u672c}", "", {"\u65e5\u672c"}},
      {"{{a}}", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Has to outlive the call of `check_format` below, since `check.args` points into it.
    const Args parsed(c.args);
    FormatCheck check;
    check.value = Str(c.value.data(), c.value.size());
    check.args = parsed.list.data();
    check.count = parsed.list.size();
    check.arguments_known = true;
    check.release = Release(95);
    FormatProblem problem;
    Captures captures;
    // The names are read only after the verdict is known to be "ok". Any other verdict ends the
    // test before the list is compared.
    ASSERT_STREQ(show(check_format(check, &problem, &captures)), "ok");
    // Copying into plain strings allows one comparison that covers number, order and content, and
    // prints both lists when they differ.
    std::vector<std::string> got;
    for (size_t i = 0; i < captures.size(); ++i)
      got.emplace_back(captures[i].data(), captures[i].size());
    EXPECT_EQ(got, c.captures);
  }
}

TEST(CheckFormat, UnknownExpressionsMatterOnlyWithCaptures) {
  // Without a captured name nothing can be redundant, so an argument whose
  // text says nothing is simply unused.
  expect_errors({
      {"{}", "1, x /* c */", "argument never used", npos, 1},
      {"{:w$}", "1, x /* c */", "argument never used", npos, 1},
  });
  expect_ok({{"{x} {}", "x /* c */"}, {"{x} {a}", "a = x /* c */"}});
}

TEST(CheckFormat, Limits) {
  // With 5000 arguments and one placeholder nearly all are unused, which a shorter list would get
  // reported as an error. Here the checker is expected to decline instead.
  std::string many_args;
  for (int i = 0; i < 5000; ++i) many_args += i == 0 ? "1" : ", 1";
  EXPECT_STREQ(show(check("{}", many_args)), "unsure");

  // Implicit positions count on past the largest index a string may write.
  std::string many_placeholders;
  // The last `{}` stands for position 69999, beyond the 65535 that may be written as an index. The
  // expected answer is "unsure", not a count of missing arguments.
  for (int i = 0; i < 70000; ++i) many_placeholders += "{}";
  EXPECT_STREQ(show(check(many_placeholders, "1")), "unsure");

  // 300 of each lies below both limits and has to be judged fully. One more `{}` asks for a 301st
  // argument, which turns the verdict into an error with the exact counts.
  std::string args;
  std::string value;
  for (int i = 0; i < 300; ++i) {
    args += i == 0 ? "1" : ", 1";
    value += "{}";
  }
  EXPECT_STREQ(show(check(value, args)), "ok");
  FormatProblem problem;
  EXPECT_STREQ(show(check(value + "{}", args, &problem)), "error");
  EXPECT_EQ(std::string(problem.first_line.data(), problem.first_line.size()),
            "301 positional arguments in format string, but there are 300 arguments");
}

// A small deterministic generator of strings format! accepts, built from
// the grammar: the checker must call every one of them ok (or unsure), and
// must keep calling them ok when the pieces around them vary.
class Rng {
 public:
  // The sequence follows from the seed alone, so a failure repeats on the next run.
  explicit Rng(uint32_t seed) : state_(seed) {}
  // A linear congruential step: unsigned arithmetic wraps at 32 bits, which is the modulus. The
  // shift drops the lowest 8 bits, because in a generator of this kind low bits repeat after short
  // periods and `% n` would show that for small `n`. The result is in 0 to n - 1, and `n` must not
  // be 0.
  size_t below(size_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }
  // Taking the array by reference lets the compiler supply its length, so a list can grow without
  // a count to update.
  template <size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(N)];
  }

 private:
  // Changes with each draw, so adding, dropping or moving a draw changes all the strings generated
  // after it.
  uint32_t state_;
};

TEST(CheckFormat, NeverRefusesWhatTheGrammarAllows) {
  // Braces appear in pairs only, since a single one between placeholders would be a mistake or
  // open a placeholder.
  const char* const texts[] = {"", "a", " ", "{{", "}}", "\u00e9", "\n", ":", "}}{{"};
  // The empty text and the lone blank take the next implicit position. `n` matches the named
  // argument given below, and the other names are captured. The numbers stop at 2, which the
  // minimum of three positional arguments covers.
  const char* const positions[] = {"", "0", "1", "2", "v", "x", "n", "_x", "type", "0 ", " "};
  const char* const fills[] = {"", "x", "-", "0", "}", "{", ":", " ", "\u00e9", "<", "\u65e5"};
  const char* const aligns[] = {"", "<", "^", ">"};
  const char* const signs[] = {"", "+", "-"};
  const char* const alternates[] = {"", "#"};
  const char* const zeros[] = {"", "0"};
  // The references `0$`, `1$` and `2$` stay within the same three arguments, `n$` reads the named
  // one, and `w$` is captured.
  const char* const widths[] = {"", "5", "0", "65535", "1$", "2$", "w$", "n$", "0$"};
  const char* const precisions[] = {"", ".3", ".*", ".1$", ".w$", ".n$", ".", ".0$", ".65535"};
  const char* const traits[] = {"", "?", "x?", "X?", "e", "E", "o", "b", "x", "X", "p"};
  const char* const ends[] = {"}", " }", "\t}", "\u3000}"};
  // A fixed seed gives the same 20000 strings on each run. Another number would test different
  // strings.
  Rng rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string value;
    // From 0 to 3 placeholders, each with some text in front.
    const size_t pieces = rng.below(4);
    // Counts the positions taken without a number. An empty placeholder with `.*` takes two, so
    // three placeholders can need six arguments, and the list below is made long enough for that.
    size_t implicit = 0;
    for (size_t i = 0; i < pieces; ++i) {
      value += rng.pick(texts);
      value += "{";
      const std::string position = rng.pick(positions);
      value += position;
      if (position.empty() || position == " ") ++implicit;
      // Two draws out of three get options. The rest close directly after the position, which
      // keeps plain placeholders in the mix.
      if (rng.below(3) != 0) {
        value += ":";
        const std::string align = rng.pick(aligns);
        // A fill is valid only in front of an alignment. Without one, a fill such as `}` would
        // close the placeholder early and the string would no longer be one that the grammar
        // allows.
        if (!align.empty()) value += rng.pick(fills);
        value += align;
        value += rng.pick(signs);
        value += rng.pick(alternates);
        const std::string width = rng.pick(widths);
        // `{:00$}` would read the `0` flag then width `0$`: still valid.
        value += rng.pick(zeros);
        value += width;
        const std::string precision = rng.pick(precisions);
        // The precision takes a position of its own, even if the value is numbered or named:
        // `{0:.*}` adds one here and nothing above.
        if (precision == ".*") ++implicit;
        value += precision;
        value += rng.pick(traits);
      }
      value += rng.pick(ends);
    }
    value += rng.pick(texts);
    // Enough positional arguments for every index used, and the named ones
    // that some placeholders name: unused arguments are errors, so each one
    // given is used by a trailing `{N}` or `{name}`.
    const size_t positional = implicit > 3 ? implicit : 3;
    // The numbered placeholders added in this loop use up the whole list. Being explicit, they do
    // not move the implicit counter. With four implicit positions the list is "1, 1, 1, 1" and the
    // value ends in `{0}{1}{2}{3}`.
    std::string args;
    for (size_t i = 0; i < positional; ++i) {
      args += i == 0 ? "1" : ", 1";
      value += "{" + std::to_string(i) + "}";
    }
    // The named argument has to come last, because a positional one behind it would be an error in
    // the list. The `{n}` keeps it from being unused when no placeholder above happens to name it.
    args += ", n = 2";
    value += "{n}";
    SCOPED_TRACE("format!(\"" + value + "\", " + args + ")");
    // Kept so that the failure below can print the message and offset. Along with the trace, this
    // is enough to repeat the case without the generator.
    FormatProblem problem;
    const FormatVerdict verdict = check(value, args, &problem);
    ASSERT_NE(verdict, FormatVerdict::Error)
        << std::string(problem.first_line.data(), problem.first_line.size()) << " at "
        << problem.offset;
  }
}

}  // namespace
}  // namespace unvell
