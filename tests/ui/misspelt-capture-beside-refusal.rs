// A misspelt capture beside a mistake of the arguments: every error
// `format!` gives for the same mistake, the refusal and the name that is
// nowhere, through each formatting macro but `callvell!`.
use unvell::{eprintvell, formatvell, printvell, writevell};

pub fn named_argument_beside(flag: bool) -> String {
    let name = "Ada";
    let _ = name;
    if flag {
        printvell!("{nmae}", name = 1);
        eprintvell!("
            Dear {nmae}
            ", name = 1);
    }
    formatvell!("{nmae}", name = 1)
}

pub fn positional_missing(out: &mut dyn std::fmt::Write) -> std::fmt::Result {
    let name = "Ada";
    let _ = name;
    writevell!(out, "
        {nmae} {}
        ")
}

fn main() {}
