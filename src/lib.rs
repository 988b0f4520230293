#![doc = include_str!(concat!(env!("OUT_DIR"), "/README.crate.md"))]
#![forbid(unsafe_code)]
// Spans inside a literal, on a nightly compiler that has them (build.rs).
#![cfg_attr(unvell_literal_subspan, feature(proc_macro_span))]

// The crate root: the macros rustc sees, in declaration order, each handing
// its tokens to the C++ core through `compiler::expand`. The Rust that
// implements the C ABI of core/abi.h over real `proc_macro` objects is the
// unvell-host crate (host/), which cargo compiles while build.rs compiles
// the core; what depends on build.rs's findings stays here, in
// `compiler`. Every rule of the system lives in the core.
//
// tests/abi_codes.rs and .ci/claims.sh read the declarations below as
// text: each macro is the line `#[proc_macro]`, then `pub fn <name>(`,
// then a body of one line naming `abi::MACRO_<NAME>`.

extern crate proc_macro;

mod compiler;

use proc_macro::TokenStream;
use unvell_host::abi;

/// `unvell!("…")`: a string or byte string literal, plain or raw,
/// unindented.
///
/// The text between the quotes is taken as written in the source. Its first
/// line, the text right after the opening quote, is kept as it is and does
/// not count. Of the later lines that hold anything but spaces and tabs, the
/// one with the fewest leading spaces and tabs (a tab counts as one) sets
/// the shared indentation, which is removed from every later line; a blank
/// line no longer than it becomes empty. A line break right after the
/// opening quote is dropped. Escapes are text: `\n` is two characters, not a
/// line break, and the compiler reads the escapes of the new literal
/// afterwards. A byte string (`b"…"`, `br"…"`) gives a byte string. One
/// comma may follow the literal.
///
/// ```
/// let text = unvell::unvell!("
///     first
///       second
///     ");
/// assert_eq!(text, "first\n  second\n");
///
/// let bytes: &[u8] = unvell::unvell!(br#"
///     "quoted"
///     "#);
/// assert_eq!(bytes, b"\"quoted\"\n");
///
/// // One line of source: `\n` is an escape, so nothing is a later line.
/// assert_eq!(unvell::unvell!("\n    kept"), "\n    kept");
/// ```
///
/// # Errors
///
/// `argument must be a single string literal`: the argument is not a
/// string or byte string literal, but an identifier, a number, a
/// character, a C string, a literal in parentheses or an expression.
///
/// ```compile_fail
/// let text = unvell::unvell!(42);
/// ```
///
/// `unexpected end of macro invocation, expected a string literal`: there
/// is no argument.
///
/// ```compile_fail
/// let text: &str = unvell::unvell!();
/// ```
///
/// `unexpected token in macro invocation; unvell argument must be a single
/// string literal`, or `unexpected tokens in macro invocation; unvell
/// argument must be a single string literal` when there are several:
/// anything but one comma follows the literal.
///
/// ```compile_fail
/// let text = unvell::unvell!("a" "b");
/// ```
///
/// ```compile_fail
/// let text = unvell::unvell!("a", "b", "c");
/// ```
#[proc_macro]
pub fn unvell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_UNVELL, input)
}

