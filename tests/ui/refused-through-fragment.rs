// What a macro refuses, handed to it through a `macro_rules!` fragment, is
// shown where the caller wrote it, as `concat!` and `format!` show it: the
// whole expression a fragment holds, the literal inside one, never the `$s`
// in the wrapper's definition; `callvell!`'s callee too.
macro_rules! plain {
    ($s:expr) => {
        unvell::unvell!($s)
    };
}

macro_rules! format_it {
    ($s:expr) => {
        unvell::formatvell!($s)
    };
}

macro_rules! write_it {
    ($w:expr, $s:literal) => {
        unvell::writevell!($w, $s)
    };
}

macro_rules! call_it {
    ($callee:expr) => {
        unvell::callvell!($callee, "x")
    };
}

pub fn sum() -> &'static str {
    plain!(1 + 2)
}

pub fn bytes() -> String {
    format_it!(b"
        x
        ")
}

pub fn call() -> String {
    format_it!(f(2))
}

pub fn into_writer(out: &mut String) -> std::fmt::Result {
    write_it!(out, b"x")
}

pub fn no_callee() {
    call_it!(1 + 2);
}

fn main() {}
