use unvell::{formatvell, printvell, unvell};

pub fn identifier() -> &'static str {
    unvell!(text)
}

pub fn raw_identifiers_that_look_like_prefixes() {
    let _ = unvell!(r#raw);
    let _ = unvell!(br);
}

pub fn parenthesised_string() -> &'static str {
    unvell!(("
        text
        "))
}

pub fn c_string() -> &'static core::ffi::CStr {
    unvell!(c"
        text
        ")
}

pub fn raw_c_string() -> &'static core::ffi::CStr {
    unvell!(cr#"text"#)
}

pub fn char_and_byte_char() {
    let _ = unvell!('c');
    let _ = unvell!(b'c');
}

pub fn number() -> String {
    formatvell!(42)
}

pub fn punctuation() {
    printvell!(+);
}

macro_rules! plain_fragment {
    ($x:expr) => {
        unvell!($x)
    };
}

pub fn expression_fragment() -> &'static str {
    // The fragment's group holds a whole expression, not one literal: the
    // error covers the expression the caller wrote.
    plain_fragment!(concat!("
        text
        "))
}

macro_rules! literal_fragment {
    ($x:literal) => {
        formatvell!($x)
    };
}

pub fn char_through_a_literal_fragment() -> String {
    literal_fragment!('c')
}