/// `formatvell!("…", args…)`: [`format!`] with an unindented format string.
///
/// The format string, a string literal plain or raw, is unindented as
/// [`unvell!`] unindents: the first line is kept as written and does not
/// count, the shared indentation of the later lines is removed, a line break
/// right after the opening quote is dropped, and escapes are text. The
/// placeholders are text too: the indentation is counted before formatting,
/// so a value put in later is not touched. Byte strings are refused, as
/// `format!` refuses them. The arguments after the format string go to
/// `format!` unchanged, and implicit captures (`{name}`) go as named
/// arguments (`name = name`). The format string and the arguments are
/// checked first, as `format!` checks them (see [the format string
/// check](#the-format-string-check) below).
///
/// ```
/// let name = "world";
/// let text = unvell::formatvell!("
///     hello {name}
///       {{and}} {}
///     ", "a\n  value");
/// assert_eq!(text, "hello world\n  {and} a\n  value\n");
/// ```
///
/// # Which `format!`
///
/// The expansion calls `format!` by name, as if it were written where
/// `formatvell!` is called: the `format!` in scope there is the one that
/// runs. A macro of that name defined or imported there takes over:
///
/// ```
/// macro_rules! format {
///     ($($t:tt)*) => { "the local one" };
/// }
/// assert_eq!(unvell::formatvell!("hello"), "the local one");
/// ```
///
/// A `no_std` crate that has `alloc` brings its `format!` into scope
/// first:
///
/// ```
/// #![no_std]
/// extern crate alloc;
/// # extern crate std; // the doctest runs as a program; no macro of it is in scope
/// use alloc::format;
///
/// # fn main() {
/// let count = 3;
/// let text = unvell::formatvell!("
///     {count} items
///     ");
/// assert_eq!(text, "3 items\n");
/// # }
/// ```
///
/// Without that `use`, no `format!` is in scope and the call does not
/// compile:
///
/// ```compile_fail
/// #![no_std]
/// extern crate alloc;
/// # extern crate std;
/// # fn main() {
/// let text = unvell::formatvell!("no format! here");
/// # }
/// ```
///
/// [`printvell!`], [`eprintvell!`] and [`writevell!`] call `print!`,
/// `eprint!` and `write!` the same way, and [`concatvell!`] calls
/// `concat!`.
///
/// # Errors
///
/// The format string and its arguments are checked as `format!` checks
/// them, and a mistake is reported with one of the messages listed under
/// [the format string check](#the-format-string-check); here two
/// placeholders want two arguments and get one:
///
/// ```compile_fail
/// let text = unvell::formatvell!("
///     {} and {}
///     ", 1);
/// ```
///
/// Before the check:
///
/// `argument must be a single string literal`: the format string is not a
/// string literal.
///
/// ```compile_fail
/// let text = unvell::formatvell!(42);
/// ```
///
/// `byte strings are not supported in formatting macros`: the format string
/// is a byte string.
///
/// ```compile_fail
/// let text = unvell::formatvell!(b"
///     bytes
///     ");
/// ```
///
/// `unexpected end of macro invocation, expected format string`: there is
/// no format string.
///
/// ```compile_fail
/// let text: String = unvell::formatvell!();
/// ```
///
/// # The format string check
///
/// Five macros check their format string: [`formatvell!`], [`printvell!`],
/// [`eprintvell!`], [`writevell!`] and [`callvell!`].
#[doc = include_str!("format_errors.md")]
///
#[doc = include_str!("format_captures.md")]
#[proc_macro]
pub fn formatvell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_FORMATVELL, input)
}

/// `printvell!("…", args…)`: [`print!`] with an unindented format string.
///
/// The format string is unindented as [`formatvell!`] unindents it (first
/// line as written, shared indentation of the later lines removed, a line
/// break right after the opening quote dropped, escapes and placeholders are
/// text; no byte strings), and the arguments go to `print!` unchanged. The
/// expansion calls `print!` by name, as if written where `printvell!` is
/// called, so a macro of that name in scope there takes over.
///
/// ```
/// let count = 2;
/// unvell::printvell!("
///     {count} files
///       checked by {}
///     ", "unvell");
/// ```
///
/// # Errors
///
/// The format string and its arguments are checked as `print!` checks
/// them, and a mistake is reported with one of the messages listed under
/// [the format string check](formatvell!#the-format-string-check); here
/// `{count:q}` names a formatting trait that does not exist:
///
/// ```compile_fail
/// let count = 2;
/// unvell::printvell!("
///     {count:q} files
///     ");
/// ```
///
/// Before the check:
///
/// `argument must be a single string literal`: the format string is not a
/// string literal.
///
/// ```compile_fail
/// unvell::printvell!(42);
/// ```
///
/// `byte strings are not supported in formatting macros`: the format string
/// is a byte string.
///
/// ```compile_fail
/// unvell::printvell!(br"bytes");
/// ```
///
/// `unexpected end of macro invocation, expected format string`: there is
/// no format string.
///
/// ```compile_fail
/// unvell::printvell!();
/// ```
#[proc_macro]
pub fn printvell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_PRINTVELL, input)
}

/// `eprintvell!("…", args…)`: [`eprint!`] with an unindented format string.
///
/// The format string is unindented as [`formatvell!`] unindents it (first
/// line as written, shared indentation of the later lines removed, a line
/// break right after the opening quote dropped, escapes and placeholders are
/// text; no byte strings), and the arguments go to `eprint!` unchanged. The
/// expansion calls `eprint!` by name, as if written where `eprintvell!` is
/// called, so a macro of that name in scope there takes over.
///
/// ```
/// unvell::eprintvell!("
///     warning: {} skipped
///       see the log
///     ", 1);
/// ```
///
/// # Errors
///
/// The format string and its arguments are checked as `eprint!` checks
/// them, and a mistake is reported with one of the messages listed under
/// [the format string check](formatvell!#the-format-string-check); here
/// the second argument is never used:
///
/// ```compile_fail
/// unvell::eprintvell!("
///     warning: {} skipped
///     ", 1, 2);
/// ```
///
/// Before the check:
///
/// `argument must be a single string literal`: the format string is not a
/// string literal.
///
/// ```compile_fail
/// unvell::eprintvell!('c');
/// ```
///
/// `byte strings are not supported in formatting macros`: the format string
/// is a byte string.
///
/// ```compile_fail
/// unvell::eprintvell!(b"bytes {}", 1);
/// ```
///
/// `unexpected end of macro invocation, expected format string`: there is
/// no format string.
///
/// ```compile_fail
/// unvell::eprintvell!();
/// ```
#[proc_macro]
pub fn eprintvell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_EPRINTVELL, input)
}

