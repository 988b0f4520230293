//! Compiles the C++ core and links its objects into the proc-macro. Uses
//! nothing but the host's C++ compiler; which one, and how it is called, is
//! decided in build/planner.rs.
//!
//! This runs, and is first compiled, before anything else of the crate in
//! every user's cold build (CONTRIBUTING.md, "Cost at opt-level 0"), so it
//! is kept small: few kinds of list (`Vec<String>`, the sizes, the running
//! compilers), no sorting or formatting from std, and the core compiled in
//! a few units, all at once, each waited for in turn.

use std::env;
use std::fs;
use std::path::Path;
use std::process::{Child, Command, Stdio};

#[path = "build/planner.rs"]
mod planner;

use planner::{cat, join, spaced, words};

/// The core is every C++ file in `core/`, compiled in the units
/// build/planner.rs makes of them: the folder is the one list of its
/// files. The model host in `model/` is for tests only and never part of
/// the crate.
const CORE: &str = "core";

/// The heading in README.md from which on it speaks to contributors.
const DEVELOPMENT: &str = "\n## Development\n";

fn fail(parts: &[&str]) -> ! {
    eprintln!("error: unvell: {}", cat(parts));
    std::process::exit(1);
}

/// A release fact of core/releases.hpp, which names each once.
fn release(name: &str) -> u32 {
    match planner::release(name) {
        Some(minor) => minor,
        None => fail(&["core/releases.hpp names no release ", name]),
    }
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

/// The `.cpp` files in `core` by name, sorted, so that the same files make
/// the same units every time, and in `sizes` the bytes of each.
fn sources(core: &str, sizes: &mut Vec<u64>) -> Vec<String> {
    let entries = match fs::read_dir(core) {
        Ok(entries) => entries,
        Err(e) => fail(&["cannot read ", core, ": ", &e.to_string()]),
    };
    let mut names: Vec<String> = Vec::new();
    for entry in entries {
        let entry = match entry {
            Ok(entry) => entry,
            Err(_) => continue,
        };
        let name = match entry.file_name().into_string() {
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
        let size = match entry.metadata() {
            Ok(metadata) => metadata.len(),
            Err(e) => fail(&["cannot read ", core, "/", &name, ": ", &e.to_string()]),
        };
        let mut at = names.len();
        while at > 0 && names[at - 1] > name {
            at -= 1;
        }
        names.insert(at, name);
        sizes.insert(at, size);
    }
    names
}

/// Writes each unit of `plan`, starts all their compiles at once (the
/// plan has no more units than cargo's jobs), and fails once all have
/// ended if one of them failed, naming the first.
fn compile_all(compiler: &[String], plan: &planner::Plan) {
    for unit in 0..plan.units.len() {
        if let Err(e) = fs::write(&plan.units[unit], &plan.unit_text[unit]) {
            fail(&["cannot write ", &plan.units[unit], ": ", &e.to_string()]);
        }
    }
    let mut running: Vec<Child> = Vec::new();
    for unit in 0..plan.units.len() {
        match command(compiler, &plan.compile(unit)).spawn() {
            Ok(child) => running.push(child),
            Err(e) => {
                // Those already started end first; their output is theirs.
                for child in &mut running {
                    let _ = child.wait();
                }
                fail(&[&plan.missing, ": ", &e.to_string()]);
            }
        }
    }
    let count = running.len();
    let mut failed = count;
    for (unit, child) in running.iter_mut().enumerate() {
        let ok = match child.wait() {
            Ok(status) => status.success(),
            Err(_) => false,
        };
        if !ok && failed == count {
            failed = unit;
        }
    }
    if failed < plan.units.len() {
        fail(&[
            "the C++ compiler `",
            &spaced(compiler),
            " ",
            &spaced(&plan.compile(failed)),
            "` failed on ",
            &plan.units[failed],
            ", which holds ",
            &plan.unit_files[failed],
            " of the core (its messages are above)",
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
    let mut sizes = Vec::new();
    let names = sources(&core, &mut sizes);

    let paths = planner::Paths {
        core: &core,
        sources: &names,
        sizes: &sizes,
        out_dir: &out_dir,
    };
    let plan = planner::plan(&host, &user_var, &paths);
    if let Some(flag) = &plan.refused {
        fail(&[
            "the C++ flag ",
            flag,
            " (from CXX or CXXFLAGS) builds code that cannot run inside rustc, and no flag \
             after it switches it off: build without it",
        ]);
    }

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
    // where it can (kFirstReleaseWithSpanPosition on).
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
                minor = planner::rustc_minor(line).unwrap_or(0);
                subspans = planner::takes_features(line) && has_literal_subspan(&out_dir);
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
    let check_cfg = minor >= release("kFirstReleaseWithCheckCfg");
    if check_cfg {
        println!("cargo:rustc-check-cfg=cfg(unvell_span_position)");
    }
    if minor >= release("kFirstReleaseWithSpanPosition") {
        println!("cargo:rustc-cfg=unvell_span_position");
    }
    if check_cfg {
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
