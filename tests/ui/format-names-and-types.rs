// What only rustc can judge in a multi-line format string with non-ASCII
// text: a misspelt capture, with a similar name in scope, and a value whose
// type lacks the trait. rustc reports both where the literal begins, and
// its fix for the name is made there, never over the literal.
use unvell::formatvell;

pub fn misspelt_capture() -> String {
    let name = "Ann";
    let _ = name;
    formatvell!("
        Größe: {nmae}
        ")
}

pub fn trait_missing() -> String {
    let name = "Ann";
    formatvell!("
        Länge: {name:x}
        ")
}

pub fn grammar() -> String {
    let name = "Ann";
    formatvell!("
        日本語 {name:q}
        ")
}
