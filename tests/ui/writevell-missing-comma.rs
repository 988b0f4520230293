// The comma between the destination and the format string left out: no
// expression ends at the next comma, and the call is not what writevell!
// takes.
use unvell::writevell;

pub fn missing_comma(out: &mut String, t: u8) {
    let _ = writevell!(out "
        a {}
        ", t);
}

fn main() {}