/// `writevell!(dest, "…", args…)`: [`write!`] with an unindented format
/// string.
///
/// The destination is every token before the first comma, except the commas
/// of generic arguments written after `::` (`pick::<u8, u16>(&mut out)`), and
/// goes to `write!` as written; commas inside brackets are never looked at.
/// The format string is unindented as [`formatvell!`] unindents it (first
/// line as written, shared indentation of the later lines removed, a line
/// break right after the opening quote dropped, escapes and placeholders are
/// text; no byte strings). The result is `write!`'s: a [`std::fmt::Result`]
/// for a [`std::fmt::Write`], an [`std::io::Result`] for a
/// [`std::io::Write`]. The expansion calls `write!` by name, as if written
/// where `writevell!` is called, so a macro of that name in scope there
/// takes over.
///
/// ```
/// use std::fmt::Write;
///
/// let mut out = String::new();
/// unvell::writevell!(out, "
///     [section]
///       key = {}
///     ", 7).unwrap();
/// assert_eq!(out, "[section]\n  key = 7\n");
/// ```
///
/// # Errors
///
/// The format string and its arguments are checked as `write!` checks
/// them, and a mistake is reported with one of the messages listed under
/// [the format string check](formatvell!#the-format-string-check); here
/// the placeholder `{` is never closed:
///
/// ```compile_fail
/// use std::fmt::Write;
/// let mut out = String::new();
/// let _ = unvell::writevell!(out, "
///     [section]
///       key = {
///     ");
/// ```
///
/// Before the check:
///
/// `unexpected end of macro input`: no comma follows the destination.
///
/// ```compile_fail
/// use std::fmt::Write;
/// let mut out = String::new();
/// let _ = unvell::writevell!(out);
/// ```
///
/// `unexpected end of macro invocation, expected format string`: nothing
/// follows the destination's comma.
///
/// ```compile_fail
/// use std::fmt::Write;
/// let mut out = String::new();
/// let _ = unvell::writevell!(out,);
/// ```
///
/// `argument must be a single string literal`: the format string is not a
/// string literal.
///
/// ```compile_fail
/// use std::fmt::Write;
/// let mut out = String::new();
/// let _ = unvell::writevell!(out, 42);
/// ```
///
/// `byte strings are not supported in formatting macros`: the format string
/// is a byte string.
///
/// ```compile_fail
/// use std::io::Write;
/// let mut out = Vec::new();
/// let _ = unvell::writevell!(out, b"bytes");
/// ```
///
/// `` requires a destination and format arguments, like `writevell!(dest, "format string", args...)` ``:
/// no expression ends at the comma after the destination, most often
/// because that comma is missing between the destination and the format
/// string, and what follows the comma is not a string literal.
///
/// ```compile_fail
/// use std::fmt::Write;
/// let (mut out, t) = (String::new(), 1);
/// let _ = unvell::writevell!(out "{}", t);
/// ```
///
/// An empty destination, `writevell!(, "…")`, goes to `write!`, which
/// reports it in the same words, naming `write!`.
#[proc_macro]
pub fn writevell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_WRITEVELL, input)
}

/// `concatvell!(…)`: [`concat!`] in which every argument that is a single
/// string literal, plain or raw, is unindented on its own.
///
/// Each such literal is unindented as [`unvell!`] unindents (first line as
/// written, shared indentation of its later lines removed, escapes are
/// text), with one difference: only the first argument drops a line break
/// right after its opening quote; a later one keeps it, since it continues
/// the text before it. Every other argument (numbers, characters, booleans,
/// byte strings, expressions) goes to `concat!` as written. The expansion
/// calls `concat!` by name, as if written where `concatvell!` is called, so
/// a macro of that name in scope there takes over.
///
/// ```
/// const HELP: &str = unvell::concatvell!("
///     version ", 1, ".", 2, "
///       see the manual
///     ");
/// assert_eq!(HELP, "version 1.2\nsee the manual\n");
/// ```
///
/// Here the first literal's text is indented by four blanks and the
/// second's by six, and neither keeps any: each literal's shared
/// indentation is the smallest among its own lines (the second literal's
/// last line, blanks only, does not count), never measured against
/// another literal's. The arguments between them are values, not lines of
/// the text, so nothing lines one literal's lines up with another's.
///
/// # Errors
///
/// `concatvell!` reports nothing itself: `concat!` judges the arguments and
/// gives its own errors, here `cannot concatenate a byte string literal`.
///
/// ```compile_fail
/// const TEXT: &str = unvell::concatvell!("a", b"
///     bytes
///     ");
/// ```
#[proc_macro]
pub fn concatvell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_CONCATVELL, input)
}

