// After the format string, format! judges the arguments.
use unvell::formatvell;

pub fn missing_comma(x: u8) -> String {
    formatvell!("
        {}
        " x)
}

pub fn missing_argument() -> String {
    formatvell!("
        first {}
        second {}
        ", 1)
}

pub fn unused_argument() -> String {
    formatvell!("
        none
        ", 1)
}

pub fn unknown_capture() -> String {
    formatvell!("
        {nowhere}
        ")
}
