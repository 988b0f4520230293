// The rewritten literal takes the span of the fragment's invisible group,
// which belongs to the macro_rules! body, so an implicit capture resolves
// there and not at the caller, unlike format! given the same fragment.
use unvell::formatvell;

macro_rules! format_fragment {
    ($fmt:literal) => {
        formatvell!($fmt)
    };
}

pub fn caller_name() -> String {
    let name = "caller";
    format_fragment!("
        {name}
        ")
}
