// Placeholders naming keywords where no such value is: `self` outside a
// method, `Self` of no unit type, `await` as a variable never declared
// (captured as `r#await` in every edition). After text beyond ASCII, in a
// rewritten literal, rustc reports each as `format!` does.
use unvell::{callvell, formatvell};

pub fn no_self() -> String {
    formatvell!("
        é
          {self}
        ")
}

pub fn no_unit_self() -> String {
    formatvell!("
        é
          {Self}
        ")
}

pub fn no_await() -> String {
    formatvell!("
        é
          {await}
        ")
}

pub fn no_type() -> String {
    callvell!(format, "
        本語 {type}
        ")
}
