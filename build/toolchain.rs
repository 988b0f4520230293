//! What build.rs runs to turn the C++ core into objects linked into the
//! proc-macro, decided from the host triple and environment variables
//! alone. Nothing here touches the file system or starts a process, so
//! tests/toolchain.rs can check the decision for every host on any machine.
//!
//! A proc macro runs inside the compiler, so the core is always built for
//! the HOST, even when cargo cross-compiles. Cargo runs the build script of
//! a proc macro with `TARGET` and `CARGO_CFG_*` describing the host too, but
//! only the `HOST` triple says so by definition: the decision reads the
//! triple, and `CARGO_CFG_TARGET_FEATURE` (for `crt-static` on MSVC) only
//! when `TARGET` equals `HOST`.
//!
//! Settings follow the conventions of Rust build scripts that compile C++:
//! each of `CXX`, `CXXFLAGS` and `CXXSTDLIB` is read from, in order,
//! `<VAR>_<host triple>`, `<VAR>_<host_triple_with_underscores>`,
//! `HOST_<VAR>` and plain `<VAR>`.
//!
//! The build script is compiled at opt-level 0 in every user's cold build,
//! before anything of the crate can start, so this file keeps to plain
//! loops over bytes, `String`s and slices, and to one kind of list, a
//! `Vec<String>`: every generic std helper it calls (string joining,
//! searching, sorting, iterator chains, a list of another type) is
//! instantiated, and paid for, in that compile.

/// The commands and cargo directives for one build of the core.
pub struct Plan {
    /// Compilers to try in order, each as the user writes one: a program
    /// and its leading arguments between blanks (`ccache g++`), for
    /// `words`. One entry when the environment names the compiler.
    pub compilers: Vec<String>,
    /// The variable that named the compiler, or `None` for the defaults.
    pub compiler_var: Option<String>,
    /// Arguments that make a default candidate show it runs; a candidate
    /// that cannot start, or fails with these, is skipped. Empty: starting
    /// is enough (`cl.exe` alone prints its banner).
    pub probe: Vec<String>,
    /// The flags of every compile before its optimisation level: the
    /// user's `CXXFLAGS`, then the core's, so that the flags the core relies
    /// on (no exceptions, no RTTI, C++17, its optimisation) win.
    pub flags: Vec<String>,
    /// The flags of every compile after its level, before the source.
    pub flags_after: Vec<String>,
    /// Each source's path, in the order the compiles start
    /// (`in_start_order`); objects reach the linker in it too.
    pub sources: Vec<String>,
    /// Each source's object, which the linker is given as it is.
    pub objects: Vec<String>,
    /// Each source's optimisation flag, from `LEVELS`.
    pub levels: Vec<String>,
    /// Whether the compiler takes MSVC's options (`/Fo<object>`).
    pub msvc_flags: bool,
    /// How many compiles may run at once.
    pub jobs: usize,
    /// `cargo:` lines that link the objects and the C++ standard library.
    pub link: Vec<String>,
    /// Every variable read that is the user's to set, for
    /// `cargo:rerun-if-env-changed`.
    pub watch: Vec<String>,
    /// What to say when no compiler runs: for a compiler the environment
    /// named, build.rs adds why it could not start.
    pub missing: String,
}

impl Plan {
    /// The command for source `unit`, everything after the compiler: the
    /// flags in order, the source, its object.
    pub fn compile(&self, unit: usize) -> Vec<String> {
        let mut command = self.flags.clone();
        command.push(self.levels[unit].clone());
        for word in &self.flags_after {
            command.push(word.clone());
        }
        if self.msvc_flags {
            command.push(cat(&["/Fo", &self.objects[unit]]));
            command.push(self.sources[unit].clone());
        } else {
            command.push(self.sources[unit].clone());
            command.push("-o".to_string());
            command.push(self.objects[unit].clone());
        }
        command
    }
}

