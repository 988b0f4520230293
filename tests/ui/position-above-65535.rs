// A position above 65535 after text beyond ASCII: refused as `format!`
// refuses it, whether the release refuses the integer itself or takes it
// and finds no such argument.
use unvell::formatvell;

pub fn no_such_argument() -> String {
    formatvell!("
        本語{99999}
        ")
}

pub fn several(x: u8) -> String {
    formatvell!("
        é
          {0} {70000} {99999}
        ", x)
}
