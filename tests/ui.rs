//! Compiles every tests/ui/<mistake>.rs against the built proc-macro and
//! compares rustc's stderr with the <mistake>.stderr recorded for the rustc
//! that runs.
//!
//! rustc's wording and layout change between releases, so each compiler
//! the tests run on has its own expectations: those in tests/ui itself,
//! for the rustc named in tests/ui/RUSTC_VERSION, and for any other one a
//! folder named after its release (`tests/ui/1.63.0/`, read from `rustc
//! --version`) with a RUSTC_VERSION and a .stderr per mistake of its own.
//! A rustc with neither skips with a note.
//!
//! `UNVELL_BLESS=1 cargo test --test ui` rewrites the running rustc's
//! .stderr files and RUSTC_VERSION instead of comparing (and, run without
//! a filter, removes those left without a source). To record a compiler's
//! own expectations, create its folder first; blessing without one records
//! into tests/ui.
//!
//! Arguments that do not start with `-` select the files whose name holds
//! one of them, as a test filter would.

mod support;

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{exit, Command};

fn main() {
    let ui_dir = Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests")
        .join("ui");
    let bless = env::var_os("UNVELL_BLESS").map_or(false, |v| v == "1");
    let rustc = support::rustc();
    let filters: Vec<String> = env::args()
        .skip(1)
        .filter(|a| !a.starts_with('-'))
        .collect();

    let version = rustc_version(&rustc);
    let expected_dir = expectations(&ui_dir, &version);
    let version_file = expected_dir.join("RUSTC_VERSION");
    let recorded = fs::read_to_string(&version_file).unwrap_or_default();
    if !bless && recorded.trim() != version {
        let how = if expected_dir == ui_dir {
            format!(
                "to record its own, create tests/ui/{} and run with UNVELL_BLESS=1",
                release(&version)
            )
        } else {
            "UNVELL_BLESS=1 records them again".to_string()
        };
        println!(
            "ui: skipped: {} holds the output of `{}`, this is `{}`; {}",
            shown(&expected_dir, &ui_dir),
            recorded.trim(),
            version,
            how
        );
        return;
    }

    let deps = support::deps_dir();
    let unvell = support::find_proc_macro();
    println!(
        "ui: {} against {}, expecting {}",
        version,
        unvell.display(),
        shown(&expected_dir, &ui_dir)
    );
    let out_dir = env::temp_dir().join(format!("unvell-ui-{}", std::process::id()));
    fs::create_dir_all(&out_dir).expect("a scratch directory for rustc's output");

    let all_sources = names_ending(&ui_dir, ".rs");
    let sources: Vec<&String> = all_sources
        .iter()
        .filter(|name| filters.is_empty() || filters.iter().any(|f| name.contains(f.as_str())))
        .collect();

    let crashes_file = expected_dir.join("KNOWN-CRASHES");
    let crashes = known_crashes(&crashes_file);
    let mut known_crashes = 0;
    let mut failed = Vec::new();
    for source in &sources {
        let stderr_file = expected_dir.join(source.replace(".rs", ".stderr"));
        let (compiled, stderr) = compile(&rustc, &ui_dir, source, &unvell, &deps, &out_dir);
        let stderr = normalise(&stderr, &ui_dir, &deps);
        if compiled {
            println!(
                "ui: {} ... FAILED: it compiled, but it is a mistake that must not",
                source
            );
            failed.push(source.to_string());
            continue;
        }
        // A crash is never an expectation: it is reported, or, for a
        // rustc on which it is a known fault, checked to still happen, so
        // that the entry goes once the fault is fixed.
        let crashed = stderr.contains("error: internal compiler error");
        let known = crashes.iter().find(|(name, _)| name == source.as_str());
        match (crashed, known) {
            (true, Some((_, why))) => {
                if bless {
                    let _ = fs::remove_file(&stderr_file);
                }
                println!("ui: {} ... crashes rustc, a known fault: {}", source, why);
                known_crashes += 1;
                continue;
            }
            (true, None) => {
                println!("ui: {} ... FAILED: rustc crashed:\n{}", source, stderr);
                failed.push(source.to_string());
                continue;
            }
            (false, Some(_)) => {
                println!(
                    "ui: {} ... FAILED: no longer crashes rustc; take it out of {} and bless",
                    source,
                    crashes_file.display()
                );
                failed.push(source.to_string());
                continue;
            }
            (false, None) => {}
        }
        if bless {
            fs::write(&stderr_file, &stderr).expect("the .stderr file is writable");
            println!("ui: {} ... blessed", source);
            continue;
        }
        let expected = match fs::read_to_string(&stderr_file) {
            Ok(expected) => expected,
            Err(_) => {
                println!(
                    "ui: {} ... FAILED: nothing recorded in {}",
                    source,
                    stderr_file.display()
                );
                failed.push(source.to_string());
                continue;
            }
        };
        if expected == stderr {
            println!("ui: {} ... ok", source);
            continue;
        }
        println!(
            "ui: {} ... FAILED: stderr differs from {}",
            source,
            stderr_file.display()
        );
        print_difference(&expected, &stderr);
        failed.push(source.to_string());
    }
    let _ = fs::remove_dir_all(&out_dir);

    // An expectation whose source is gone would hide that a test was
    // dropped; a filtered run looks at part of the files only.
    if filters.is_empty() {
        for stale in names_ending(&expected_dir, ".stderr") {
            let source = stale.replace(".stderr", ".rs");
            if all_sources.contains(&source) && !crashes.iter().any(|(name, _)| *name == source) {
                continue;
            }
            let path = expected_dir.join(&stale);
            if bless {
                fs::remove_file(&path).expect("a stale .stderr file is removable");
                println!("ui: {} ... removed, nothing compares with it", stale);
            } else {
                println!(
                    "ui: {} ... FAILED: nothing compares with it (no tests/ui/{}, or a known crash)",
                    path.display(),
                    source
                );
                failed.push(stale);
            }
        }
    }
    if bless {
        fs::write(&version_file, format!("{}\n", version)).expect("RUSTC_VERSION is writable");
    }

    println!(
        "ui: {} files, {} failed, {} known to crash this rustc",
        sources.len(),
        failed.len(),
        known_crashes
    );
    if !failed.is_empty() {
        println!("ui: rerun with UNVELL_BLESS=1 to record rustc's output; then read the diff");
        exit(1);
    }
}

