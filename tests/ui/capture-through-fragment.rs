// A misspelt capture in a format string handed through a `macro_rules!`
// fragment, `$e:expr`, `$l:literal` or tokens one by one: rustc reports it
// in the caller's literal, as it does for `format!`, never in the wrapper's
// definition, where its fix would be an edit of the macro.
macro_rules! by_expr {
    ($fmt:expr) => {
        unvell::formatvell!($fmt)
    };
}

macro_rules! by_literal {
    ($fmt:literal) => {
        unvell::formatvell!($fmt)
    };
}

macro_rules! by_tokens {
    ($($t:tt)*) => {
        unvell::callvell!($($t)*)
    };
}

pub fn misspelt() {
    let name = "Ada";
    let _ = name;
    let _ = by_expr!("
        Dear {nmae}
        ");
    let _ = by_literal!("
        Dear {nmae}
        ");
    by_tokens!(println, "
        Dear {nmae}
        ");
}

fn main() {}
