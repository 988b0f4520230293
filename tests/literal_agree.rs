//! The core's rules for what a literal's content may hold (escapes, a
//! bare CR, non-ASCII in byte strings, line continuations rustc warns
//! about) against the rustc that runs the tests: the validity table of the
//! unit tests and a few hundred generated contents, each compiled by rustc
//! (tests/literal_agree/agree.cpp, built here with `$CXX`).

mod support;

use std::fs;
use std::path::Path;

#[test]
fn the_content_rules_agree_with_rustc() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = support::scratch("literal-agree");
    let exe = dir.join("agree");
    let status = support::cxx_command(root)
        .arg(root.join("tests/literal_agree/agree.cpp"))
        .arg(root.join("core/literal.cpp"))
        .arg(root.join("core/unicode.cpp"))
        .arg("-o")
        .arg(&exe)
        .status()
        .expect("run the C++ compiler");
    assert!(
        status.success(),
        "building tests/literal_agree/agree.cpp failed"
    );
    let out = std::process::Command::new(&exe)
        .env("RUSTC", support::rustc())
        .env("RUSTC_ICE", "0")
        .output()
        .expect("run the agreement");
    let _ = fs::remove_dir_all(&dir);
    let report = String::from_utf8_lossy(&out.stdout);
    print!("{}", report);
    assert!(
        out.status.success(),
        "the core and rustc disagree on literal contents:\n{}{}",
        report,
        String::from_utf8_lossy(&out.stderr)
    );
}
