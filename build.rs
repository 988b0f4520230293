//! Compiles the C++ core into a static archive and links it into the
//! proc-macro. Uses nothing but the system's C++ compiler and archiver.

use std::env;
use std::path::PathBuf;
use std::process::{Command, Stdio};

/// The core is every C++ file in `core/`, compiled as one translation unit:
/// one compiler process is cheaper than several, and the folder is the one
/// list of its files. The model host in `model/` is for tests only and never
/// part of the crate.
const CORE: &str = "core";

fn fail(message: &str) -> ! {
    eprintln!("error: unvell: {}", message);
    std::process::exit(1);
}

/// `CXX` if set (a program and perhaps leading arguments, as in
/// `ccache g++`), else the first of the usual names that runs.
fn find_compiler() -> Vec<String> {
    if let Ok(cxx) = env::var("CXX") {
        let words: Vec<String> = cxx.split_whitespace().map(str::to_string).collect();
        if !words.is_empty() {
            return words;
        }
    }
    for candidate in ["c++", "g++", "clang++"] {
        let works = Command::new(candidate)
            .arg("--version")
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .status()
            .map(|s| s.success())
            .unwrap_or(false);
        if works {
            return vec![candidate.to_string()];
        }
    }
    fail("no C++ compiler found: install g++ or clang++ (C++17), or set CXX to one");
}

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));

    let core = root.join(CORE);
    let mut sources: Vec<PathBuf> = std::fs::read_dir(&core)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {}", core.display(), e)))
        .filter_map(|entry| entry.ok().map(|entry| entry.path()))
        .filter(|path| path.extension().map_or(false, |ext| ext == "cpp"))
        .collect();
    sources.sort();
    println!("cargo:rerun-if-changed={}", CORE);
    println!("cargo:rerun-if-changed=build.rs");
    for var in ["CXX", "CXXFLAGS", "AR"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    let compiler = find_compiler();
    let cxx = compiler.join(" ");
    // Optimised whatever cargo's profile says: proc-macros build at
    // opt-level 0 by default, and this code runs inside every user's
    // compiler. No exceptions or RTTI: nothing may unwind into Rust.
    let mut flags: Vec<String> = [
        "-std=c++17",
        "-O2",
        "-fPIC",
        "-fno-exceptions",
        "-fno-rtti",
        "-fvisibility=hidden",
        "-w",
    ]
    .iter()
    .map(|s| s.to_string())
    .collect();
    flags.push(format!("-I{}", core.display()));
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }

    let mut unity = String::new();
    for source in &sources {
        unity.push_str(&format!("#include \"{}\"\n", source.display()));
    }
    let unity_path = out_dir.join("unvell_core.cpp");
    std::fs::write(&unity_path, unity)
        .unwrap_or_else(|e| fail(&format!("cannot write {}: {}", unity_path.display(), e)));
    let object = out_dir.join("unvell_core.o");
    let status = Command::new(&compiler[0])
        .args(&compiler[1..])
        .args(&flags)
        .arg("-c")
        .arg(&unity_path)
        .arg("-o")
        .arg(&object)
        .status()
        .unwrap_or_else(|e| fail(&format!("cannot run the C++ compiler `{}`: {}", cxx, e)));
    if !status.success() {
        fail(&format!("the C++ compiler `{}` failed on the core (its messages are above)", cxx));
    }
    let objects = [object];

    let archive = out_dir.join("libunvell_core.a");
    let _ = std::fs::remove_file(&archive);
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| fail(&format!("cannot run the archiver `{}`: {}", ar, e)));
    if !status.success() {
        fail(&format!("the archiver `{}` failed", ar));
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=unvell_core");
    println!("cargo:rustc-link-lib=dylib=stdc++");
}
