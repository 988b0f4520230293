//! What build.rs runs to turn the C++ core into a static archive, decided
//! from the host triple and environment variables alone. Nothing here
//! touches the file system or starts a process, so tests/toolchain.rs can
//! check the decision for every host on any machine.
//!
//! A proc macro runs inside the compiler, so the core is always built for
//! the HOST, even when cargo cross-compiles. Cargo runs the build script of
//! a proc macro with `TARGET` and `CARGO_CFG_*` describing the host too, but
//! only the `HOST` triple says so by definition: the decision reads the
//! triple, and `CARGO_CFG_TARGET_FEATURE` (for `crt-static` on MSVC) only
//! when `TARGET` equals `HOST`.
//!
//! Settings follow the conventions of Rust build scripts that compile C++:
//! each of `CXX`, `CXXFLAGS`, `AR` and `CXXSTDLIB` is read from, in order,
//! `<VAR>_<host triple>`, `<VAR>_<host_triple_with_underscores>`,
//! `HOST_<VAR>` and plain `<VAR>`.

/// The commands and cargo directives for one build of the core.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Plan {
    /// Compilers to try in order, each a program and its leading arguments
    /// (`ccache g++`). One entry when the environment names the compiler.
    pub compilers: Vec<Vec<String>>,
    /// The variable that named the compiler, or `None` for the defaults.
    pub compiler_var: Option<String>,
    /// Arguments that make a default candidate show it runs; a candidate
    /// that cannot start, or fails with these, is skipped. Empty: starting
    /// is enough (`cl.exe` alone prints its banner).
    pub probe: Vec<String>,
    /// Everything after the compiler: flags in order, the source, the
    /// object. The user's `CXXFLAGS` come first, so the flags the core
    /// relies on (no exceptions, no RTTI, C++17, optimised) win.
    pub compile: Vec<String>,
    /// The archiver and all its arguments, the object included.
    pub archive: Vec<String>,
    /// The archive the archiver writes, under the name the host's linker
    /// looks for.
    pub library: String,
    /// `cargo:` lines that link the archive and the C++ standard library.
    pub link: Vec<String>,
    /// Every variable read, for `cargo:rerun-if-env-changed`.
    pub watch: Vec<String>,
    /// What to say when no compiler runs: for a compiler the environment
    /// named, build.rs adds why it could not start.
    pub missing: String,
}

/// Where the build happens: the core's sources, the generated unity file
/// that includes them all, and cargo's `OUT_DIR`.
pub struct Paths<'a> {
    pub core: &'a str,
    pub unity: &'a str,
    pub out_dir: &'a str,
}

/// How the host's compilers spell their options.
#[derive(Clone, Copy, PartialEq, Eq)]
enum Flavor {
    Gnu,
    Msvc,
}

/// Programs that run the compiler named after them, not compilers.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "buildcache"];

/// The build of the core on `host`, reading variables through `var`.
pub fn plan(host: &str, var: &dyn Fn(&str) -> Option<String>, paths: &Paths) -> Plan {
    let msvc = host.ends_with("-windows-msvc");
    let windows = host.contains("-windows");
    let mut watch = Vec::new();

    let (compilers, compiler_var) = match lookup(host, "CXX", var, &mut watch, true) {
        Some((name, value)) => (vec![words(&value)], Some(name)),
        None => (default_compilers(host), None),
    };
    let flavor = flavor_of(&compilers[0]);
    let user_flags = match lookup(host, "CXXFLAGS", var, &mut watch, false) {
        Some((_, value)) => words(&value),
        None => Vec::new(),
    };

    let object = join(
        paths.out_dir,
        if flavor == Flavor::Msvc {
            "unvell_core.obj"
        } else {
            "unvell_core.o"
        },
    );
    let mut compile = user_flags;
    match flavor {
        Flavor::Msvc => {
            // The C runtime must match the one rustc links: the DLL one
            // unless the host's Rust links its CRT statically.
            let features = var("CARGO_CFG_TARGET_FEATURE").unwrap_or_default();
            let crt_static = var("TARGET").as_deref() == Some(host)
                && features.split(',').any(|feature| feature == "crt-static");
            let crt = if crt_static { "/MT" } else { "/MD" };
            push_all(
                &mut compile,
                &["/nologo", "/std:c++17", "/O2", "/EHs-c-", "/GR-", crt, "/w"],
            );
            compile.push(format!("/I{}", paths.core));
            compile.push("/c".to_string());
            compile.push(format!("/Fo{}", object));
            compile.push(paths.unity.to_string());
        }
        Flavor::Gnu => {
            push_all(
                &mut compile,
                &["-std=c++17", "-O2", "-fno-exceptions", "-fno-rtti"],
            );
            // Windows code is position independent and exports nothing
            // unless asked, and clang for MSVC rejects -fPIC.
            if !windows {
                push_all(&mut compile, &["-fPIC", "-fvisibility=hidden"]);
            }
            // The core's warnings are checked in its own build; a user's
            // build shows none of them.
            compile.push("-w".to_string());
            compile.push(format!("-I{}", paths.core));
            compile.push("-c".to_string());
            compile.push(paths.unity.to_string());
            compile.push("-o".to_string());
            compile.push(object.clone());
        }
    }

    let library = join(
        paths.out_dir,
        if msvc {
            "unvell_core.lib"
        } else {
            "libunvell_core.a"
        },
    );
    let mut archive = match lookup(host, "AR", var, &mut watch, true) {
        Some((_, value)) => words(&value),
        None => vec![if msvc { "lib.exe" } else { "ar" }.to_string()],
    };
    // Spelled by the archiver, not the host: `llvm-lib` and `lib.exe` take
    // MSVC options, `ar` and `llvm-ar` Unix ones, wherever they run.
    if stem(&archive[0]).ends_with("lib") {
        archive.push("/nologo".to_string());
        archive.push(format!("/OUT:{}", library));
    } else {
        archive.push("crs".to_string());
        archive.push(library.clone());
    }
    archive.push(object.clone());

    let stdlib = match lookup(host, "CXXSTDLIB", var, &mut watch, false) {
        Some((_, value)) => value.trim().to_string(),
        None => default_stdlib(host).to_string(),
    };
    let mut link = vec![
        format!("cargo:rustc-link-search=native={}", paths.out_dir),
        "cargo:rustc-link-lib=static=unvell_core".to_string(),
    ];
    if !stdlib.is_empty() {
        link.push(format!("cargo:rustc-link-lib=dylib={}", stdlib));
    }

    let missing = if let Some(name) = &compiler_var {
        format!(
            "cannot run the C++ compiler `{}` named by {}",
            compilers[0].join(" "),
            name
        )
    } else if msvc {
        "no C++ compiler found: run cargo from a Developer Command Prompt for Visual Studio \
         (so that cl.exe is on PATH), or set CXX to a C++17 compiler"
            .to_string()
    } else {
        let tried: Vec<String> = compilers.iter().map(|c| c.join(" ")).collect();
        format!(
            "no C++ compiler found (tried {}): install g++ or clang++ (C++17), or set CXX to one",
            tried.join(", ")
        )
    };

    Plan {
        compilers,
        compiler_var,
        probe: if flavor == Flavor::Msvc {
            Vec::new()
        } else {
            vec!["--version".to_string()]
        },
        compile,
        archive,
        library,
        link,
        watch,
        missing,
    }
}