/// Where the build happens: the folder of the core's sources, their file
/// names in it (`format.cpp`), and cargo's `OUT_DIR`.
pub struct Paths<'a> {
    pub core: &'a str,
    pub sources: &'a [String],
    pub out_dir: &'a str,
}

/// How hard the compiler works on each file of the core, by file name:
/// 3 is `-O2` (`/O2`), 2 is `-O1` (`/O1`), 1 is `-Og` (MSVC has no such
/// level: `/O1`), 0 none. A cold build waits for the slowest compile and
/// pays for all of them, and most of a file's time at `-O1` and above is
/// the optimiser; so each file gets the least level that keeps what it
/// buys, measured as instructions per expansion of each macro (callgrind,
/// over the floors of the bench) and as time on a 64 MiB text:
/// - `-O2` for the host's token rows (at `-O1`, 100 instructions more per
///   `unvell!`, 400 per `concatvell!` and 500 per formatting macro, which
///   leaves `concatvell!` no room within 1.2 times the least a rewriting
///   macro costs);
/// - `-O1` for the driver (`expand`, `rewrite`, `concat`), whose code is
///   calls and branches (at `-Og`, 60 to 120 instructions more per
///   invocation for `expand`, 400 to 950 for `rewrite`, 950 per
///   `concatvell!` for `concat`), for the arguments after a format string
///   (at `-Og`, 400 to 500 more per formatting macro), for the literal's
///   checks and escapes (at `-Og`, 80 to 160 more per invocation and
///   slower loops over every byte of a literal), for the Unicode tables'
///   searches, and for the unindent, whose SIMD line loop runs over every
///   byte of the text and is as fast at `-O1` as at `-O2` (64 MiB: 45 ms
///   each, against 40 ms for an owned copy);
/// - `-Og` for the scanner of expressions, a loop over the tokens of the
///   arguments (10 instructions more per `concatvell!`, 130 per formatting
///   macro and 220 per `writevell!` than at `-O1`, for 0.08 s less of
///   compile);
/// - none for code that runs only on a mistake or once per call
///   (`error`, `callee`), and for the format string check, the largest
///   file, which unoptimised stays within 1.1 times the least a rewriting
///   macro costs per formatting macro, while `-O1` would take three times
///   as long to compile.
///
/// Measure again when a file changes much.
pub const LEVELS: &[(&str, usize)] = &[
    // In the order the compiles start, the longest first (g++ 12, in
    // seconds), so that the short ones fill the slots the long ones leave
    // and the build waits for little past the longest.
    ("tokens.cpp", 3),      // 0.30
    ("format_args.cpp", 2), // 0.28
    ("literal.cpp", 2),     // 0.22
    ("format.cpp", 0),      // 0.21
    ("rewrite.cpp", 2),     // 0.20
    ("expand.cpp", 2),      // 0.17
    ("unindent.cpp", 2),    // 0.15
    ("scan.cpp", 1),        // 0.14
    ("unicode.cpp", 2),     // 0.12
    ("callee.cpp", 0),      // 0.09
    ("concat.cpp", 2),      // 0.08
    ("error.cpp", 0),       // 0.07
];

/// The level of a file the table does not name: `-O1` keeps most of what
/// `-O2` buys for code that is not a tight loop, in about half the time.
pub const DEFAULT_LEVEL: usize = 2;

/// `sources` in the order their compiles start: those `LEVELS` names in
/// its order, then the others in the order given.
pub fn in_start_order(sources: &[String]) -> Vec<String> {
    let mut ordered = Vec::new();
    for &(name, _) in LEVELS {
        for source in sources {
            if source == name {
                ordered.push(source.clone());
            }
        }
    }
    for source in sources {
        if level_entry(source).is_none() {
            ordered.push(source.clone());
        }
    }
    ordered
}

/// The level `LEVELS` gives `source`, or `DEFAULT_LEVEL`.
pub fn level(source: &str) -> usize {
    match level_entry(source) {
        Some(level) => level,
        None => DEFAULT_LEVEL,
    }
}

