//! Compiles the C++ core and links its objects into the proc-macro. Uses
//! nothing but the host's C++ compiler; which one, and how it is called, is
//! decided in build/toolchain.rs.
//!
//! This runs, and is first compiled at opt-level 0, before anything else of
//! the crate in every user's cold build, so it is kept small: plain loops,
//! one kind of list (`Vec<String>`, besides the running compilers), no
//! sorting, formatting or iterator chains from std (each would be
//! instantiated in that compile), and the core's files compiled as many at
//! once as cargo allows, the longest first.

use std::env;
use std::fs;
use std::path::Path;
use std::process::{Child, Command, Stdio};

#[path = "build/toolchain.rs"]
mod toolchain;

use toolchain::{cat, join, spaced, words};

/// The core is every C++ file in `core/`, each compiled by its own compiler
/// process: the folder is the one list of its files (the level table in
/// build/toolchain.rs names each too, tests/toolchain.rs holds it so). The
/// model host in `model/` is for tests only and never part of the crate.
const CORE: &str = "core";

/// The heading in README.md from which on it speaks to contributors.
const DEVELOPMENT: &str = "\n## Development\n";

fn fail(parts: &[&str]) -> ! {
    eprintln!("error: unvell: {}", cat(parts));
    std::process::exit(1);
}

/// A variable cargo sets, as text.
fn cargo_var(name: &str) -> String {
    match env::var(name) {
        Ok(value) => value,
        Err(env::VarError::NotUnicode(_)) => fail(&[name, " is not UTF-8"]),
        Err(env::VarError::NotPresent) => fail(&["cargo sets ", name, ", but it is unset"]),
    }
}

/// A variable that is the user's to set; one that is not UTF-8 is unset.
fn user_var(name: &str) -> Option<String> {
    env::var(name).ok()
}

fn command(argv: &[String], args: &[String]) -> Command {
    let mut command = Command::new(&argv[0]);
    for arg in &argv[1..] {
        command.arg(arg);
    }
    for arg in args {
        command.arg(arg);
    }
    command
}

