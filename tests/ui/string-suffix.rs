// A suffix survives the rewrite, and rustc refuses suffixed strings in an
// expression, so the error is rustc's own, at the rewritten literal.
use unvell::{concatvell, formatvell, unvell};

pub fn plain() -> &'static str {
    unvell!("
        text
        "suffix)
}

pub fn raw() -> &'static str {
    unvell!(r#"raw"#suffix)
}

pub fn format() -> String {
    formatvell!("text"suffix)
}

pub fn concat() -> &'static str {
    concatvell!("a", "b"suffix)
}
