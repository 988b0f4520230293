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

pub fn too_many_arguments() -> String {
    formatvell!("
        only {}
        ", 1, 2, 3)
}

pub fn arguments_and_no_placeholder() -> String {
    formatvell!("
        none
        ", 1, 2)
}

pub fn unused_between_used() -> String {
    formatvell!("
        {1}
        ", 1, 2, 3)
}