/// Whether a default candidate is there: it starts and, given `probe`
/// arguments, succeeds with them.
fn runs(compiler: &[String], probe: &[String]) -> bool {
    let status = command(compiler, probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status();
    match status {
        Ok(status) => probe.is_empty() || status.success(),
        Err(_) => false,
    }
}

/// The `.cpp` files in `core` by name, sorted, so that a file the level
/// table lacks starts compiling, and reaches the linker, in the same order
/// every time.
fn sources(core: &str) -> Vec<String> {
    let entries = match fs::read_dir(core) {
        Ok(entries) => entries,
        Err(e) => fail(&["cannot read ", core, ": ", &e.to_string()]),
    };
    let mut names: Vec<String> = Vec::new();
    for entry in entries {
        let name = match entry {
            Ok(entry) => entry.file_name(),
            Err(_) => continue,
        };
        let name = match name.into_string() {
            Ok(name) => name,
            Err(name) => {
                if Path::new(&name).extension() == Some("cpp".as_ref()) {
                    fail(&[
                        "the file name ",
                        &name.to_string_lossy(),
                        " in ",
                        core,
                        " is not UTF-8",
                    ]);
                }
                continue;
            }
        };
        if !name.ends_with(".cpp") {
            continue;
        }
        let mut at = names.len();
        while at > 0 && names[at - 1] > name {
            at -= 1;
        }
        names.insert(at, name);
    }
    names
}

/// Runs the compiles of `plan`, `plan.jobs` at a time (all of them unless
/// cargo was given fewer jobs), and fails once all that started have
/// ended if one of them failed.
fn compile_all(compiler: &[String], plan: &toolchain::Plan) {
    let count = plan.sources.len();
    // Each running compiler with its unit. The longest start first, so a
    // slot goes to the next unit as soon as any compiler ends, not the
    // oldest: std waits for one child at a time, so they are polled.
    let mut running: Vec<(usize, Child)> = Vec::new();
    let mut started = 0;
    let mut failed = count;
    let mut cannot_start = String::new();
    loop {
        while started < count && running.len() < plan.jobs && failed == count {
            match command(compiler, &plan.compile(started)).spawn() {
                Ok(child) => running.push((started, child)),
                Err(e) => {
                    failed = started;
                    cannot_start = e.to_string();
                }
            }
            started += 1;
        }
        if running.is_empty() {
            break;
        }
        let mut ended = false;
        let mut at = 0;
        while at < running.len() {
            match running[at].1.try_wait() {
                Ok(None) => at += 1,
                Ok(Some(status)) => {
                    let (unit, _) = running.remove(at);
                    if !status.success() && unit < failed {
                        failed = unit;
                    }
                    ended = true;
                }
                Err(e) => fail(&["cannot wait for the C++ compiler: ", &e.to_string()]),
            }
        }
        if !ended {
            std::thread::sleep(std::time::Duration::from_millis(2));
        }
    }
    if !cannot_start.is_empty() {
        fail(&[&plan.missing, ": ", &cannot_start]);
    }
    if failed < count {
        fail(&[
            "the C++ compiler `",
            &spaced(compiler),
            " ",
            &spaced(&plan.compile(failed)),
            "` failed on ",
            &plan.sources[failed],
            " (its messages are above)",
        ]);
    }
}

/// Where `heading` starts in `text`, or the end of `text` without one. A
/// plain loop: std's pattern search would be compiled into this script.
fn heading_at(text: &[u8], heading: &[u8]) -> usize {
    let mut at = 0;
    while at + heading.len() <= text.len() {
        if &text[at..at + heading.len()] == heading {
            return at;
        }
        at += 1;
    }
    text.len()
}

/// Whether this compiler has `Literal::subspan` behind its feature gate: a
/// span inside a literal lets the value of a capture stand at its name.
/// Probed by compiling a use of it, since its form has changed on nightly
/// before; a compiler that cannot build the probe simply goes without.
fn has_literal_subspan(out_dir: &str) -> bool {
    let probe = join(out_dir, "subspan_probe.rs");
    let text = "#![feature(proc_macro_span)]\n\
                extern crate proc_macro;\n\
                pub fn probe(l: &proc_macro::Literal) -> Option<proc_macro::Span> {\n\
                    l.subspan(1..2)\n\
                }\n";
    if fs::write(&probe, text).is_err() {
        return false;
    }
    Command::new(cargo_var("RUSTC"))
        .args([
            "--edition=2018",
            "--crate-type=lib",
            "--emit=metadata",
            "--out-dir",
        ])
        .arg(out_dir)
        .arg(&probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map(|status| status.success())
        .unwrap_or(false)
}

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    let host = cargo_var("HOST");
    let core = join(&root, CORE);
    let names = sources(&core);

    let paths = toolchain::Paths {
        core: &core,
        sources: &names,
        out_dir: &out_dir,
    };
    let plan = toolchain::plan(&host, &user_var, &paths);

    // A compiler the environment names is used as given; its failure to
    // start is reported when it runs. Of the defaults, the first that runs.
    let mut compiler = words(&plan.compilers[0]);
    if plan.compiler_var.is_none() {
        let mut found = false;
        for candidate in &plan.compilers {
            compiler = words(candidate);
            if runs(&compiler, &plan.probe) {
                found = true;
                break;
            }
        }
        if !found {
            fail(&[&plan.missing]);
        }
    }

    // The compiler that will load the crate, asked while the core
    // compiles: the core follows its rules where they changed between
    // releases, and the adapter asks `Span` for a line and column only
    // where it can (1.88 on).
    let rustc = Command::new(cargo_var("RUSTC"))
        .arg("--version")
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .spawn();
    compile_all(&compiler, &plan);
    // 0: a release we cannot tell, for which the core judges only what
    // every release agrees on.
    let mut minor = 0;
    let mut subspans = false;
    if let Ok(child) = rustc {
        if let Ok(out) = child.wait_with_output() {
            if let Ok(line) = std::str::from_utf8(&out.stdout) {
                minor = toolchain::rustc_minor(line).unwrap_or(0);
                subspans = toolchain::takes_features(line) && has_literal_subspan(&out_dir);
            }
        }
    }

    // The crate's front page is the README's part for users: what follows
    // its Development heading is for those who work on the crate.
    let readme = join(&root, "README.md");
    let text = match fs::read_to_string(&readme) {
        Ok(text) => text,
        Err(e) => fail(&["cannot read ", &readme, ": ", &e.to_string()]),
    };
    let users = &text[..heading_at(text.as_bytes(), DEVELOPMENT.as_bytes())];
    let doc = join(&out_dir, "README.crate.md");
    if let Err(e) = fs::write(&doc, users) {
        fail(&["cannot write ", &doc, ": ", &e.to_string()]);
    }

    // Cargo's directives only once all went well: on a failure, the
    // error is all that shows (a failed build script reruns anyway).
    println!("cargo:rustc-env=UNVELL_RUSTC_MINOR={}", minor);
    if minor >= 80 {
        // Older cargo warns about a key it does not know.
        println!("cargo:rustc-check-cfg=cfg(unvell_span_position)");
    }
    if minor >= 88 {
        println!("cargo:rustc-cfg=unvell_span_position");
    }
    if minor >= 80 {
        println!("cargo:rustc-check-cfg=cfg(unvell_literal_subspan)");
    }
    if subspans {
        println!("cargo:rustc-cfg=unvell_literal_subspan");
    }
    println!("cargo:rerun-if-changed={}", CORE);
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=build");
    println!("cargo:rerun-if-changed=README.md");
    for name in &plan.watch {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    for line in &plan.link {
        println!("{}", line);
    }
}
