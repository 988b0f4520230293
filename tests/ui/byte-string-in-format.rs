use unvell::{eprintvell, formatvell, printvell, writevell};

pub fn format() -> String {
    formatvell!(b"
        bytes
        ")
}

pub fn print() {
    printvell!(br"raw bytes");
    eprintvell!(br#"raw bytes with "hashes""#);
}

pub fn write(out: &mut String) -> std::fmt::Result {
    writevell!(out, b"bytes {}", 1)
}

macro_rules! format_fragment {
    ($fmt:expr) => {
        formatvell!($fmt)
    };
}

pub fn through_a_fragment() -> String {
    // The literal arrives inside the fragment's invisible group; the error
    // points at it where the caller wrote it, not at `$fmt`.
    format_fragment!(b"bytes")
}
