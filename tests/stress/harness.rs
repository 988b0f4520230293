//! Runs the real compiler on generated programs for tests/stress.rs: finds
//! a built unvell for a toolchain, compiles with it, and tells a clean
//! diagnostic from a compiler that crashed.

use std::ffi::OsString;
use std::fs;
use std::io::Write;
use std::os::unix::process::ExitStatusExt;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::time::{Duration, Instant};

/// What rustc or a proc macro prints when it breaks rather than reports.
const CRASH_MARKS: &[&str] = &[
    "panicked",
    "internal compiler error",
    "internal fault",
    "overflowed its stack",
    "Segmentation fault",
    "SIGSEGV",
    "SIGABRT",
];

/// A compiler and an unvell built by it: a proc-macro dylib only loads
/// into the compiler that built it.
pub struct Toolchain {
    pub name: &'static str,
    rustc: OsString,
    /// Leading arguments, such as `+nightly` for the rustup proxy.
    prefix: Vec<String>,
    unvell: PathBuf,
}

/// Scratch space under cargo's temporary directory, one per test process
/// and case, emptied first. Nothing generated is ever committed.
pub fn scratch(case: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR"))
        .join("stress")
        .join(format!("{}-{}", case, std::process::id()));
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).expect("create the scratch directory");
    dir
}

/// The unvell that cargo built for this test run, with the compiler that
/// built it.
pub fn current() -> Toolchain {
    let unvell = crate::support::find_proc_macro();
    Toolchain {
        name: "current",
        rustc: crate::support::rustc(),
        prefix: Vec::new(),
        unvell,
    }
}

/// Nightly through rustup, with unvell built by nightly's cargo, or `None`
/// (after saying why) when there is no nightly to use.
pub fn nightly() -> Option<Toolchain> {
    for tool in ["rustc", "cargo"] {
        // A compiler run without rustup's proxy ignores `+nightly` and
        // reports its own version: only a nightly version counts.
        let works = Command::new(tool)
            .args(["+nightly", "--version"])
            .env_remove("RUSTUP_TOOLCHAIN")
            .stderr(Stdio::null())
            .output()
            .map(|out| {
                out.status.success() && String::from_utf8_lossy(&out.stdout).contains("-nightly")
            })
            .unwrap_or(false);
        if !works {
            println!(
                "note: `{} +nightly` is no nightly toolchain here; skipping the nightly builds",
                tool
            );
            return None;
        }
    }
    let unvell = build_with_nightly_cargo();
    Some(Toolchain {
        name: "nightly",
        rustc: "rustc".into(),
        prefix: vec!["+nightly".into()],
        unvell,
    })
}

