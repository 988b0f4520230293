//! The least a build script that compiles C++ does: one compiler process on
//! one file, its object handed to the linker. `CXX` names the compiler as
//! for unvell (one word here: the bench runs the system's), else `c++`.

use std::env;
use std::process::Command;

fn main() {
    let out = env::var("OUT_DIR").unwrap();
    let object = format!("{}/f.o", out);
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let status = Command::new(cxx)
        .args(["-std=c++17", "-O2", "-fPIC", "-c", "src/f.cpp", "-o"])
        .arg(&object)
        .status()
        .unwrap();
    assert!(status.success());
    println!("cargo:rustc-link-arg={}", object);
    println!("cargo:rerun-if-changed=src/f.cpp");
}