fn level_entry(source: &str) -> Option<usize> {
    for &(name, level) in LEVELS {
        if name == source {
            return Some(level);
        }
    }
    None
}

/// Programs that run the compiler named after them, not compilers.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "icecc", "buildcache"];

/// The build of the core on `host`, reading variables through `var`.
pub fn plan(host: &str, var: &dyn Fn(&str) -> Option<String>, paths: &Paths) -> Plan {
    let windows = has(host, "-windows");
    let mut watch = Vec::new();
    let mut name = String::new();

    let mut compiler_var = None;
    let mut compilers = Vec::new();
    match lookup(host, "CXX", var, &mut watch, &mut name, true) {
        Some(value) => {
            compiler_var = Some(name.clone());
            compilers.push(value);
        }
        None => {
            let names: &[&str] = if host.ends_with("-windows-msvc") {
                &["cl.exe"]
            } else if host.ends_with("-windows-gnu") {
                &["g++", "c++", "clang++"]
            } else if clang_is_system(host) {
                &["c++", "clang++", "g++"]
            } else {
                &["c++", "g++", "clang++"]
            };
            push_all(&mut compilers, names);
        }
    }
    let msvc_flags = is_msvc_compiler(&words(&compilers[0]));
    let mut flags = match lookup(host, "CXXFLAGS", var, &mut watch, &mut name, false) {
        Some(value) => words(&value),
        None => Vec::new(),
    };
    let mut flags_after = Vec::new();
    if msvc_flags {
        push_all(&mut flags, &["/nologo", "/std:c++17"]);
        // The C runtime must match the one rustc links: the DLL one
        // unless the host's Rust links its CRT statically.
        let mut crt_static = false;
        if var("TARGET").as_deref() == Some(host) {
            if let Some(features) = var("CARGO_CFG_TARGET_FEATURE") {
                crt_static = has(&cat(&[",", &features, ","]), ",crt-static,");
            }
        }
        push_all(
            &mut flags_after,
            &[
                "/EHs-c-",
                "/GR-",
                if crt_static { "/MT" } else { "/MD" },
                "/w",
            ],
        );
        flags_after.push(cat(&["/I", paths.core]));
        flags_after.push("/c".to_string());
    } else {
        flags.push("-std=c++17".to_string());
        push_all(&mut flags_after, &["-fno-exceptions", "-fno-rtti"]);
        // Windows code is position independent and exports nothing
        // unless asked, and clang for MSVC rejects -fPIC.
        if !windows {
            push_all(&mut flags_after, &["-fPIC", "-fvisibility=hidden"]);
        }
        // The core's warnings are checked in its own build; a user's
        // build shows none of them.
        flags_after.push("-w".to_string());
        flags_after.push(cat(&["-I", paths.core]));
        flags_after.push("-c".to_string());
    }
    let spellings: [&str; 4] = if msvc_flags {
        ["/Od", "/O1", "/O1", "/O2"]
    } else {
        ["-O0", "-Og", "-O1", "-O2"]
    };

    // Each object goes to the linker as it is: an archive would only be
    // one more process on the way, and the crate needs every object.
    let mut sources = Vec::new();
    let mut objects = Vec::new();
    let mut levels = Vec::new();
    let mut link = Vec::new();
    for source in &in_start_order(paths.sources) {
        let stem = match source.strip_suffix(".cpp") {
            Some(stem) => stem,
            None => source,
        };
        let object = join(
            paths.out_dir,
            &cat(&[stem, if msvc_flags { ".obj" } else { ".o" }]),
        );
        link.push(cat(&["cargo:rustc-link-arg=", &object]));
        objects.push(object);
        sources.push(join(paths.core, source));
        levels.push(spellings[level(source)].to_string());
    }

    // All at once: the core is a handful of files, each a short compile,
    // and the build waits for the last to end. Cargo sets NUM_JOBS from
    // `-j` (it is not the user's to watch); fewer than the files, and no
    // more than that many run at once.
    let mut jobs = paths.sources.len();
    if let Some(n) = var("NUM_JOBS") {
        let digits = trimmed(&n).as_bytes();
        let mut valid = !digits.is_empty();
        let mut value = 0;
        for &digit in digits {
            valid &= digit.is_ascii_digit();
            // Past the number of files it only matters for being a number.
            if valid && value < jobs {
                value = value * 10 + (digit - b'0') as usize;
            }
        }
        if valid && value != 0 && value < jobs {
            jobs = value;
        }
    }

    let stdlib = match lookup(host, "CXXSTDLIB", var, &mut watch, &mut name, false) {
        Some(value) => trimmed(&value).to_string(),
        None => default_stdlib(host).to_string(),
    };
    if !stdlib.is_empty() {
        link.push(cat(&["cargo:rustc-link-lib=dylib=", &stdlib]));
    }

    let missing = if let Some(name) = &compiler_var {
        cat(&[
            "cannot run the C++ compiler `",
            &spaced(&words(&compilers[0])),
            "` named by ",
            name,
        ])
    } else if host.ends_with("-windows-msvc") {
        "no C++ compiler found: run cargo from a Developer Command Prompt for Visual Studio \
         (so that cl.exe is on PATH), or set CXX to a C++17 compiler"
            .to_string()
    } else {
        let mut tried = String::new();
        for compiler in &compilers {
            if !tried.is_empty() {
                tried.push_str(", ");
            }
            tried.push_str(compiler);
        }
        cat(&[
            "no C++ compiler found (tried ",
            &tried,
            "): install g++ or clang++ (C++17), or set CXX to one",
        ])
    };

    let mut probe = Vec::new();
    if !msvc_flags {
        probe.push("--version".to_string());
    }
    Plan {
        compilers,
        compiler_var,
        probe,
        flags,
        flags_after,
        sources,
        objects,
        levels,
        msvc_flags,
        jobs,
        link,
        watch,
        missing,
    }
}

