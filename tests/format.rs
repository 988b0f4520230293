//! Values of `formatvell!` and `writevell!`, compiled by rustc: the format
//! string is unindented, everything after it reaches format! or write! as
//! written.

use std::collections::HashMap;
use std::marker::PhantomData;

use unvell::{formatvell, writevell};

#[track_caller]
fn text(got: String, want: &str) {
    assert_eq!(got, want);
}

#[test]

#[rustfmt::skip]
fn format_arguments() {
    let name = "world";
    let width = 5;
    let precision = 2;
    let value = 1.23456;
    text(
        formatvell!("
            hello {name}
              {} and {}
            ", 1, 2),
        "hello world\n  1 and 2\n",
    );
    text(
        formatvell!("
            {0}{1}{0}
            {key:?}
            ", "a", "b", key = "k"),
        "aba\n\"k\"\n",
    );
    // Width and precision captured from the surrounding scope too.
    text(
        formatvell!("
            [{name:>width$}]
              [{value:.precision$}]
            "),
        "[world]\n  [1.23]\n",
    );
    text(
        formatvell!("
            {{literal braces}}
            ",),
        "{literal braces}\n",
    );
    text(
        formatvell!(r#"
            {{"key": "{name}"}}
            "#),
        "{\"key\": \"world\"}\n",
    );
    // The escape is no line break, so the blanks after it are content.
    text(formatvell!("\n    {}\n    ", 7), "\n    7\n    ");
    text(formatvell!("no indentation {}", 1), "no indentation 1");
    // Arguments with commas inside generic arguments are format!'s to
    // split, and it does.
    text(
        formatvell!("
            {} {}
            ", HashMap::<u8, u8>::new().len(), Vec::<(u8, u8)>::new().len()),
        "0 0\n",
    );
}

mod fmt_write {
    use super::*;
    use std::fmt::Write;

    /// Generic parameters only there to put commas into the destination.
    struct Via<A, B>(PhantomData<(A, B)>);

    trait Reach<C, D> {
        fn reach(out: &mut String) -> &mut String;
    }

    impl<A, B, C, D> Reach<C, D> for Via<A, B> {
        fn reach(out: &mut String) -> &mut String {
            out
        }
    }

    impl<A, B> Via<A, B> {
        fn to(out: &mut String) -> &mut String {
            out
        }
    }

    trait Pick {
        fn pick<A, B>(&mut self) -> &mut Self {
            self
        }
    }

    impl Pick for String {}

    fn through<A, B>(out: &mut String, _: PhantomData<(A, B)>) -> &mut String {
        out
    }

    #[track_caller]
    fn written(result: std::fmt::Result, out: &mut String, want: &str) {
        assert!(result.is_ok());
        assert_eq!(out, want);
        out.clear();
    }

    #[test]

    #[rustfmt::skip]
    fn into_a_string() {
        let mut out = String::new();
        let name = "capture";
        written(
            writevell!(out, "
                a = {}
                  {name}
                ", 1),
            &mut out,
            "a = 1\n  capture\n",
        );
        written(writevell!(&mut out, "plain"), &mut out, "plain");
        written(
            writevell!(out, "
                trailing comma {}
                ", 2,),
            &mut out,
            "trailing comma 2\n",
        );
    }

    #[test]

    #[rustfmt::skip]
    fn destinations_with_commas_in_generic_arguments() {
        let mut out = String::new();
        written(
            writevell!(Via::<String, Vec<u8>>::to(&mut out), "
                path
                "),
            &mut out,
            "path\n",
        );
        written(
            writevell!(Via::<HashMap::<String, u8>, u8>::to(&mut out), "
                nested list
                "),
            &mut out,
            "nested list\n",
        );
        // `>>` closes two lists at once.
        written(
            writevell!(Via::<u8, Vec::<Vec::<u8>>>::to(&mut out), "
                double close
                "),
            &mut out,
            "double close\n",
        );
        written(
            writevell!(out.pick::<Vec::<u8>, HashMap::<String, u8>>(), "
                method turbofish
                "),
            &mut out,
            "method turbofish\n",
        );
        // Inside a list, a `<` without `::` opens a nested list too, so the
        // `>` of `Vec<u8>` closes only that one.
        written(
            writevell!(out.pick::<Vec<u8>, HashMap<String, Vec<u8>>>(), "
                nested without turbofish
                "),
            &mut out,
            "nested without turbofish\n",
        );
        written(
            writevell!(out.pick::<<String as ToOwned>::Owned, u8>(), "
                qualified path
                "),
            &mut out,
            "qualified path\n",
        );
        // The `>` of an arrow closes nothing.
        written(
            writevell!(out.pick::<fn() -> u8, u16>().pick::<u8, fn(u8, u8) -> u8>(), "
                arrows
                "),
            &mut out,
            "arrows\n",
        );
        // Commas in the call's parentheses are inside a group.
        written(
            writevell!(through::<u8, u16>(&mut out, PhantomData), "
                call
                "),
            &mut out,
            "call\n",
        );
        // A `<` where the expression begins opens a qualified path, after
        // prefix operators too.
        written(
            writevell!(<Via<String, u8>>::to(&mut out), "
                qualified at the start
                "),
            &mut out,
            "qualified at the start\n",
        );
        written(
            writevell!(&mut *<Via<u8, Vec<u8>> as Reach<u8, u8>>::reach(&mut out), "
                qualified after prefix operators
                "),
            &mut out,
            "qualified after prefix operators\n",
        );
        // A comparison's `<` opens no list: the first comma ends it.
        let (a, b) = (1, 2);
        let mut other = String::new();
        let result = writevell!(if a < b { &mut out } else { &mut other }, "
            branch {}
            ", a < b);
        written(result, &mut out, "branch true\n");
    }

    #[test]

    #[rustfmt::skip]
    fn destination_in_a_map() {
        let mut map: HashMap<&str, String> = HashMap::new();
        writevell!(map.entry("k").or_default(), "
            first
            ")
        .unwrap();
        writevell!(map.get_mut("k").unwrap(), "
            second {}
            ", 2)
        .unwrap();
        assert_eq!(map["k"], "first\nsecond 2\n");
    }
}

mod io_write {
    use std::io::Write;

    use unvell::writevell;

    #[test]

    #[rustfmt::skip]
    fn into_a_vec_of_bytes() {
        let mut out: Vec<u8> = Vec::new();
        let name = "bytes";
        writevell!(out, "
            {name}
              {}
            ", 1)
        .unwrap();
        writevell!(&mut out, "end").unwrap();
        assert_eq!(out, b"bytes\n  1\nend");
    }

    #[test]

    #[rustfmt::skip]
    fn through_the_question_mark() -> std::io::Result<()> {
        let mut out = std::io::Cursor::new(Vec::<u8>::new());
        writevell!(out, "
            a
              b
            ")?;
        assert_eq!(out.into_inner(), b"a\n  b\n");
        Ok(())
    }
}

/// A placeholder naming a keyword captures the raw identifier of that
/// name, or `self` and `Self` as they are, as with `format!`; before and
/// after text beyond ASCII, whose bytes the rewritten literal moves.
#[test]
#[rustfmt::skip]
fn keywords_captured() {
    struct Unit;
    impl std::fmt::Display for Unit {
        fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
            f.write_str("unit")
        }
    }
    impl Unit {
        fn show(&self) -> String {
            formatvell!("
                é
                  {self} {Self}
                ")
        }
    }
    let r#type = 5;
    let r#fn = "f";
    let r#await = 'a';
    let r#dyn = 1.5;
    text(formatvell!("{type} {fn}"), "5 f");
    text(formatvell!("[{:type$}]", 1), "[    1]");
    text(formatvell!("[{fn:>type$}]"), "[    f]");
    text(
        formatvell!("
            é
              {type} {fn} {await} {dyn}
            "),
        "é\n  5 f a 1.5\n",
    );
    text(
        formatvell!("
            本語 {0:type$}|{type}
            ", 7),
        "本語     7|5\n",
    );
    text(Unit.show(), "é\n  unit unit\n");
    use std::fmt::Write;
    let mut out = String::new();
    writevell!(out, "
        Größe {type}
        ").unwrap();
    text(out, "Größe 5\n");
}
