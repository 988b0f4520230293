// Captures through `callvell!`. A wrapper that takes one literal gets one,
// implicit captures and all, wherever rustc cannot crash on a capture's
// offset: 1.63 takes a capture's place from its offset in the literal as
// written, which the unindentation changed, and crashes where that falls
// inside a character; there the capture goes by name, which such a
// wrapper refuses (and `panic!` takes). A misspelt capture is reported in
// the literal: over all of it on 1.85 and later, and on 1.63 where the
// changed offset puts it, not at the name.
use unvell::callvell;

macro_rules! mylog {
    ($fmt:literal) => {
        format!($fmt)
    };
}

pub fn first_line() -> String {
    let t = 3;
    callvell!(mylog, "Größe {t}
        und mehr
        ")
}

pub fn moved() -> String {
    let t = 3;
    callvell!(mylog, "
        Größe {t}
        ")
}

pub fn inside_a_character() -> String {
    let t = 3;
    callvell!(mylog, "
  ää
  {t}")
}

pub fn misspelt(flag: bool) {
    let name = 1;
    let _ = name;
    if flag {
        callvell!(panic, "
            head
              a
              b
              {nmae}
            ");
    }
}