/// The release in `rustc --version`'s words: `1.63.0`, `1.95.0`,
/// `1.97.0-nightly`.
fn release(version: &str) -> &str {
    version.split_whitespace().nth(1).unwrap_or("")
}

/// Where the expectations of the rustc that prints `version` live: the
/// folder named after its release when there is one, else tests/ui.
fn expectations(ui_dir: &Path, version: &str) -> PathBuf {
    let own = ui_dir.join(release(version));
    if !release(version).is_empty() && own.is_dir() {
        own
    } else {
        ui_dir.to_path_buf()
    }
}

/// `dir` as the notes name it, relative to the crate.
fn shown(dir: &Path, ui_dir: &Path) -> String {
    match dir.strip_prefix(ui_dir) {
        Ok(inner) if inner.as_os_str().is_empty() => "tests/ui".to_string(),
        Ok(inner) => format!("tests/ui/{}", inner.display()),
        Err(_) => dir.display().to_string(),
    }
}

/// The mistakes known to crash a rustc, from its folder's KNOWN-CRASHES:
/// one line each, the file's name and, after blanks, why. Blank lines and
/// lines starting with `#` are comments.
fn known_crashes(path: &Path) -> Vec<(String, String)> {
    let text = fs::read_to_string(path).unwrap_or_default();
    text.lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#'))
        .map(|line| {
            let (name, why) = line.split_once(char::is_whitespace).unwrap_or((line, ""));
            (name.to_string(), why.trim().to_string())
        })
        .collect()
}

/// The names of the files in `dir` that end in `suffix`, sorted.
fn names_ending(dir: &Path, suffix: &str) -> Vec<String> {
    let mut names: Vec<String> = fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("{} is not readable: {}", dir.display(), e))
        .map(|entry| {
            let entry =
                entry.unwrap_or_else(|e| panic!("{} is not readable: {}", dir.display(), e));
            entry.file_name().to_string_lossy().into_owned()
        })
        .filter(|name| name.ends_with(suffix))
        .collect();
    names.sort();
    names
}

fn rustc_version(rustc: &OsString) -> String {
    let output = Command::new(rustc)
        .arg("--version")
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?} --version: {}", rustc, e));
    String::from_utf8_lossy(&output.stdout).trim().to_string()
}

/// Runs rustc on `source`, in `ui_dir` and by its relative name so that
/// locations read `file.rs:LINE:COL`. Returns whether it compiled, and
/// its stderr.
fn compile(
    rustc: &OsString,
    ui_dir: &Path,
    source: &str,
    unvell: &Path,
    deps: &Path,
    out_dir: &Path,
) -> (bool, String) {
    let mut extern_arg = OsString::from("unvell=");
    extern_arg.push(unvell);
    let mut dependency_arg = OsString::from("dependency=");
    dependency_arg.push(deps);
    let output = Command::new(rustc)
        .current_dir(ui_dir)
        .args([
            "--edition",
            "2021",
            "--crate-type",
            "lib",
            "--emit=metadata",
            "--color",
            "never",
        ])
        .arg("--extern")
        .arg(extern_arg)
        .arg("-L")
        .arg(dependency_arg)
        .arg("--out-dir")
        .arg(out_dir)
        .arg(source)
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", rustc, e));
    (
        output.status.success(),
        String::from_utf8_lossy(&output.stderr).into_owned(),
    )
}

/// Replaces what differs between machines. Paths inside the test
/// directory show relative already; these would only appear in notes.
fn normalise(stderr: &str, ui_dir: &Path, deps: &Path) -> String {
    let mut text = stderr.replace(&format!("{}/", ui_dir.display()), "");
    text = text.replace(&deps.display().to_string(), "$DEPS");
    text
}

fn print_difference(expected: &str, actual: &str) {
    let expected: Vec<&str> = expected.lines().collect();
    let actual: Vec<&str> = actual.lines().collect();
    let first = expected
        .iter()
        .zip(&actual)
        .take_while(|(e, a)| e == a)
        .count();
    println!("  first difference at line {}:", first + 1);
    for line in expected.iter().skip(first).take(8) {
        println!("  - {}", line);
    }
    for line in actual.iter().skip(first).take(8) {
        println!("  + {}", line);
    }
}
