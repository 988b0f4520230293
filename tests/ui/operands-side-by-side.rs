// Two operands side by side parse as no argument: rustc says so itself,
// at the second one, and nothing is counted against the format string.
use unvell::{formatvell, printvell, writevell};

fn g() -> u8 {
    1
}

pub fn call_then_name(x: u8) -> String {
    formatvell!("
        ü {} {}
        ", g() x)
}

pub fn group_then_name(a: u8, b: u8) -> String {
    formatvell!("
        {} {}
        ", (a) b)
}

pub fn index_then_name(a: [u8; 1], b: u8) {
    printvell!("
        {} {}
        ", a[0] b);
}

pub fn path_then_name(b: u8) -> String {
    formatvell!("
        {} {}
        ", Some::<u8> b)
}

pub fn name_then_literal(a: u8) -> String {
    formatvell!("
        {} {}
        ", a 1)
}

pub fn destination_then_name(mut out: String, x: u8) {
    writevell!(out.as_mut_str() x, "
        {}
        ", 1).unwrap();
}
