// Captures through `callvell!`. A wrapper that takes one literal gets one,
// implicit captures and all: a capture on the literal's first line on
// every release, one the unindentation moved on 1.85 and later (1.63 takes
// its span from offsets in the string, which the rewrite made wrong, and
// crashes where one falls inside a character, so it gets the capture by
// name, and the wrapper refuses the extra argument). A misspelt capture is
// reported at the literal, never at other text.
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
