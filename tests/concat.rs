//! Values of `concatvell!`, compiled by rustc: every argument that is a
//! single string literal is unindented on its own, the rest reaches
//! concat! as written.

use unvell::concatvell;

#[track_caller]
fn text(got: &str, want: &str) {
    assert_eq!(got, want);
}

#[test]

#[rustfmt::skip]
fn string_arguments() {
    text(concatvell!(), "");
    text(
        concatvell!("
            only
              one
            "),
        "only\n  one\n",
    );
    text(
        concatvell!("
            trailing comma
            ",),
        "trailing comma\n",
    );
    // Each literal by its own indentation; only the first drops its
    // leading line break, the others continue the text before them.
    text(
        concatvell!("
            four
            ", "
                eight
                  ten
                "),
        "four\n\neight\n  ten\n",
    );
    text(
        concatvell!("head ", "
            tail
            "),
        "head \ntail\n",
    );
    text(
        concatvell!(r#"
            "raw"
            "#, r"
            \n
            "),
        "\"raw\"\n\n\\n\n",
    );
    // `\n` is not a line break, so nothing is dropped.
    text(concatvell!("\n    a", "\n    b"), "\n    a\n    b");
}

#[test]

#[rustfmt::skip]
fn other_arguments_pass_unchanged() {
    text(
        concatvell!("
            n:
            ", 1, 2.5, true, false, 'c', "
            end"),
        "n:\n12.5truefalsec\nend",
    );
    // The first position counts, not the first literal: the literal after
    // a macro call keeps its leading line break.
    text(
        concatvell!(stringify!(a b), "
            x
            "),
        "a b\nx\n",
    );
    text(
        concatvell!(concat!("inner", 1), "
            x"),
        "inner1\nx",
    );
    // A literal inside another macro's arguments is that macro's business:
    // it arrives with its indentation.
    text(
        concatvell!("
            a
            ", concat!("
            b")),
        "a\n\n            b",
    );
    text(
        concatvell!(concatvell!("
            nested
            "), "
            outer
            "),
        "nested\n\nouter\n",
    );
}

// concat! works in constant context, and so does its unindented form.
#[rustfmt::skip]
const HELP: &str = concatvell!("
    usage: tool [options]
    ", "  -h  help\n");

#[test]

#[rustfmt::skip]
fn in_a_constant() {
    text(HELP, "usage: tool [options]\n  -h  help\n");
}