/// The first of `<name>_<host>`, `<name>_<host_underscored>`,
/// `HOST_<name>`, `<name>` that is set, as (variable, value); each name
/// tried is added to `watch`. With `skip_blank` a blank value counts as
/// unset (a blank `CXX` names no compiler); otherwise it is an answer
/// (a blank `CXXSTDLIB` links no C++ library).
fn lookup(
    host: &str,
    name: &str,
    var: &dyn Fn(&str) -> Option<String>,
    watch: &mut Vec<String>,
    skip_blank: bool,
) -> Option<(String, String)> {
    let names = [
        format!("{}_{}", name, host),
        format!("{}_{}", name, host.replace('-', "_")),
        format!("HOST_{}", name),
        name.to_string(),
    ];
    let mut found = None;
    for candidate in names {
        if found.is_none() {
            if let Some(value) = var(&candidate) {
                if !(skip_blank && value.trim().is_empty()) {
                    found = Some((candidate.clone(), value));
                }
            }
        }
        // Watch all of them: setting a higher one later must rebuild.
        watch.push(candidate);
    }
    found
}

fn default_compilers(host: &str) -> Vec<Vec<String>> {
    let names: &[&str] = if host.ends_with("-windows-msvc") {
        &["cl.exe"]
    } else if host.ends_with("-windows-gnu") {
        &["g++", "c++", "clang++"]
    } else if clang_is_system(host) {
        &["c++", "clang++", "g++"]
    } else {
        &["c++", "g++", "clang++"]
    };
    names.iter().map(|name| vec![name.to_string()]).collect()
}

/// Hosts whose system compiler is clang with libc++.
fn clang_is_system(host: &str) -> bool {
    host.contains("-apple-")
        || host.ends_with("-freebsd")
        || host.ends_with("-openbsd")
        || host.ends_with("-windows-gnullvm")
}

fn default_stdlib(host: &str) -> &'static str {
    if host.ends_with("-windows-msvc") {
        // cl.exe names its runtime in the object; the linker finds it.
        ""
    } else if clang_is_system(host) {
        "c++"
    } else if host.contains("-android") {
        "c++_shared"
    } else {
        "stdc++"
    }
}

/// MSVC options for `cl` and `clang-cl`, GNU ones for the rest; a wrapper
/// such as `ccache` is looked through.
fn flavor_of(compiler: &[String]) -> Flavor {
    let program = compiler
        .iter()
        .map(|word| stem(word))
        .find(|name| !WRAPPERS.contains(&name.as_str()))
        .unwrap_or_default();
    if program == "cl" || program == "clang-cl" {
        Flavor::Msvc
    } else {
        Flavor::Gnu
    }
}

/// The program's file name, lower case, without directories or `.exe`.
fn stem(program: &str) -> String {
    let name = program.rsplit(['/', '\\']).next().unwrap_or(program);
    let name = name.to_ascii_lowercase();
    match name.strip_suffix(".exe") {
        Some(stripped) => stripped.to_string(),
        None => name,
    }
}

fn words(value: &str) -> Vec<String> {
    value.split_whitespace().map(str::to_string).collect()
}

fn push_all(list: &mut Vec<String>, items: &[&str]) {
    list.extend(items.iter().map(|item| item.to_string()));
}

fn join(dir: &str, file: &str) -> String {
    let windows_style = dir.contains('\\') && !dir.contains('/');
    let separator = if windows_style { '\\' } else { '/' };
    if dir.ends_with(separator) {
        format!("{}{}", dir, file)
    } else {
        format!("{}{}{}", dir, separator, file)
    }
}
