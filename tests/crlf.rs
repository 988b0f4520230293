//! This file has CR LF line endings, and .gitattributes keeps them. rustc
//! turns every CR LF of the source into LF before a macro sees a literal,
//! so the values are those of an LF file.

use unvell::{concatvell, formatvell, unvell};

#[test]
#[rustfmt::skip]
fn the_file_really_has_crlf_line_endings() {
    let source: &[u8] = include_bytes!("crlf.rs");
    assert!(source.windows(2).any(|w| w == b"\r\n"), "checked out without CR LF");
}

#[track_caller]
fn text(got: &str, want: &str) {
    assert_eq!(got, want);
}

#[test]
#[rustfmt::skip]
fn literals_in_a_crlf_file() {
    text(
        unvell!("
            first
              second
            "),
        "first\n  second\n",
    );
    // A line of two blanks: had its CR survived it would not be blank, and
    // the minimum would be 2.
    text(
        unvell!("
            a
  
            b"),
        "a\n\nb",
    );
    text(
        unvell!(r#"
            "raw"
            "#),
        "\"raw\"\n",
    );
    assert_eq!(
        unvell!(b"
            bytes
            "),
        b"bytes\n"
    );
    // Escapes are still content: an escaped CR LF stays CR LF.
    text(unvell!("a\r\n    b"), "a\r\n    b");
    text(
        &formatvell!("
            {}
            ", 1),
        "1\n",
    );
    text(
        concatvell!("
            a
            ", "
            b
            "),
        "a\n\nb\n",
    );
}
