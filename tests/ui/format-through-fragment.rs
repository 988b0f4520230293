// A format string handed through a `macro_rules!` fragment: a mistake in
// it is shown where the caller wrote it, as `format!` shows it, and one in
// the macro's own arguments where the macro wrote them.
use unvell::formatvell;

macro_rules! show {
    ($e:expr) => {
        formatvell!($e)
    };
}

macro_rules! show_two {
    ($e:expr) => {
        formatvell!($e, 1, 2)
    };
}

pub fn unclosed() -> String {
    show!("
        a {
        ")
}

pub fn one_placeholder_two_arguments() -> String {
    show_two!("
        a {}
        ")
}

fn main() {}