/// Builds the crate with nightly's cargo from a copy of its sources, so the
/// nightly cargo neither waits on nor rewrites anything of the working tree
/// (its lock file included). Files are copied only when they changed, so a
/// second run rebuilds nothing.
fn build_with_nightly_cargo() -> PathBuf {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let base = Path::new(env!("CARGO_TARGET_TMPDIR"))
        .join("stress")
        .join("nightly");
    let copy = base.join("crate");
    for item in ["build.rs", "build", "README.md", "src", "core"] {
        mirror(&root.join(item), &copy.join(item));
    }
    // The unvell-host crate is host/ in the repository, which the manifest
    // names by path; a package has none and takes it as cargo gives it.
    if root.join("host").is_dir() {
        mirror(&root.join("host"), &copy.join("host"));
    }
    let manifest = fs::read_to_string(root.join("Cargo.toml")).expect("read Cargo.toml");
    write_if_changed(
        &copy.join("Cargo.toml"),
        library_manifest(&manifest).as_bytes(),
    );
    let output = Command::new("cargo")
        .args([
            "+nightly",
            "build",
            "--offline",
            "--lib",
            "--message-format=json",
        ])
        .arg("--manifest-path")
        .arg(copy.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(base.join("target"))
        .env_remove("RUSTUP_TOOLCHAIN")
        .env_remove("RUSTC")
        .env_remove("RUSTC_WRAPPER")
        .env_remove("RUSTC_WORKSPACE_WRAPPER")
        .env_remove("CARGO_TARGET_DIR")
        .env_remove("CARGO_BUILD_TARGET")
        .stderr(Stdio::inherit())
        .output()
        .expect("run cargo +nightly");
    assert!(
        output.status.success(),
        "cargo +nightly build failed: {}",
        output.status
    );
    let stdout = String::from_utf8_lossy(&output.stdout);
    stdout
        .lines()
        .filter(|line| {
            line.contains(r#""reason":"compiler-artifact""#) && line.contains(r#""proc-macro""#)
        })
        .find_map(first_filename)
        .unwrap_or_else(|| panic!("cargo +nightly named no proc-macro artifact:\n{}", stdout))
}

/// The first entry of `"filenames":[...]` in one line of cargo's JSON.
fn first_filename(line: &str) -> Option<PathBuf> {
    let rest = &line[line.find(r#""filenames":[""#)? + r#""filenames":[""#.len()..];
    let end = rest.find('"')?;
    Some(PathBuf::from(rest[..end].replace("\\\\", "\\")))
}

/// The manifest without its test, bench and example targets and their
/// dependencies, whose files the copy does not hold.
fn library_manifest(manifest: &str) -> String {
    let mut kept = String::new();
    let mut keep = true;
    for line in manifest.lines() {
        let header = line.trim();
        if header.starts_with('[') {
            keep = !header.starts_with("[[") && header != "[dev-dependencies]";
        }
        if keep {
            kept.push_str(line);
            kept.push('\n');
        }
    }
    kept
}

fn write_if_changed(path: &Path, bytes: &[u8]) {
    if fs::read(path).ok().as_deref() != Some(bytes) {
        fs::create_dir_all(path.parent().unwrap()).expect("create a directory of the copy");
        fs::write(path, bytes).expect("write a file of the copy");
    }
}

fn mirror(from: &Path, to: &Path) {
    if from.is_dir() {
        for entry in fs::read_dir(from).expect("read a source directory") {
            let entry = entry.expect("read a source directory entry");
            mirror(&entry.path(), &to.join(entry.file_name()));
        }
        // A file renamed or removed since the last run must not stay in the
        // copy: the build script compiles every `.cpp` it finds there.
        if let Ok(entries) = fs::read_dir(to) {
            for entry in entries.flatten() {
                if !from.join(entry.file_name()).exists() {
                    let path = entry.path();
                    let _ = fs::remove_dir_all(&path).or_else(|_| fs::remove_file(&path));
                }
            }
        }
        return;
    }
    write_if_changed(to, &fs::read(from).expect("read a source file"));
}

/// One finished compiler run.
pub struct Compiled {
    pub output: Output,
    pub elapsed: Duration,
}

impl Compiled {
    pub fn stderr(&self) -> String {
        String::from_utf8_lossy(&self.output.stderr).into_owned()
    }

    /// The compiler ended on its own, with success or with an ordinary
    /// error, and printed nothing that marks a crash.
    pub fn assert_no_crash(&self, what: &str) {
        let status = self.output.status;
        let stderr = self.stderr();
        assert!(
            status.signal().is_none(),
            "{}: rustc was killed by signal {:?}\n{}",
            what,
            status.signal(),
            stderr
        );
        assert!(
            matches!(status.code(), Some(0) | Some(1)),
            "{}: rustc ended with {}\n{}",
            what,
            status,
            stderr
        );
        for mark in CRASH_MARKS {
            assert!(
                !stderr.contains(mark),
                "{}: rustc printed {:?}\n{}",
                what,
                mark,
                stderr
            );
        }
    }

    pub fn assert_success(&self, what: &str) {
        self.assert_no_crash(what);
        assert!(
            self.output.status.success(),
            "{}: compile failed\n{}",
            what,
            self.stderr()
        );
    }

    /// Failed cleanly, with `message` among its errors.
    pub fn assert_error(&self, what: &str, message: &str) {
        self.assert_no_crash(what);
        let stderr = self.stderr();
        assert!(
            !self.output.status.success(),
            "{}: compiled, but should report {:?}",
            what,
            message
        );
        assert!(
            stderr.contains(&format!("error: {}", message)),
            "{}: no error {:?} in\n{}",
            what,
            message,
            stderr
        );
    }
}

impl Toolchain {
    pub fn command(&self) -> Command {
        let mut command = Command::new(&self.rustc);
        command.args(&self.prefix);
        if !self.prefix.is_empty() {
            command.env_remove("RUSTUP_TOOLCHAIN");
        }
        command
    }

    /// Compiles `source` into the executable `exe` with unvell and any
    /// `externs` (name, path) in scope, after the `extra` arguments.
    pub fn compile(
        &self,
        source: &Path,
        exe: &Path,
        externs: &[(&str, &Path)],
        extra: &[&str],
    ) -> Compiled {
        let mut command = self.command();
        command
            .args(["--edition", "2021", "--crate-type", "bin"])
            .args(extra);
        command
            .arg("--extern")
            .arg(extern_arg("unvell", &self.unvell));
        for (name, path) in externs {
            command.arg("--extern").arg(extern_arg(name, path));
        }
        command.arg(source).arg("-o").arg(exe);
        let start = Instant::now();
        let output = command.output().expect("run rustc");
        Compiled {
            output,
            elapsed: start.elapsed(),
        }
    }

    /// Compiles tests/stress/nest.rs into `dir` and returns the dylib.
    pub fn build_nest(&self, dir: &Path) -> PathBuf {
        let source = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/stress/nest.rs");
        let output = self
            .command()
            .args([
                "--crate-type",
                "proc-macro",
                "--edition",
                "2021",
                "--crate-name",
                "nest",
            ])
            .arg(&source)
            .arg("--out-dir")
            .arg(dir)
            .output()
            .expect("run rustc on nest.rs");
        let compiled = Compiled {
            output,
            elapsed: Duration::ZERO,
        };
        compiled.assert_success("tests/stress/nest.rs");
        dir.join(format!(
            "{}nest{}",
            std::env::consts::DLL_PREFIX,
            std::env::consts::DLL_SUFFIX
        ))
    }
}

fn extern_arg(name: &str, path: &Path) -> OsString {
    let mut arg = OsString::from(format!("{}=", name));
    arg.push(path);
    arg
}

/// Runs a built program, which must succeed, and returns what it printed.
pub fn run(exe: &Path) -> Output {
    let output = Command::new(exe)
        .output()
        .expect("run the compiled program");
    assert!(
        output.status.success(),
        "{} failed: {}\n{}",
        exe.display(),
        output.status,
        String::from_utf8_lossy(&output.stderr)
    );
    output
}

pub fn write_source(path: &Path, text: &str) {
    let mut file = fs::File::create(path).expect("create a generated source");
    file.write_all(text.as_bytes())
        .expect("write a generated source");
}

/// Compares two long texts (or byte strings) and, when they differ, shows
/// the first line that does rather than megabytes of both.
pub fn assert_same_text(what: &str, got: impl AsRef<[u8]>, want: impl AsRef<[u8]>) {
    let (got, want) = (got.as_ref(), want.as_ref());
    if got == want {
        return;
    }
    let mut got_lines = got.split(|&b| b == b'\n');
    let mut want_lines = want.split(|&b| b == b'\n');
    let mut line = 0;
    loop {
        let (g, w) = (got_lines.next(), want_lines.next());
        if g != w {
            let show = |l: Option<&[u8]>| l.map(|l| format!("{:?}", String::from_utf8_lossy(l)));
            panic!(
                "{}: differs at line {} (lengths {} and {} bytes)\n got: {:?}\nwant: {:?}",
                what,
                line,
                got.len(),
                want.len(),
                show(g),
                show(w)
            );
        }
        line += 1;
    }
}
