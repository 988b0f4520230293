//! Literals that reach the macros through `macro_rules!` fragments. An
//! `expr` or `literal` fragment arrives wrapped in an invisible group, a
//! `tt` fragment bare; all three are unindented alike.

use std::fmt::Write as _;
use std::io::Write as _;

use unvell::{concatvell, formatvell, unvell, writevell};

macro_rules! plain_expr {
    ($x:expr) => {
        unvell!($x)
    };
}
macro_rules! plain_literal {
    ($x:literal) => {
        unvell!($x)
    };
}
macro_rules! plain_tt {
    ($x:tt) => {
        unvell!($x)
    };
}
// Passing a fragment on to another macro_rules! keeps one group around it.
macro_rules! forward_expr {
    ($x:expr) => {
        plain_expr!($x)
    };
}

macro_rules! format_expr {
    ($fmt:expr, $($arg:tt)*) => {
        formatvell!($fmt, $($arg)*)
    };
}
macro_rules! format_literal {
    ($fmt:literal $(, $arg:expr)*) => {
        formatvell!($fmt $(, $arg)*)
    };
}
macro_rules! format_tt {
    ($fmt:tt $($rest:tt)*) => {
        formatvell!($fmt $($rest)*)
    };
}

macro_rules! write_expr {
    ($out:expr, $fmt:expr) => {
        writevell!($out, $fmt)
    };
}
macro_rules! write_literal {
    ($out:expr, $fmt:literal, $($arg:expr),*) => {
        writevell!($out, $fmt, $($arg),*)
    };
}
macro_rules! write_tt {
    ($out:tt, $fmt:tt) => {
        writevell!($out, $fmt)
    };
}

macro_rules! concat_expr {
    ($($x:expr),*) => {
        concatvell!($($x),*)
    };
}
macro_rules! concat_literal {
    ($($x:literal),*) => {
        concatvell!($($x),*)
    };
}
macro_rules! concat_tt {
    ($($x:tt),*) => {
        concatvell!($($x),*)
    };
}

#[track_caller]
fn text(got: &str, want: &str) {
    assert_eq!(got, want);
}

#[test]

#[rustfmt::skip]
fn into_unvell() {
    text(
        plain_expr!("
            expr
              fragment
            "),
        "expr\n  fragment\n",
    );
    text(
        plain_literal!(r#"
            "literal"
            "#),
        "\"literal\"\n",
    );
    text(
        plain_tt!("
            tt
            "),
        "tt\n",
    );
    text(
        forward_expr!("
            forwarded
            "),
        "forwarded\n",
    );
    assert_eq!(
        plain_expr!(b"
            bytes
            "),
        b"bytes\n"
    );
}

#[test]

#[rustfmt::skip]
fn into_formatting_macros() {
    text(
        &format_expr!("
            {} {}
            ", 1, 2),
        "1 2\n",
    );
    text(
        &format_literal!("
            {}
              {}
            ", "a", "b"),
        "a\n  b\n",
    );
    let name = "caller";
    // A bare token keeps its own span, so the capture sees the caller.
    text(
        &format_tt!("
            {name}
            "),
        "caller\n",
    );

    let mut out = String::new();
    write_expr!(out, "
        expr
        ")
    .unwrap();
    write_literal!(&mut out, "
        literal {}
        ", 1)
    .unwrap();
    write_tt!(out, "
        tt
        ")
    .unwrap();
    text(&out, "expr\nliteral 1\ntt\n");

    let mut bytes: Vec<u8> = Vec::new();
    write_expr!(bytes, "
        into io
        ")
    .unwrap();
    assert_eq!(bytes, b"into io\n");
}

#[test]

#[rustfmt::skip]
fn into_concatvell() {
    // Each fragment is one token, so it is unindented like a bare literal;
    // the first drops its leading line break, the second keeps it.
    text(
        concat_expr!("
            a
            ", "
            b
            "),
        "a\n\nb\n",
    );
    text(
        concat_literal!("
            a
            ", 1, "
            b"),
        "a\n1\nb",
    );
    text(
        concat_tt!("
            a
            ", true),
        "a\ntrue",
    );
}

macro_rules! format_expr {
    ($fmt:expr, $($arg:tt)*) => {
        formatvell!($fmt, $($arg)*)
    };
}
macro_rules! format_literal {
    ($fmt:literal $(, $arg:expr)*) => {
        formatvell!($fmt $(, $arg)*)
    };
}

/// Out of a fragment's invisible group, the literal still resolves names
/// where the caller wrote it, as `format!` given the same fragment does.
/// The captures go on as `name = name` arguments spanned at the literal,
/// so this holds on every release: left implicit, rustc before 1.70 or so
/// refused them, judging by the source text at the fragment's span.
#[test]
fn captures_out_of_fragments() {
    let name = "caller";
    assert_eq!(
        format_literal!(
            "
            {name} via literal
            "
        ),
        "caller via literal\n",
    );
    assert_eq!(
        format_expr!(
            "
            {name} via expr, {}
            ",
            2
        ),
        "caller via expr, 2\n",
    );
}
