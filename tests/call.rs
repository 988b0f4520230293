//! `callvell!` through rustc: every kind of callee gets the unindented
//! format string as a direct literal, so implicit captures work as they do
//! with the callee itself.

use std::panic::catch_unwind;

use unvell::callvell;

/// What a panic said.
fn panic_message(payload: Box<dyn std::any::Any + Send>) -> String {
    match payload.downcast::<String>() {
        Ok(text) => *text,
        Err(payload) => payload
            .downcast::<&str>()
            .map(|s| s.to_string())
            .unwrap_or_default(),
    }
}

/// A stand-in for a logging macro: a `target:` prefix, then the format
/// string and its arguments.
macro_rules! log_warn {
    (target: $target:expr, $($format:tt)+) => {
        format!("[{}] {}", $target, format!($($format)+))
    };
}

/// A project's own wrapper that forwards to `format!`.
macro_rules! wrapped {
    ($($format:tt)+) => {
        format!("wrapped: {}", format!($($format)+))
    };
}

mod nested {
    macro_rules! shout {
        ($($format:tt)+) => {
            format!($($format)+).to_uppercase()
        };
    }
    pub(crate) use shout;
}

#[test]
#[rustfmt::skip]
fn callees_get_the_unindented_format_string() {
    let path = "app.toml";
    let host = "example.org";
    let reason = "too short";

    let message = catch_unwind(|| {
        callvell!(panic, "
            config {path} is invalid:
              {}
            ", reason);
    });
    assert_eq!(panic_message(message.unwrap_err()), "config app.toml is invalid:\n  too short\n");

    let message = catch_unwind(|| {
        callvell!(panic!, "
            with its bang {}
            ", 1);
    });
    assert_eq!(panic_message(message.unwrap_err()), "with its bang 1\n");

    let (got, want) = (1, 2);
    let message = catch_unwind(|| {
        callvell!(assert_eq!(got, want), "
            mismatch for {path}
            ");
    });
    assert!(panic_message(message.unwrap_err()).contains("mismatch for app.toml\n"));

    let message = catch_unwind(|| {
        callvell!(assert!(got == want,), "
            {got} is not {want}
            ");
    });
    assert_eq!(panic_message(message.unwrap_err()), "1 is not 2\n");

    let message = catch_unwind(|| {
        callvell!(unreachable, "
            state {}
            ", 3);
    });
    assert!(panic_message(message.unwrap_err()).ends_with("state 3\n"));

    let text = std::fmt::format(callvell!(format_args, "
        through {}
          format_args
        ", "std::fmt::format"));
    assert_eq!(text, "through std::fmt::format\n  format_args\n");

    assert_eq!(callvell!(wrapped, "
        value {}
        ", 7), "wrapped: value 7\n");

    assert_eq!(callvell!(log_warn!(target: "net"), "
        retrying {host}
        "), "[net] retrying example.org\n");

    assert_eq!(callvell!(nested::shout, "
        loud {host}
        "), "LOUD EXAMPLE.ORG\n");

    assert_eq!(callvell!(::std::format, "
        rooted {}
        ", 1), "rooted 1\n");

    assert_eq!(callvell!(std::format!(), "
        empty group
        "), "empty group\n");
}

/// A callee passed through `macro_rules!` as a path fragment.
#[test]
#[rustfmt::skip]
fn callee_from_a_fragment() {
    macro_rules! call {
        ($callee:path, $text:literal) => {
            callvell!($callee, $text)
        };
    }
    assert_eq!(call!(std::format, "
        from a fragment
        "), "from a fragment\n");
}

/// Keywords captured through a callee as through `format!`: `{type}`
/// captures `r#type`.
#[test]
#[rustfmt::skip]
fn keywords_captured() {
    let r#type = 5;
    assert_eq!(callvell!(format, "{type}|{:type$}|", 1), "5|    1|");
    assert_eq!(std::fmt::format(callvell!(format_args, "
        é
        {type}
        ")), "é\n5\n");
}

/// A wrapper that takes its format string as one literal gets exactly one,
/// captures implicit, on every release where the capture's place in the
/// rewritten string is still where it was written (here: on its first
/// line); a callee that takes any tokens also where it moved.
#[test]
#[rustfmt::skip]
fn callee_taking_one_literal() {
    macro_rules! mylog {
        ($fmt:literal) => {
            format!($fmt)
        };
    }
    let t = 3;
    assert_eq!(callvell!(mylog, "Größe {t:>3}|{t}
        und mehr
        "), "Größe   3|3\nund mehr\n");
    assert_eq!(callvell!(mylog, "
        no captures
        "), "no captures\n");
    assert_eq!(callvell!(mylog, "Größe {t}"), "Größe 3");
    assert_eq!(callvell!(format, "
        Größe {t}
          本語 {t:>w$}
        ", w = 2), "Größe 3\n  本語  3\n");
}
