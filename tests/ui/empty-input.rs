// No literal at all: the diagnostic covers the whole invocation, since
// there is no token to point at.
use unvell::{eprintvell, formatvell, printvell, unvell, writevell};

pub fn missing_literal() {
    let _ = unvell!();
    let _ = formatvell!();
    printvell!();
    eprintvell!();
}

pub fn missing_destination() {
    // Without even a destination the writer never reaches its format
    // string: it says what a call takes, as `write!` does.
    let _ = writevell!();
}