/// The value of the first of `<name>_<host>`, `<name>_<host_underscored>`,
/// `HOST_<name>`, `<name>` that is set, and in `found` its name; each name
/// tried is added to `watch`. With `skip_blank` a blank value counts as
/// unset (a blank `CXX` names no compiler); otherwise it is an answer
/// (a blank `CXXSTDLIB` links no C++ library).
fn lookup(
    host: &str,
    name: &str,
    var: &dyn Fn(&str) -> Option<String>,
    watch: &mut Vec<String>,
    found: &mut String,
    skip_blank: bool,
) -> Option<String> {
    let mut underscored = String::new();
    let bytes = host.as_bytes();
    let mut start = 0;
    for at in 0..bytes.len() + 1 {
        if at == bytes.len() || bytes[at] == b'-' {
            if start > 0 {
                underscored.push('_');
            }
            underscored.push_str(&host[start..at]);
            start = at + 1;
        }
    }
    let first = watch.len();
    watch.push(cat(&[name, "_", host]));
    watch.push(cat(&[name, "_", &underscored]));
    watch.push(cat(&["HOST_", name]));
    watch.push(name.to_string());
    // All of them are watched: setting a higher one later must rebuild.
    for candidate in &watch[first..] {
        if let Some(value) = var(candidate) {
            if !(skip_blank && trimmed(&value).is_empty()) {
                *found = candidate.clone();
                return Some(value);
            }
        }
    }
    None
}

/// Hosts whose system compiler is clang with libc++.
fn clang_is_system(host: &str) -> bool {
    has(host, "-apple-")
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
    } else if has(host, "-android") {
        "c++_shared"
    } else {
        "stdc++"
    }
}

