//! Values of `unvell!` for every literal form, compiled by rustc.
//!
//! Several literals below hold blanks at the ends of lines and real tab
//! characters; they are the point of those rows, so keep them when
//! editing.

use unvell::unvell;

#[track_caller]
fn text(got: &str, want: &str) {
    assert_eq!(got, want);
}

#[track_caller]
fn bytes(got: &[u8], want: &[u8]) {
    assert_eq!(got, want);
}

#[test]

#[rustfmt::skip]
fn shared_indentation() {
    text(
        unvell!("
            first
              second
            "),
        "first\n  second\n",
    );
    // The closing quote at column 0 leaves no blank line behind.
    text(
        unvell!("
    a
    b
"),
        "a\nb\n",
    );
    // Text right after the opening quote stays as written; its line does
    // not lower the minimum.
    text(
        unvell!("head
            a
              b"),
        "head\na\n  b",
    );
    text(
        unvell!("  head
            a"),
        "  head\na",
    );
    // A blank first line is not empty, so it is kept.
    text(
        unvell!("  
            a"),
        "  \na",
    );
    text(unvell!("   one line   "), "   one line   ");
    text(unvell!(""), "");
    text(
        unvell!("
"),
        "",
    );
    // No line after the first has text: nothing is removed.
    text(
        unvell!("a
      
    "),
        "a\n      \n    ",
    );
}

#[test]

#[rustfmt::skip]
fn blank_and_empty_lines() {
    // Lines of 2, 8 and 12 blanks against an indentation of 8: emptied,
    // emptied, 4 blanks left. None of them lowers the minimum.
    text(
        unvell!("
        a
  
        
            
        b
        "),
        "a\n\n\n    \nb\n",
    );
    text(
        unvell!("
        a

        b

        "),
        "a\n\nb\n\n",
    );
}

#[test]

#[rustfmt::skip]
fn tabs_count_one_each() {
    text(
        unvell!("
		a
			b
		"),
        "a\n\tb\n",
    );
    // Two tabs and two spaces are the same indentation; a tab goes where
    // a space would.
    text(
        unvell!("
		x
  y
   z"),
        "x\ny\n z",
    );
}

#[test]

#[rustfmt::skip]
fn escapes_are_kept_as_written() {
    // `\n` is two characters of source text, not a line break.
    text(unvell!("\n    a\n    b"), "\n    a\n    b");
    text(
        unvell!("
            tab\tnewline\n backslash\\
              quote\" unicode\u{e9}
            "),
        "tab\tnewline\n backslash\\\n  quote\" unicode\u{e9}\n",
    );
    // An escape at the start of a line is not a blank: that line has no
    // indentation, so none is removed anywhere.
    text(
        unvell!("
    a
\t    b
    "),
        "    a\n\t    b\n    ",
    );
    // The line continuation escape still swallows the next line's blanks.
    text(
        unvell!("
            one \
              two
            "),
        "one two\n",
    );
    text(
        unvell!("
            \"quoted\"
            \"
            "),
        "\"quoted\"\n\"\n",
    );
    text(
        unvell!("
            ends in a backslash\\"),
        "ends in a backslash\\",
    );
}

#[test]

#[rustfmt::skip]
fn non_ascii_text() {
    text(
        unvell!("
            héllo
              wörld ✓
            "),
        "héllo\n  wörld ✓\n",
    );
}

#[test]

#[rustfmt::skip]
fn only_spaces_and_tabs_are_blanks() {
    // The third character is a no-break space, which is not a blank.
    text(
        unvell!("
   x
    y"),
        "\u{a0}x\n  y",
    );
    // A form feed starts the line: indentation 0, nothing removed.
    text(
        unvell!("
x
    y"),
        "\x0cx\n    y",
    );
}

#[test]

#[rustfmt::skip]
fn raw_strings() {
    text(
        unvell!(r"
            C:\path\n
              \t
            "),
        "C:\\path\\n\n  \\t\n",
    );
    text(
        unvell!(r#"
            "quoted"
              {"json": 1}
            "#),
        "\"quoted\"\n  {\"json\": 1}\n",
    );
    // A quote and one hash inside a literal closed by two hashes.
    text(
        unvell!(r##"
            "# still inside
            "##),
        "\"# still inside\n",
    );
    text(unvell!(r""), "");
}

#[test]

#[rustfmt::skip]
fn byte_strings() {
    bytes(
        unvell!(b"
            first
              second
            "),
        b"first\n  second\n",
    );
    bytes(
        unvell!(b"
            \xFF\x00 \n
              \"
            "),
        b"\xFF\x00 \n\n  \"\n",
    );
    bytes(
        unvell!(br"
            raw \n
              bytes
            "),
        b"raw \\n\n  bytes\n",
    );
    bytes(
        unvell!(br#"
            "quoted"
            "#),
        b"\"quoted\"\n",
    );
    // Still a byte array of the rewritten length, not a slice.
    let array: &[u8; 3] = unvell!(b"
        abc");
    bytes(array, b"abc");
}

#[test]

#[rustfmt::skip]
fn invocation_forms() {
    // One trailing comma is allowed and dropped.
    text(
        unvell!("
            a
            ",),
        "a\n",
    );
    text(
        unvell!["
            brackets
            "],
        "brackets\n",
    );
    text(
        unvell! {"
            braces
            "},
        "braces\n",
    );
}

// The expansion is the literal alone, so it works wherever a literal does.
#[rustfmt::skip]
const CONSTANT: &str = unvell!("
    in a const
    ");
#[rustfmt::skip]
static STATIC: &[u8] = unvell!(br"
    in a static
    ");

#[test]

#[rustfmt::skip]
fn literal_positions() {
    text(CONSTANT, "in a const\n");
    bytes(STATIC, b"in a static\n");
    let matched = matches!(
        "a\n  b",
        unvell!("
            a
              b")
    );
    assert!(matched, "the pattern is the unindented literal");
}