/// `callvell!(path, "…", args…)`: calls any macro that takes a format
/// string (`panic!`, `assert!`, `log::info!`, a `macro_rules!` wrapper of
/// your own) with an unindented, checked format string in place.
///
/// The callee's path comes first, with or without its `!`, optionally
/// followed by a group with the arguments that go before the format string
/// (`assert_eq!(got, want)`); then a comma, the format string and the
/// remaining arguments. The format string is unindented as [`formatvell!`]
/// unindents it (first line as written, shared indentation of the later
/// lines removed, a line break right after the opening quote dropped,
/// escapes and placeholders are text; no byte strings).
///
/// ```
/// let reason = "too short";
/// let path = "app.toml";
/// let message = std::panic::catch_unwind(|| {
///     unvell::callvell!(panic, "
///         config {path} is invalid:
///           {}
///         ", reason);
/// })
/// .unwrap_err();
/// let text = message.downcast_ref::<String>().unwrap();
/// assert_eq!(text, "config app.toml is invalid:\n  too short\n");
///
/// let (got, want) = (1, 1);
/// unvell::callvell!(assert_eq!(got, want), "
///     mismatch for {path}
///     ");
/// ```
///
/// # Captures on each release
///
/// On rustc 1.85 and later, implicit captures (`{name}`) reach the callee
/// as written, inside the format string, since a callee need not take
/// named arguments.
///
/// On rustc 1.63 (and any release before 1.85), a capture that the
/// unindentation moved, that is any capture after the literal's first line,
/// and every one when the line break after the opening quote is dropped,
/// reaches the callee as a named argument (`name = name`) after the other
/// arguments: 1.63 finds an implicit capture by its offset in the literal
/// as written, which the unindentation changed, so it would report a
/// misspelt one at other text, and crash where the offset falls inside a
/// character. A callee that hands its arguments to `format_args!` takes
/// the named argument, as `panic!`, `assert_eq!` and the example above do;
/// one that takes only its format string (`($fmt:literal)`) refuses the
/// call with `` no rules expected the token `,` ``. There, write the
/// capture as an argument of the callee's own, or put it on the literal's
/// first line, right after the opening quote.
///
/// A misspelt capture (`{nmae}`) is rustc's to report. On rustc 1.85 and
/// later it stands over the whole literal, and the fix offered ("a local
/// variable with a similar name exists") puts the name in place of the
/// whole literal: read the name from the message and do not apply that
/// edit. On nightly, a format string that captures one name is placed at
/// it, so the error stands at `{nmae}` and the fix is right; with several
/// names, as on stable. rustc 1.63 offers no fix.
///
/// # Errors
///
/// The format string and its arguments are checked as `format!` checks
/// them, and a mistake is reported with one of the messages listed under
/// [the format string check](formatvell!#the-format-string-check); here
/// an argument is never used:
///
/// ```compile_fail
/// unvell::callvell!(panic, "
///     config is invalid
///     ", "too short");
/// ```
///
/// Before the check (what the callee makes of the call is the callee's to
/// report):
///
/// `` expected the path of a macro to call, such as `panic` or `log::warn!` ``:
/// what comes first is not a path.
///
/// ```compile_fail
/// unvell::callvell!(1 + 2, "text");
/// ```
///
/// ``expected `,` after the macro to call``: the comma after the callee (or
/// after its group of leading arguments) is missing.
///
/// ```compile_fail
/// unvell::callvell!(panic "text");
/// ```
///
/// `unexpected end of macro invocation, expected the path of a macro to
/// call`: there is nothing, or a path that ends in `::`.
///
/// ```compile_fail
/// unvell::callvell!();
/// ```
///
/// ``unexpected end of macro invocation, expected `,` and a format string``:
/// nothing follows the callee.
///
/// ```compile_fail
/// unvell::callvell!(panic);
/// ```
///
/// `byte strings are not supported in formatting macros`: the format string
/// is a byte string.
///
/// ```compile_fail
/// unvell::callvell!(panic, b"bytes");
/// ```
///
/// `argument must be a single string literal`: the format string is not a
/// string literal.
///
/// ```compile_fail
/// unvell::callvell!(panic, 42);
/// ```
///
/// `unexpected end of macro invocation, expected format string`: nothing
/// follows the comma after the callee.
///
/// ```compile_fail
/// unvell::callvell!(panic,);
/// ```
#[proc_macro]
pub fn callvell(input: TokenStream) -> TokenStream {
    compiler::expand(abi::MACRO_CALLVELL, input)
}