/// Whether the compiler takes MSVC options (`cl` and `clang-cl`) rather
/// than GNU ones; a wrapper such as `ccache` is looked through.
fn is_msvc_compiler(compiler: &[String]) -> bool {
    'words: for word in compiler {
        let program = stem(word);
        for wrapper in WRAPPERS {
            if program == *wrapper {
                continue 'words;
            }
        }
        return program == "cl" || program == "clang-cl";
    }
    false
}

/// The program's file name, lower case, without directories or `.exe`.
fn stem(program: &str) -> String {
    let bytes = program.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    let mut name = program[start..].to_ascii_lowercase();
    if name.ends_with(".exe") {
        name.truncate(name.len() - 4);
    }
    name
}

/// Whether `needle` occurs in `text` (a short search in a triple).
fn has(text: &str, needle: &str) -> bool {
    let (text, needle) = (text.as_bytes(), needle.as_bytes());
    let mut at = 0;
    while at + needle.len() <= text.len() {
        if &text[at..at + needle.len()] == needle {
            return true;
        }
        at += 1;
    }
    false
}

/// `value` without the ASCII white space around it.
fn trimmed(value: &str) -> &str {
    let bytes = value.as_bytes();
    let (mut start, mut end) = (0, bytes.len());
    while start < end && bytes[start].is_ascii_whitespace() {
        start += 1;
    }
    while end > start && bytes[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    &value[start..end]
}

/// The words of `value` between ASCII white space.
pub fn words(value: &str) -> Vec<String> {
    let bytes = value.as_bytes();
    let mut words = Vec::new();
    let mut at = 0;
    while at < bytes.len() {
        while at < bytes.len() && bytes[at].is_ascii_whitespace() {
            at += 1;
        }
        let start = at;
        while at < bytes.len() && !bytes[at].is_ascii_whitespace() {
            at += 1;
        }
        if start < at {
            words.push(value[start..at].to_string());
        }
    }
    words
}

/// The words of a command as the user would write them.
pub fn spaced(command: &[String]) -> String {
    let mut text = String::new();
    for word in command {
        if !text.is_empty() {
            text.push(' ');
        }
        text.push_str(word);
    }
    text
}

fn push_all(list: &mut Vec<String>, items: &[&str]) {
    for item in items {
        list.push(item.to_string());
    }
}

pub fn cat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// `file` in `dir`, with the separator the directory is written with.
pub fn join(dir: &str, file: &str) -> String {
    let windows_style = has(dir, "\\") && !has(dir, "/");
    let separator = if windows_style { "\\" } else { "/" };
    if dir.ends_with(separator) {
        cat(&[dir, file])
    } else {
        cat(&[dir, separator, file])
    }
}

/// The minor release of a `rustc --version` line (`rustc 1.63.0`,
/// `rustc 1.97.0-nightly (…)`), or `None` when it is not a Rust 1.x line.
/// The core follows the compiler that loads it where rustc's rules changed
/// between releases, and the adapter uses `Span` methods only where they
/// exist.
pub fn rustc_minor(version: &str) -> Option<u32> {
    let line = trimmed(version).as_bytes();
    let prefix = b"rustc 1.";
    if line.len() < prefix.len() || &line[..prefix.len()] != prefix {
        return None;
    }
    let mut minor: u32 = 0;
    let mut at = prefix.len();
    while at < line.len() && line[at].is_ascii_digit() {
        // Nine digits always fit; a longer number is no release.
        if at - prefix.len() == 9 {
            return None;
        }
        minor = minor * 10 + (line[at] - b'0') as u32;
        at += 1;
    }
    if at == prefix.len() || at == line.len() || line[at] != b'.' {
        return None;
    }
    Some(minor)
}

/// Whether a `rustc --version` line is a nightly or a locally built
/// compiler's, the only ones that take `#![feature]`: only for those is a
/// probe for an unstable API worth the time of a compile.
pub fn takes_features(version: &str) -> bool {
    let line = trimmed(version);
    line.starts_with("rustc 1.") && (line.contains("-nightly") || line.contains("-dev"))
}
