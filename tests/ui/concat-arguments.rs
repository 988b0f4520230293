// concatvell! judges no argument: what concat! refuses, it refuses itself.
use unvell::concatvell;

pub const BYTE_STRING: &str = concatvell!("a", b"
    bytes stay as written
    ");

pub const EMPTY_ARGUMENT: &str = concatvell!("a", , "b");

pub const LEADING_COMMA: &str = concatvell!(, "b");

pub const PARENTHESISED: &str = concatvell!(("
    a
    "));

pub const IDENTIFIER: &str = concatvell!("a", b);
