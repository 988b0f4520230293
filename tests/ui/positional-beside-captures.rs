// Placeholders by position beside names captured from the scope, too few
// arguments for them: each release's own words, which on 1.63 (where a
// captured name is a named argument) name the missing positions rather than
// count them. Every formatting macro checks alike.
use unvell::{callvell, formatvell, printvell, writevell};

pub fn no_arguments() -> String {
    let x = 1;
    formatvell!("
        {x} {}
        ")
}

pub fn one_argument_two_positions() {
    let x = 1;
    printvell!("
        {} {x} {}
        ", 1);
}

pub fn into_writer(out: &mut dyn std::fmt::Write) -> std::fmt::Result {
    let w = 4;
    writevell!(out, "
        {:w$} {}
        ")
}

pub fn called() {
    let x = 1;
    callvell!(println, "
        {:.*} {x}
        ", 1);
}

fn main() {}
