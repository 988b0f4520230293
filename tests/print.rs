//! What `printvell!` and `eprintvell!` print. The test re-runs its own
//! executable with `--child`, which prints and exits, and compares the
//! child's stdout and stderr byte for byte: print! and eprint! add no line
//! break, so a wrong one would show.

use std::env;
use std::process::{exit, Command};

use unvell::{eprintvell, printvell};

const CHILD: &str = "--child";

// Format strings that arrive in an invisible group (`expr`, `literal`) or
// bare (`tt`).
macro_rules! print_expr {
    ($fmt:expr, $($arg:tt)*) => {
        printvell!($fmt, $($arg)*)
    };
}
macro_rules! eprint_literal {
    ($fmt:literal) => {
        eprintvell!($fmt)
    };
}
macro_rules! eprint_tt {
    ($fmt:tt) => {
        eprintvell!($fmt)
    };
}

#[rustfmt::skip]
fn print_everything() {
    let name = "capture";
    let width = 6;
    printvell!("
        plain
          indented
        ");
    printvell!("
        positional {} {}
        named {n}
        implicit {name}, padded [{:>width$}]
        ", 1, 2, 3, n = "n");
    printvell!("no line break, ");
    printvell!("then {{braces}}\n");
    print_expr!("
        through an expr fragment {}
        ", 1);
    eprintvell!("
        to stderr
          {name}
        ");
    eprint_literal!("
        literal fragment
        ");
    eprint_tt!("
        tt fragment {name}
        ");
    eprintvell!("
        last line without a break");
}

fn main() {
    if env::args().skip(1).any(|a| a == CHILD) {
        print_everything();
        return;
    }

    let exe = env::current_exe().expect("the test knows its own path");
    let output = Command::new(exe)
        .arg(CHILD)
        .output()
        .expect("the child runs");
    assert!(output.status.success(), "child failed: {:?}", output.status);
    let stdout = String::from_utf8(output.stdout).expect("stdout is UTF-8");
    let stderr = String::from_utf8(output.stderr).expect("stderr is UTF-8");

    let mut failed = false;
    let mut check = |stream: &str, got: &str, want: &str| {
        if got == want {
            println!("print: {} ... ok", stream);
        } else {
            println!(
                "print: {} ... FAILED\n  got:  {:?}\n  want: {:?}",
                stream, got, want
            );
            failed = true;
        }
    };
    check(
        "stdout",
        &stdout,
        "plain\n  indented\n\
         positional 1 2\nnamed n\nimplicit capture, padded [     3]\n\
         no line break, then {braces}\n\
         through an expr fragment 1\n",
    );
    check(
        "stderr",
        &stderr,
        "to stderr\n  capture\nliteral fragment\ntt fragment capture\nlast line without a break",
    );
    if failed {
        exit(1);
    }
}
