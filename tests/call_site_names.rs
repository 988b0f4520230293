//! The expansions name `format!`, `print!`, `eprint!`, `write!` and
//! `concat!` bare, resolved where the macro is called, as the docs say: a
//! macro of that name in scope there is the one that runs, and it gets the
//! unindented literal. (A `no_std` crate's `use alloc::format;` is the
//! doctest on `formatvell!`'s page.)

#[test]
fn each_expansion_calls_the_macro_of_its_name_in_scope_at_the_call() {
    macro_rules! format {
        ($fmt:literal) => {
            ("local format!", $fmt)
        };
    }
    macro_rules! print {
        ($fmt:literal, $n:expr) => {
            ("local print!", $fmt, $n)
        };
    }
    macro_rules! eprint {
        ($fmt:literal) => {
            ("local eprint!", $fmt)
        };
    }
    macro_rules! write {
        ($dest:expr, $fmt:literal) => {
            ("local write!", $dest, $fmt)
        };
    }
    #[rustfmt::skip]
    let got = (
        unvell::formatvell!("
            a
              b
            "),
        unvell::printvell!("
            n = {}
            ", 1),
        unvell::eprintvell!("
            warning
            "),
        unvell::writevell!(7, "
            to seven
            "),
    );
    assert_eq!(
        got,
        (
            ("local format!", "a\n  b\n"),
            ("local print!", "n = {}\n", 1),
            ("local eprint!", "warning\n"),
            ("local write!", 7, "to seven\n"),
        )
    );
}

#[test]
fn concatvell_calls_the_concat_in_scope_at_the_call() {
    macro_rules! concat {
        ($($part:expr),*) => {
            ["local concat!", $($part),*]
        };
    }
    #[rustfmt::skip]
    let got = unvell::concatvell!("
        first
        ", "
        second
        ");
    assert_eq!(got, ["local concat!", "first\n", "\nsecond\n"]);
}
