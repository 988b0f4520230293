//! Compiles every tests/ui/<mistake>.rs against the built proc-macro and
//! compares rustc's stderr with <mistake>.stderr beside it.
//!
//! `UNVELL_BLESS=1 cargo test --test ui` rewrites the .stderr files and
//! tests/ui/RUSTC_VERSION instead of comparing. rustc's wording and layout
//! change between releases, so the comparison only runs with the rustc the
//! files were recorded with; any other one skips with a note.
//!
//! Arguments that do not start with `-` select the files whose name holds
//! one of them, as a test filter would.

mod support;

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::Path;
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
    let version_file = ui_dir.join("RUSTC_VERSION");
    let recorded = fs::read_to_string(&version_file).unwrap_or_default();
    if !bless && recorded.trim() != version {
        println!(
            "ui: skipped: the .stderr files were recorded with `{}`, this is `{}`",
            recorded.trim(),
            version
        );
        return;
    }

    let deps = support::deps_dir();
    let unvell = support::find_proc_macro();
    println!("ui: {} against {}", version, unvell.display());
    let out_dir = env::temp_dir().join(format!("unvell-ui-{}", std::process::id()));
    fs::create_dir_all(&out_dir).expect("a scratch directory for rustc's output");

    let mut sources: Vec<String> = fs::read_dir(&ui_dir)
        .expect("tests/ui is readable")
        .map(|entry| {
            entry
                .expect("tests/ui is readable")
                .file_name()
                .to_string_lossy()
                .into_owned()
        })
        .filter(|name| name.ends_with(".rs"))
        .filter(|name| filters.is_empty() || filters.iter().any(|f| name.contains(f.as_str())))
        .collect();
    sources.sort();

    let mut failed = Vec::new();
    for source in &sources {
        let stderr_file = ui_dir.join(source.replace(".rs", ".stderr"));
        let (compiled, stderr) = compile(&rustc, &ui_dir, source, &unvell, &deps, &out_dir);
        let stderr = normalise(&stderr, &ui_dir, &deps);
        if compiled {
            println!(
                "ui: {} ... FAILED: it compiled, but it is a mistake that must not",
                source
            );
            failed.push(source.clone());
            continue;
        }
        if bless {
            fs::write(&stderr_file, &stderr).expect("the .stderr file is writable");
            println!("ui: {} ... blessed", source);
            continue;
        }
        let expected = fs::read_to_string(&stderr_file).unwrap_or_default();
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
        failed.push(source.clone());
    }
    let _ = fs::remove_dir_all(&out_dir);
    if bless {
        fs::write(&version_file, format!("{}\n", version)).expect("RUSTC_VERSION is writable");
    }

    println!("ui: {} files, {} failed", sources.len(), failed.len());
    if !failed.is_empty() {
        println!("ui: rerun with UNVELL_BLESS=1 to record rustc's output; then read the diff");
        exit(1);
    }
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
