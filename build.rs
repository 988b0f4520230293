//! Compiles the C++ core and links its objects into the proc-macro. Uses
//! nothing but the host's C++ compiler; which one, and how it is called, is
//! decided in build/planner.rs.
//!
//! This runs, and is first compiled, before anything else of the crate in
//! every user's cold build (CONTRIBUTING.md, "Cost at opt-level 0"), so it
//! decides only what must be decided at build time, and keeps to the few
//! generics of std that build/planner.rs names: no formatting (what it
//! prints goes out as bytes), one type of argument to `Command`, and the
//! running compilers held on the stack rather than in a list.

use std::env;
use std::fs;
use std::io::Write;
use std::process::{Command, Stdio};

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
    let message = cat(&["error: unvell: ", &cat(parts), "\n"]);
    let _ = std::io::stderr().write_all(message.as_bytes());
    std::process::exit(1);
}

/// Why an operation on a file or a process failed, in std's words.
fn why(error: std::io::Error) -> String {
    error.to_string()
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

/// `argv` then `args`, with no input and, unless `shown`, no output.
fn command(argv: &[String], args: &[String], shown: bool) -> Command {
    let mut command = Command::new(argv[0].as_str());
    for arg in &argv[1..] {
        command.arg(arg.as_str());
    }
    for arg in args {
        command.arg(arg.as_str());
    }
    command.stdin(Stdio::null());
    if !shown {
        command.stdout(Stdio::null()).stderr(Stdio::null());
    }
    command
}

/// Whether `argv` starts and, given arguments, succeeds.
fn runs(argv: &[String], args: &[String]) -> bool {
    match command(argv, args, false).status() {
        Ok(status) => args.is_empty() || status.success(),
        Err(_) => false,
    }
}

/// The `.cpp` files in `core` by name, sorted, so that the same files make
/// the same units every time, and in `sizes` the bytes of each.
fn sources(core: &str, sizes: &mut Vec<u64>) -> Vec<String> {
    let entries = match fs::read_dir(core) {
        Ok(entries) => entries,
        Err(e) => fail(&["cannot read ", core, ": ", &why(e)]),
    };
    let mut names: Vec<String> = Vec::new();
    for entry in entries {
        let entry = match entry {
            Ok(entry) => entry,
            Err(_) => continue,
        };
        let name = match entry.file_name().into_string() {
            Ok(name) => name,
            Err(_) => fail(&["a file name in ", core, " is not UTF-8"]),
        };
        if !planner::ends(&name, ".cpp") {
            continue;
        }
        let size = match entry.metadata() {
            Ok(metadata) => metadata.len(),
            Err(e) => fail(&["cannot read ", core, "/", &name, ": ", &why(e)]),
        };
        let mut at = names.len();
        while at > 0 && names[at - 1].as_bytes() > name.as_bytes() {
            at -= 1;
        }
        names.insert(at, name);
        sizes.insert(at, size);
    }
    names
}

/// Starts the compile of `unit` and of every unit after it, all at once
/// (the plan has no more units than cargo's jobs), and waits for them,
/// the later ones first; each running compiler stays on the stack of its
/// call. Returns the first unit from `unit` on that failed, or
/// `plan.units.len()`; a compiler that cannot start leaves in `unstarted`
/// why, and the units after it are not started.
fn compile_from(
    compiler: &[String],
    plan: &planner::Plan,
    unit: usize,
    unstarted: &mut String,
) -> usize {
    if unit == plan.units.len() {
        return unit;
    }
    let path = &plan.units[unit];
    if let Err(e) = fs::write(path.as_str(), plan.unit_text[unit].as_bytes()) {
        *unstarted = cat(&["cannot write ", path, ": ", &why(e)]);
        return unit;
    }
    let mut child = match command(compiler, &plan.compile(unit), true).spawn() {
        Ok(child) => child,
        Err(e) => {
            *unstarted = cat(&[&plan.missing, ": ", &why(e)]);
            return unit;
        }
    };
    let failed_later = compile_from(compiler, plan, unit + 1, unstarted);
    let ok = match child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    if ok {
        failed_later
    } else {
        unit
    }
}

/// Compiles every unit of `plan` at once, and fails once all have ended if
/// one of them failed, naming the first. Those already started when one
/// cannot start end first; their output is theirs.
fn compile_all(compiler: &[String], plan: &planner::Plan) {
    let mut unstarted = String::new();
    let failed = compile_from(compiler, plan, 0, &mut unstarted);
    if !unstarted.is_empty() {
        fail(&[&unstarted]);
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
fn has_literal_subspan(rustc: &[String], out_dir: &str) -> bool {
    let probe = join(out_dir, "subspan_probe.rs");
    let text = "#![feature(proc_macro_span)]\n\
                extern crate proc_macro;\n\
                pub fn probe(l: &proc_macro::Literal) -> Option<proc_macro::Span> {\n\
                    l.subspan(1..2)\n\
                }\n";
    if fs::write(probe.as_str(), text.as_bytes()).is_err() {
        return false;
    }
    let mut args = words("--edition=2018 --crate-type=lib --emit=metadata --out-dir");
    args.push(out_dir.to_string());
    args.push(probe);
    runs(rustc, &args)
}

fn main() {
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    let host = cargo_var("HOST");
    let rustc = cargo_var("RUSTC");
    let rustc = std::slice::from_ref(&rustc);
    let core = join(&root, CORE);
    let mut sizes = Vec::new();
    let names = sources(&core, &mut sizes);
    let costs = planner::core_flags("costs");

    let paths = planner::Paths {
        core: &core,
        sources: &names,
        sizes: &sizes,
        costs: &costs,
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
    // where it can.
    let version = command(rustc, &words("--version"), false)
        .stdout(Stdio::piped())
        .spawn();
    compile_all(&compiler, &plan);
    // 0: a release we cannot tell, for which the core judges only what
    // every release agrees on.
    let mut minor = 0;
    let mut subspans = false;
    if let Ok(child) = version {
        if let Ok(out) = child.wait_with_output() {
            if let Ok(line) = std::str::from_utf8(&out.stdout) {
                minor = planner::rustc_minor(line).unwrap_or(0);
                subspans = planner::takes_features(line) && has_literal_subspan(rustc, &out_dir);
            }
        }
    }

    // The crate's front page is the README's part for users: what follows
    // its Development heading is for those who work on the crate.
    let readme = join(&root, "README.md");
    let text = match fs::read(readme.as_str()) {
        Ok(text) => text,
        Err(e) => fail(&["cannot read ", &readme, ": ", &why(e)]),
    };
    let users = &text[..heading_at(&text, DEVELOPMENT.as_bytes())];
    let doc = join(&out_dir, "README.crate.md");
    if let Err(e) = fs::write(doc.as_str(), users) {
        fail(&["cannot write ", &doc, ": ", &why(e)]);
    }

    // Cargo's directives only once all went well: on a failure, the
    // error is all that shows (a failed build script reruns anyway).
    let mut out = planner::release_directives(minor, subspans);
    out.push_str("cargo:rerun-if-changed=core\n");
    out.push_str("cargo:rerun-if-changed=build.rs\n");
    out.push_str("cargo:rerun-if-changed=build\n");
    out.push_str("cargo:rerun-if-changed=README.md\n");
    for name in &plan.watch {
        out.push_str(&cat(&["cargo:rerun-if-env-changed=", name, "\n"]));
    }
    for line in &plan.link {
        out.push_str(&cat(&[line, "\n"]));
    }
    if let Err(e) = std::io::stdout().write_all(out.as_bytes()) {
        fail(&["cannot write cargo's directives: ", &why(e)]);
    }
}
