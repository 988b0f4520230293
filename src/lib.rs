#![doc = include_str!("../README.md")]
#![forbid(unsafe_op_in_unsafe_fn)]

// The crate root: the macros rustc sees, in declaration order, each handing
// its tokens to the C++ core through `host`, which implements the C ABI of
// core/host.h over real `proc_macro` objects. Every rule of the system
// lives in the core.

extern crate proc_macro;

mod codes;
mod host;

use proc_macro::TokenStream;

/// Unindents a string or byte string literal, plain or raw.
///
/// ```
/// let text = unvell::unvell!("
///     first
///       second
///     ");
/// assert_eq!(text, "first\n  second\n");
/// ```
#[proc_macro]
pub fn unvell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_UNVELL, input)
}

/// `format!` with an unindented format string; arguments, implicit
/// captures included, work as in `format!`.
///
/// ```
/// let name = "world";
/// let text = unvell::formatvell!("
///     hello {name}
///       and {}
///     ", 42);
/// assert_eq!(text, "hello world\n  and 42\n");
/// ```
#[proc_macro]
pub fn formatvell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_FORMATVELL, input)
}

/// `print!` with an unindented format string.
///
/// ```
/// unvell::printvell!("
///     printed to {}
///     ", "standard output");
/// ```
#[proc_macro]
pub fn printvell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_PRINTVELL, input)
}

/// `eprint!` with an unindented format string.
///
/// ```
/// unvell::eprintvell!("
///     printed to {}
///     ", "standard error");
/// ```
#[proc_macro]
pub fn eprintvell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_EPRINTVELL, input)
}

/// `write!` with an unindented format string: destination, comma, format
/// string, arguments.
///
/// ```
/// use std::fmt::Write;
/// let mut out = String::new();
/// unvell::writevell!(out, "
///     a = {}
///       b
///     ", 1).unwrap();
/// assert_eq!(out, "a = 1\n  b\n");
/// ```
#[proc_macro]
pub fn writevell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_WRITEVELL, input)
}

/// `concat!` in which every argument that is a single string literal is
/// unindented on its own; every other argument is passed on as written.
///
/// ```
/// const TEXT: &str = unvell::concatvell!("
///     first
///     ", 2, "
///     third
///     ");
/// assert_eq!(TEXT, "first\n2\nthird\n");
/// ```
#[proc_macro]
pub fn concatvell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_CONCATVELL, input)
}

/// Calls any macro that takes a format string (`panic!`, `assert!`,
/// `log::info!`, a `macro_rules!` wrapper of your own) with an unindented,
/// checked format string in place: the callee's path, optionally followed
/// by a group with the arguments that go before the format string, then a
/// comma, the format string and the remaining arguments.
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
#[proc_macro]
pub fn callvell(input: TokenStream) -> TokenStream {
    host::expand(codes::MACRO_CALLVELL, input)
}
