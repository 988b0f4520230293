// unvell! takes one literal and at most one comma after it.
use unvell::unvell;

pub fn two_commas() -> &'static str {
    unvell!("a",,)
}

pub fn comma_then_two_identifiers() -> &'static str {
    unvell!("a", b c)
}

pub fn two_literals() -> &'static str {
    unvell!("a" "b")
}

pub fn semicolon() -> &'static str {
    unvell!("a";)
}

pub fn comma_then_group() -> &'static str {
    unvell!("a", ("b"))
}

pub fn identifier_comma_identifier() -> &'static str {
    // Only a comma right behind the literal is a separator.
    unvell!("a" b, c)
}

pub fn stray_tokens_after_a_bad_argument() -> &'static str {
    // The argument is judged first; the stray tokens are never looked at.
    unvell!(a, b, c)
}
