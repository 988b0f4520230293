//! What the tests that drive rustc themselves share: which compiler to run
//! and which build of unvell to hand it.
#![allow(dead_code)]

pub mod json;
/// The build script's planner, whose reader of build/core-flags.txt the
/// tests share.
#[path = "../../build/planner.rs"]
pub mod planner;

use std::collections::BTreeMap;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::time::SystemTime;

/// Every code the Rust host names (`unvell_host::abi`), by name
/// (`OUT_TOKEN`), as tests/abi_codes.rs holds them to core/abi.h. A name
/// given twice is a fault of that module.
pub fn rust_codes() -> BTreeMap<String, u32> {
    let mut codes = BTreeMap::new();
    for &(name, value) in unvell_host::abi::CODES {
        let earlier = codes.insert(name.to_string(), value);
        assert!(earlier.is_none(), "unvell_host::abi names {} twice", name);
    }
    codes
}

/// The crate's macros in declaration order, from the Rust host's codes (which
/// tests/abi_codes.rs holds to core/abi.h): `MACRO_FORMATVELL` is
/// `formatvell`. The one list of them on the Rust side; tests take theirs
/// from it.
pub fn macro_names() -> Vec<String> {
    let mut named: Vec<(u32, String)> = rust_codes()
        .into_iter()
        .filter_map(|(name, value)| {
            let name = name.strip_prefix("MACRO_")?;
            (name != "COUNT").then(|| (value, name.to_ascii_lowercase()))
        })
        .collect();
    named.sort();
    assert!(
        named.iter().enumerate().all(|(i, (v, _))| *v as usize == i),
        "unvell_host::abi numbers the macros 0, 1, 2, …: {:?}",
        named
    );
    named.into_iter().map(|(_, name)| name).collect()
}

/// The core's C++ files by name (`format.cpp`), sorted, as build.rs
/// finds them.
pub fn core_sources() -> Vec<String> {
    let core = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("core");
    let mut files: Vec<String> = fs::read_dir(core)
        .expect("core/ is readable")
        .map(|entry| entry.unwrap().file_name().into_string().unwrap())
        .filter(|name| name.ends_with(".cpp"))
        .collect();
    files.sort();
    files
}

/// A scratch directory of this test run, `unvell-<name>-<pid>`, in cargo's
/// temporary directory for tests (the system's where cargo names none).
pub fn scratch(name: &str) -> PathBuf {
    let base = match option_env!("CARGO_TARGET_TMPDIR") {
        Some(dir) => PathBuf::from(dir),
        None => env::temp_dir(),
    };
    let dir = base.join(format!("unvell-{}-{}", name, std::process::id()));
    fs::create_dir_all(&dir).expect("a scratch directory");
    dir
}

/// A small deterministic generator, so that every run of a test that
/// generates cases compiles the same table.
pub struct Rng(pub u64);

impl Rng {
    pub fn below(&mut self, n: usize) -> usize {
        self.0 = self
            .0
            .wrapping_mul(6364136223846793005)
            .wrapping_add(1442695040888963407);
        ((self.0 >> 33) % n as u64) as usize
    }
    pub fn pick<'a>(&mut self, list: &[&'a str]) -> &'a str {
        list[self.below(list.len())]
    }
}

/// The compiler cargo built the tests with: `RUSTC` if set, else `rustc`
/// (under rustup's proxy, the same toolchain).
pub fn rustc() -> OsString {
    env::var_os("RUSTC").unwrap_or_else(|| "rustc".into())
}

/// The C++ compiler for the tests that build C++ of their own: `CXX` if
/// set, else `c++`.
pub fn cxx() -> OsString {
    env::var_os("CXX").unwrap_or_else(|| "c++".into())
}

/// The flags of the language the crate ships the core in, from
/// build/core-flags.txt, which every build of the core reads.
pub fn core_language() -> Vec<String> {
    let flags = planner::core_flags("language");
    assert!(
        !flags.is_empty(),
        "build/core-flags.txt has a `language` line"
    );
    flags
}

/// A C++ compile of the core, or of a test program built with it, in the
/// language the crate ships the core in, at `-O1`, enough for a test that
/// runs a few thousand cases. The caller adds the sources, `-c` or `-o`.
pub fn cxx_command(root: &std::path::Path) -> std::process::Command {
    let mut command = std::process::Command::new(cxx());
    command.args(core_language()).args(["-O1", "-I"]).arg(root);
    command
}

/// The `deps` directory cargo built this test into, where the crates it
/// links against are.
pub fn deps_dir() -> PathBuf {
    let exe = env::current_exe().expect("the test executable's path");
    exe.parent()
        .expect("the test executable lives in target/<profile>/deps")
        .to_path_buf()
}

/// The proc-macro dylib this test was built with. Cargo puts the test
/// executable and the crate's dylib in the same `deps` directory, and keeps
/// every build of the crate side by side there, one file per hash of its
/// settings: take the newest that is not newer than this executable, since
/// cargo builds the crate before the tests that use it. Only when that
/// directory has none (with `--target`, proc macros, built for the host,
/// land in target/<profile>/deps instead) is the host's directory looked
/// in: it may hold builds by another compiler, when the tests' target
/// directory lies inside another one.
pub fn find_proc_macro() -> PathBuf {
    let exe = env::current_exe().expect("the test executable's path");
    let deps = deps_dir();
    let prefix = format!("{}unvell-", env::consts::DLL_PREFIX);
    let suffix = env::consts::DLL_SUFFIX;
    let built_at = |path: &std::path::Path| {
        fs::metadata(path)
            .and_then(|m| m.modified())
            .unwrap_or(SystemTime::UNIX_EPOCH)
    };
    let builds_in = |dir: &std::path::Path| -> Vec<(SystemTime, PathBuf)> {
        let mut found: Vec<(SystemTime, PathBuf)> = fs::read_dir(dir)
            .into_iter()
            .flatten()
            .filter_map(|entry| {
                let path = entry.ok()?.path();
                let name = path.file_name()?.to_str()?.to_string();
                if name.starts_with(&prefix) && name.ends_with(suffix) {
                    Some((built_at(&path), path))
                } else {
                    None
                }
            })
            .collect();
        found.sort();
        found
    };
    let mut candidates = builds_in(&deps);
    if candidates.is_empty() {
        if let (Some(profile), Some(target)) = (deps.parent(), deps.ancestors().nth(3)) {
            if let Some(name) = profile.file_name() {
                candidates = builds_in(&target.join(name).join("deps"));
            }
        }
    }
    let this_test = built_at(&exe);
    let older = candidates.iter().rev().find(|(time, _)| *time <= this_test);
    match older.or_else(|| candidates.last()) {
        Some((_, path)) => path.clone(),
        None => panic!(
            "no {}*{} beside {}: run this through cargo test",
            prefix,
            suffix,
            exe.display()
        ),
    }
}
