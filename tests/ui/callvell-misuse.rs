use unvell::callvell;

pub fn no_callee() {
    callvell!();
}

pub fn comma_first() {
    callvell!(, "text");
}

pub fn callee_not_a_path() {
    callvell!(1 + 2, "text");
    callvell!(a.b, "text");
}

pub fn missing_comma() {
    callvell!(panic "text");
    callvell!(assert!(true) "text");
}

pub fn nothing_after_the_callee() {
    callvell!(panic);
    callvell!(panic,);
}

pub fn not_a_string() {
    callvell!(panic, 42);
    callvell!(panic, b"bytes");
}

fn main() {}
