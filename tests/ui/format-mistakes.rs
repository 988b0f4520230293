// Mistakes in format strings, after ASCII and non-ASCII text, in normal and
// raw literals: each is an ordinary error, never a compiler crash.
use unvell::formatvell;

pub fn unknown_capture() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain {nope}
        ");
    let _ = formatvell!(r"
        plain
        plain {nope}
        ");
    let _ = formatvell!("
        ü
        ü {nope}
        ");
    let _ = formatvell!(r"
        ü
        ü {nope}
        ");
    let _ = formatvell!("
        日本語
        日本語 {nope}
        ");
    let _ = formatvell!(r"
        日本語
        日本語 {nope}
        ");
}

pub fn unclosed_brace() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain {
        ");
    let _ = formatvell!(r"
        plain
        plain {
        ");
    let _ = formatvell!("
        ü
        ü {
        ");
    let _ = formatvell!(r"
        ü
        ü {
        ");
    let _ = formatvell!("
        日本語
        日本語 {
        ");
    let _ = formatvell!(r"
        日本語
        日本語 {
        ");
}

pub fn unknown_trait() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain {:q}
        ", 1);
    let _ = formatvell!(r"
        plain
        plain {:q}
        ", 1);
    let _ = formatvell!("
        ü
        ü {:q}
        ", 1);
    let _ = formatvell!(r"
        ü
        ü {:q}
        ", 1);
    let _ = formatvell!("
        日本語
        日本語 {:q}
        ", 1);
    let _ = formatvell!(r"
        日本語
        日本語 {:q}
        ", 1);
}

pub fn redundant() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain {x}
        ", x);
    let _ = formatvell!(r"
        plain
        plain {x}
        ", x);
    let _ = formatvell!("
        ü
        ü {x}
        ", x);
    let _ = formatvell!(r"
        ü
        ü {x}
        ", x);
    let _ = formatvell!("
        日本語
        日本語 {x}
        ", x);
    let _ = formatvell!(r"
        日本語
        日本語 {x}
        ", x);
}

pub fn redundant_with_options() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain {s:x}
        ", s);
    let _ = formatvell!(r"
        plain
        plain {s:x}
        ", s);
    let _ = formatvell!("
        ü
        ü {s:x}
        ", s);
    let _ = formatvell!(r"
        ü
        ü {s:x}
        ", s);
    let _ = formatvell!("
        日本語
        日本語 {s:x}
        ", s);
    let _ = formatvell!(r"
        日本語
        日本語 {s:x}
        ", s);
}

pub fn printf_style() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain %d %s
        ", 1, 2);
    let _ = formatvell!(r"
        plain
        plain %d %s
        ", 1, 2);
    let _ = formatvell!("
        ü
        ü %d %s
        ", 1, 2);
    let _ = formatvell!(r"
        ü
        ü %d %s
        ", 1, 2);
    let _ = formatvell!("
        日本語
        日本語 %d %s
        ", 1, 2);
    let _ = formatvell!(r"
        日本語
        日本語 %d %s
        ", 1, 2);
}

pub fn shell_style() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain $x $y
        ", 1, 2);
    let _ = formatvell!(r"
        plain
        plain $x $y
        ", 1, 2);
    let _ = formatvell!("
        ü
        ü $x $y
        ", 1, 2);
    let _ = formatvell!(r"
        ü
        ü $x $y
        ", 1, 2);
    let _ = formatvell!("
        日本語
        日本語 $x $y
        ", 1, 2);
    let _ = formatvell!(r"
        日本語
        日本語 $x $y
        ", 1, 2);
}

pub fn spec_order() {
    let s = String::new();
    let x = 1;
    let _ = (&s, x);
    let _ = formatvell!("
        plain
        plain {:?x}
        ", x);
    let _ = formatvell!(r"
        plain
        plain {:?x}
        ", x);
    let _ = formatvell!("
        ü
        ü {:?x}
        ", x);
    let _ = formatvell!(r"
        ü
        ü {:?x}
        ", x);
    let _ = formatvell!("
        日本語
        日本語 {:?x}
        ", x);
    let _ = formatvell!(r"
        日本語
        日本語 {:?x}
        ", x);
}

fn main() {}
