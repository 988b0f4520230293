// A carriage return alone before a line feed (the bytes `a\r\r\nb` in
// the file): rustc reports the bare CR, and no macro adds an error of its
// own; each hands the literal on as written. Kept byte for byte by
// .gitattributes.
use unvell::{callvell, concatvell, formatvell, unvell};

pub fn plain() -> &'static str {
    unvell!("a
b")
}

pub fn format() -> String {
    formatvell!("
        a
        b {}
        ", 1)
}

pub fn concat() -> &'static str {
    concatvell!("
        a
        ", "b")
}

pub fn call() {
    callvell!(println, r"a
    b");
}

fn main() {}
