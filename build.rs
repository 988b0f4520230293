//! Compiles the C++ core and links its objects into the proc-macro. Uses
//! nothing but the host's C++ compiler; which one, and how it is called, is
//! decided in build/toolchain.rs.
//!
//! This runs, and is first compiled at opt-level 0, before anything else of
//! the crate in every user's cold build, so it is kept small: plain loops,
//! no sorting or iterator chains from std (each would be instantiated in
//! that compile), and the core's files compiled all at once.

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::path::Path;
use std::process::{Child, Command, Stdio};

#[path = "build/toolchain.rs"]
mod toolchain;

/// The core is every C++ file in `core/`, each compiled by its own compiler
/// process, all at once: the folder is the one list of its files. The
/// model host in `model/` is for tests only and never part of the crate.
const CORE: &str = "core";

/// The heading in README.md from which on it speaks to contributors.
const DEVELOPMENT: &str = "\n## Development\n";

fn fail(message: &str) -> ! {
    eprintln!("error: unvell: {}", message);
    std::process::exit(1);
}

/// A variable cargo sets, as text.
fn cargo_var(name: &str) -> String {
    match env::var(name) {
        Ok(value) => value,
        Err(env::VarError::NotUnicode(value)) => {
            fail(&format!("{} is not UTF-8: {:?}", name, value))
        }
        Err(env::VarError::NotPresent) => fail(&format!("cargo sets {}, but it is unset", name)),
    }
}

fn command(argv: &[String], args: &[String]) -> Command {
    let mut command = Command::new(&argv[0]);
    command.args(&argv[1..]).args(args);
    command
}

/// A command as the messages show it.
fn spaced(argv: &[String], args: &[String]) -> String {
    let mut text = String::new();
    for word in argv {
        if !text.is_empty() {
            text.push(' ');
        }
        text.push_str(word);
    }
    for word in args {
        text.push(' ');
        text.push_str(word);
    }
    text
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

/// The `.cpp` files in `core` by name, sorted, so that the objects reach
/// the linker in the same order every time.
fn sources(core: &str) -> Vec<String> {
    let entries = match fs::read_dir(core) {
        Ok(entries) => entries,
        Err(e) => fail(&format!("cannot read {}: {}", core, e)),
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
                if Path::new(&name).extension() == Some(OsStr::new("cpp")) {
                    fail(&format!(
                        "the file name {:?} in {} is not UTF-8",
                        name, core
                    ));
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
fn compile_all(compiler: &[String], plan: &toolchain::Plan, names: &[String]) {
    let mut running: Vec<Child> = Vec::new();
    let mut units: Vec<usize> = Vec::new();
    let mut failed: Option<usize> = None;
    let mut cannot_start = None;
    for unit in 0..names.len() {
        if running.len() >= plan.jobs {
            // Every slot taken: the next starts when the oldest ends.
            let done = units.remove(0);
            if !finished(running.remove(0)) {
                failed = Some(done);
                break;
            }
        }
        match command(compiler, &plan.compiles[unit]).spawn() {
            Ok(child) => {
                running.push(child);
                units.push(unit);
            }
            Err(e) => {
                failed = Some(unit);
                cannot_start = Some(e);
                break;
            }
        }
    }
    while let (Some(child), Some(done)) = (running.pop(), units.pop()) {
        if !finished(child) && failed.is_none() {
            failed = Some(done);
        }
    }
    if let Some(unit) = failed {
        if let Some(e) = cannot_start {
            fail(&format!("{}: {}", plan.missing, e));
        }
        fail(&format!(
            "the C++ compiler `{}` failed on {} (its messages are above)",
            spaced(compiler, &plan.compiles[unit]),
            names[unit]
        ));
    }
}

/// Waits for a compiler; whether it succeeded.
fn finished(mut child: Child) -> bool {
    match child.wait() {
        Ok(status) => status.success(),
        Err(e) => fail(&format!("cannot wait for the C++ compiler: {}", e)),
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

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    let host = cargo_var("HOST");
    let core = toolchain::join(&root, CORE);
    let names = sources(&core);

    let var = |name: &str| env::var(name).ok();
    let paths = toolchain::Paths {
        core: &core,
        sources: &names,
        out_dir: &out_dir,
    };
    let plan = toolchain::plan(&host, &var, &paths);

    // A compiler the environment names is used as given; its failure to
    // start is reported when it runs. Of the defaults, the first that runs.
    let mut compiler = &plan.compilers[0];
    if plan.compiler_var.is_none() {
        let mut found = None;
        for candidate in &plan.compilers {
            if runs(candidate, &plan.probe) {
                found = Some(candidate);
                break;
            }
        }
        match found {
            Some(candidate) => compiler = candidate,
            None => fail(&plan.missing),
        }
    }
    // The compiler that will load the crate, asked while the core
    // compiles: the core follows its rules where they changed between
    // releases, and the adapter asks `Span` for a line and column only
    // where it can (1.88 on).
    let rustc = command(&[cargo_var("RUSTC")], &["--version".to_string()])
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .spawn();
    compile_all(compiler, &plan, &names);

    // The crate's front page is the README's part for users: what follows
    // its Development heading is for those who work on the crate.
    let readme = toolchain::join(&root, "README.md");
    let text = std::fs::read_to_string(&readme)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {}", readme, e)));
    let users = &text[..heading_at(text.as_bytes(), DEVELOPMENT.as_bytes())];
    let doc = toolchain::join(&out_dir, "README.crate.md");
    std::fs::write(&doc, users).unwrap_or_else(|e| fail(&format!("cannot write {}: {}", doc, e)));

    let minor = match rustc.and_then(|child| child.wait_with_output()) {
        Ok(out) => toolchain::rustc_minor(&String::from_utf8_lossy(&out.stdout)),
        Err(_) => None,
    };
    // 0: a release we cannot tell, for which the core judges only what
    // every release agrees on.
    let minor = minor.unwrap_or(0);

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
