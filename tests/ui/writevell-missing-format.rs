// A whole destination and no comma, or a format string and no
// destination: the call lacks a part, in `write!`'s words.
use unvell::writevell;

pub fn no_comma(out: &mut String) {
    let _ = writevell!(out);
}

pub fn no_destination() {
    let _ = writevell!("
        x
        ");
}

pub fn comma_and_nothing_after(out: &mut String) {
    let _ = writevell!(out,);
}

pub fn unclosed_generic_list(out: &mut String) {
    // The comma after `::<` separates generic arguments, so the scan runs
    // to the end looking for the comma that ends the destination.
    let _ = writevell!(out.pick::<u8, "x");
}
