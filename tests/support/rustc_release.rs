//! For cases that need a newer rustc than the oldest the crate supports:
//! which rustc the tests drive, and a way to build and run a program
//! against the built crate with it, so that such a case is compiled at run
//! time (and skipped on an older compiler) instead of failing the build.
//!
//! A test that already has `mod support;` includes this with
//! `#[path = "support/rustc_release.rs"] mod rustc_release;`.
#![allow(dead_code)]

use std::env;
use std::fs;
use std::io::Write as _;
use std::path::PathBuf;
use std::process::{Command, Output};

/// A rustc release, from `rustc --version`.
#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Version {
    pub major: u32,
    pub minor: u32,
    pub patch: u32,
}

impl Version {
    /// Reads `rustc 1.63.0`, `rustc 1.95.0 (59807616e 2026-04-14)` or
    /// `rustc 1.96.0-nightly (…)`; a pre-release counts as its release.
    pub fn parse(text: &str) -> Option<Version> {
        let number = text.strip_prefix("rustc ")?.split_whitespace().next()?;
        let number = number.split('-').next()?;
        let mut parts = number.split('.').map(str::parse::<u32>);
        let version = Version {
            major: parts.next()?.ok()?,
            minor: parts.next()?.ok()?,
            patch: parts.next()?.ok()?,
        };
        match parts.next() {
            None => Some(version),
            Some(_) => None,
        }
    }
}

impl std::fmt::Display for Version {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        write!(f, "{}.{}.{}", self.major, self.minor, self.patch)
    }
}

/// The version of the rustc the tests drive (`support::rustc()`), which
/// is the one that built them.
pub fn rustc_version() -> Version {
    let rustc = crate::support::rustc();
    let output = Command::new(&rustc)
        .arg("--version")
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?} --version: {}", rustc, e));
    let text = String::from_utf8_lossy(&output.stdout);
    Version::parse(text.trim())
        .unwrap_or_else(|| panic!("{:?} --version printed {:?}", rustc, text))
}

/// Whether the rustc is `major.minor` or later; if not, says that `what`
/// is skipped and why, past the test harness's capture so that it shows.
pub fn rustc_at_least(major: u32, minor: u32, what: &str) -> bool {
    let version = rustc_version();
    if (version.major, version.minor) >= (major, minor) {
        return true;
    }
    let _ = writeln!(
        std::io::stderr(),
        "{}: skipped: needs rustc {}.{} or later, this is {}",
        what,
        major,
        minor,
        version
    );
    false
}

/// Compiles `source` as a binary named `name` against the built crate and
/// runs it. A program that does not compile fails the test with rustc's
/// messages; the run's output is returned whatever its status.
pub fn compile_and_run(name: &str, source: &str) -> Output {
    let dir = scratch_dir(name);
    let file = dir.join(format!("{}.rs", name));
    let exe = dir.join(format!("{}{}", name, env::consts::EXE_SUFFIX));
    fs::write(&file, source).expect("the program is writable");
    let rustc = crate::support::rustc();
    let mut extern_arg = std::ffi::OsString::from("unvell=");
    extern_arg.push(crate::support::find_proc_macro());
    let mut dependency_arg = std::ffi::OsString::from("dependency=");
    dependency_arg.push(crate::support::deps_dir());
    let compiled = Command::new(&rustc)
        .args(["--edition", "2021", "--crate-type", "bin", "--extern"])
        .arg(extern_arg)
        .arg("-L")
        .arg(dependency_arg)
        .arg("-o")
        .arg(&exe)
        .arg(&file)
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", rustc, e));
    assert!(
        compiled.status.success(),
        "{} does not compile:\n{}",
        name,
        String::from_utf8_lossy(&compiled.stderr)
    );
    let output = Command::new(&exe)
        .output()
        .unwrap_or_else(|e| panic!("cannot run {}: {}", exe.display(), e));
    let _ = fs::remove_dir_all(&dir);
    output
}

fn scratch_dir(name: &str) -> PathBuf {
    let dir = env::temp_dir().join(format!("unvell-{}-{}", name, std::process::id()));
    fs::create_dir_all(&dir).expect("a scratch directory");
    dir
}
