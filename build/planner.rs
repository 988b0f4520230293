//! What build.rs runs to turn the C++ core into objects linked into the
//! proc-macro, decided from the host triple and environment variables
//! alone. Nothing here touches the file system or starts a process, so
//! tests/plans.rs can check the decision for every host on any machine.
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
//! Compiled into the build script, which every user's cold build compiles
//! at opt-level 0 before anything else of the crate (CONTRIBUTING.md,
//! "Cost at opt-level 0"): each generic of std used here is compiled
//! again in every such build. So this file keeps to plain loops over
//! bytes, `String`s, slices and arrays, and to few kinds of list
//! (`Vec<String>`, `Vec<usize>`, and the sizes): no formatting, no
//! pattern search, no sorting from std. Loops run over indexes, not
//! `enumerate()`, whose iterator would be compiled in for each kind of
//! list.
#![allow(clippy::needless_range_loop)]

/// The flags of every build of the core, one `key: flags` a line; see the
/// file. CMakeLists.txt, tests/support and bench/runner read it too.
pub const CORE_FLAGS: &str = include_str!("core-flags.txt");

/// The flags (or file names) `CORE_FLAGS` gives `key`, or none.
pub fn core_flags(key: &str) -> Vec<String> {
    let bytes = CORE_FLAGS.as_bytes();
    let mut start = 0;
    while start < bytes.len() {
        let mut end = start;
        while end < bytes.len() && bytes[end] != b'\n' {
            end += 1;
        }
        let line = &CORE_FLAGS[start..end];
        let after = key.len() + 1;
        if line.len() >= after && begins(line, key) && bytes[start + key.len()] == b':' {
            return words(&line[after..]);
        }
        start = end + 1;
    }
    Vec::new()
}

/// The first release whose `Span` tells its line and column (`Span::line`,
/// `Span::column`, `Span::start`, `Span::end`, `Span::file`): from it on
/// the adapter asks for them (`cfg(unvell_span_position)`).
pub const FIRST_RELEASE_WITH_SPAN_POSITION: u32 = 88;

/// The first cargo that knows `cargo:rustc-check-cfg`; an older one warns
/// about the key. Cargo and rustc share their release numbers.
pub const FIRST_RELEASE_WITH_CHECK_CFG: u32 = 80;

/// The `cargo:` lines that tell the adapter what the compiler that loads
/// it offers: its minor release `minor` (0 when it cannot be told), and
/// whether it has `Literal::subspan` (`subspans`).
pub fn release_directives(minor: u32, subspans: bool) -> String {
    let mut out = "cargo:rustc-env=UNVELL_RUSTC_MINOR=".to_string();
    decimal(&mut out, minor);
    out.push('\n');
    let check_cfg = minor >= FIRST_RELEASE_WITH_CHECK_CFG;
    if check_cfg {
        out.push_str("cargo:rustc-check-cfg=cfg(unvell_span_position)\n");
        out.push_str("cargo:rustc-check-cfg=cfg(unvell_literal_subspan)\n");
    }
    if minor >= FIRST_RELEASE_WITH_SPAN_POSITION {
        out.push_str("cargo:rustc-cfg=unvell_span_position\n");
    }
    if subspans {
        out.push_str("cargo:rustc-cfg=unvell_literal_subspan\n");
    }
    out
}

/// `number` in decimal digits, after `out`.
fn decimal(out: &mut String, number: u32) {
    if number >= 10 {
        decimal(out, number / 10);
    }
    out.push((b'0' + (number % 10) as u8) as char);
}

/// The number the ASCII digits at the start of `bytes` spell, saturating
/// at `u32::MAX`, and how many digits there are: the one decimal reader of
/// the build script, for a release line and `NUM_JOBS`.
fn leading_number(bytes: &[u8]) -> (u32, usize) {
    let mut value: u32 = 0;
    let mut digits = 0;
    while digits < bytes.len() && bytes[digits].is_ascii_digit() {
        let digit = (bytes[digits] - b'0') as u32;
        value = value.saturating_mul(10).saturating_add(digit);
        digits += 1;
    }
    (value, digits)
}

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
    /// The flags of every compile, before its unit: the user's `CXXFLAGS`,
    /// then the core's (`CORE_FLAGS`), so that what the core relies on (no
    /// exceptions, no RTTI, C++17, an object rustc can link) wins.
    pub flags: Vec<String>,
    /// A user's flag that no later flag can switch off and that makes a
    /// library rustc cannot load; build.rs stops on it, naming it.
    pub refused: Option<String>,
    /// The translation units, each a file for build.rs to write into
    /// `OUT_DIR`, and what each holds: an `#include` of each core file
    /// that `UNITS` puts in it. All compile at once.
    pub units: Vec<String>,
    pub unit_text: Vec<String>,
    /// The core's files in each unit, for a message: `format.cpp, scan.cpp`.
    pub unit_files: Vec<String>,
    /// Each unit's optimisation level, the last flag before the unit, so
    /// that it wins over the user's: `level` of `CORE_FLAGS`, or
    /// `light-level` for a unit of `light-files` (`msvc-` ones for MSVC).
    pub levels: Vec<String>,
    /// Each unit's object, which the linker is given as it is.
    pub objects: Vec<String>,
    /// Whether the compiler takes MSVC's options (`/Fo<object>`).
    pub msvc_flags: bool,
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
    /// The command for unit `unit`, everything after the compiler: the
    /// flags in order, the unit's level, the unit, its object.
    pub fn compile(&self, unit: usize) -> Vec<String> {
        let mut command = Vec::new();
        for flag in &self.flags {
            command.push(flag.clone());
        }
        if !self.levels[unit].is_empty() {
            command.push(self.levels[unit].clone());
        }
        if self.msvc_flags {
            command.push(cat(&["/Fo", &self.objects[unit]]));
            command.push(self.units[unit].clone());
        } else {
            command.push(self.units[unit].clone());
            command.push("-o".to_string());
            command.push(self.objects[unit].clone());
        }
        command
    }
}

/// Where the build happens: the folder of the core's sources, their file
/// names in it (`format.cpp`) with the size of each in bytes, what each
/// costs to compile (the words of `costs` in `CORE_FLAGS`, `name=ms`), and
/// cargo's `OUT_DIR`.
pub struct Paths<'a> {
    pub core: &'a str,
    pub sources: &'a [String],
    pub sizes: &'a [u64],
    pub costs: &'a [String],
    pub out_dir: &'a str,
}

/// The most translation units the core is compiled in, all at once, if
/// cargo grants that many jobs (`NUM_JOBS`); with fewer, one a job, but
/// never fewer than one a level. Each unit starts one compiler and parses
/// the core's headers once more, so the fewer the units the less CPU the
/// build takes in all, and the more the units the sooner, on idle cores,
/// the last one ends; past this many, the longest unit is little more
/// than the costliest file, and a unit more only adds CPU. What each
/// count costs is measured in bench/README.md.
pub const UNITS: usize = 8;
// A unit a level at least.
const _: () = assert!(UNITS >= 2);

/// Flags a user may give (`CXXFLAGS`, or leading words of `CXX`) that
/// build objects rustc cannot link into the proc macro, each with the
/// flag that, after it, switches it back off: LTO objects hold no
/// machine code for rustc's linker, and sanitized or profiled code calls
/// a runtime the compiler that loads the macro does not have, so rustc
/// finds `unvell_expand` undefined. By prefix (`-flto=thin`,
/// `-fsanitize=address,undefined`, `-fprofile-generate=dir`).
const INSIDE_RUSTC: &[(&str, &str)] = &[
    ("-flto", "-fno-lto"),
    ("-fsanitize=", "-fno-sanitize=all"),
    ("-fprofile-generate", "-fno-profile-generate"),
    ("-fprofile-instr-generate", "-fno-profile-instr-generate"),
];
const INSIDE_RUSTC_MSVC: &[(&str, &str)] = &[("/GL", "/GL-"), ("-GL", "/GL-")];

/// Such flags that no later flag undoes, in every compiler that takes
/// them: coverage and `-pg` instrument whatever their order, and MSVC's
/// AddressSanitizer has no off switch.
const REFUSED: &[&str] = &["--coverage", "-fprofile-arcs", "-pg"];
const REFUSED_MSVC: &[&str] = &["/fsanitize=", "-fsanitize="];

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
            let names: &[&str] = if ends(host, "-windows-msvc") {
                &["cl.exe"]
            } else if ends(host, "-windows-gnu") {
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

    // What of the user's words the core's must switch off, or cannot.
    let mut users = words(&compilers[0]);
    for word in &flags {
        users.push(word.clone());
    }
    let (undo, refuse): (&[(&str, &str)], &[&str]) = if msvc_flags {
        (INSIDE_RUSTC_MSVC, REFUSED_MSVC)
    } else {
        (INSIDE_RUSTC, REFUSED)
    };
    let mut refused = None;
    let mut undone = Vec::new();
    for word in &users {
        for &(prefix, off) in undo {
            if begins(word, prefix) && !listed(&undone, off) {
                undone.push(off.to_string());
            }
        }
        for prefix in refuse {
            let whole = !ends(prefix, "=");
            if refused.is_none() && (word == prefix || (!whole && begins(word, prefix))) {
                refused = Some(word.clone());
            }
        }
    }

    if msvc_flags {
        flags.push("/nologo".to_string());
        for flag in core_flags("msvc-language") {
            flags.push(flag);
        }
        // The C runtime must match the one rustc links: the DLL one
        // unless the host's Rust links its CRT statically.
        let mut crt_static = false;
        if let Some(target) = var("TARGET") {
            if target == host {
                if let Some(features) = var("CARGO_CFG_TARGET_FEATURE") {
                    crt_static = has(&cat(&[",", &features, ","]), ",crt-static,");
                }
            }
        }
        flags.push(if crt_static { "/MT" } else { "/MD" }.to_string());
        for flag in undone {
            flags.push(flag);
        }
        flags.push("/w".to_string());
        flags.push(cat(&["/I", paths.core]));
        flags.push("/c".to_string());
    } else {
        for flag in core_flags("language") {
            flags.push(flag);
        }
        if !windows {
            for flag in core_flags("unix") {
                flags.push(flag);
            }
        }
        for flag in undone {
            flags.push(flag);
        }
        // The core's warnings are checked in its own build; a user's
        // build shows none of them.
        flags.push("-w".to_string());
        flags.push(cat(&["-I", paths.core]));
        flags.push("-c".to_string());
    }

    // A unit holds files of one level: those `light-files` names, or the
    // others; each file weighs what its cost says it adds to a unit.
    let light_files = core_flags("light-files");
    let costs = paths.costs;
    // Per file, whether it is light (1) or not (0), its weight, and its
    // unit (none yet: `UNITS`): lists of `usize`, a kind the plan holds
    // already.
    let mut light = Vec::new();
    let mut weights = Vec::new();
    let mut unit_of = Vec::new();
    let (mut count_at_level, mut light_count) = (0, 0);
    for at in 0..paths.sources.len() {
        let lighter = listed(&light_files, &paths.sources[at]);
        if lighter {
            light_count += 1;
        } else {
            count_at_level += 1;
        }
        light.push(lighter as usize);
        weights.push(weight(costs, &paths.sources[at], paths.sizes[at]));
        unit_of.push(UNITS);
    }
    let kinds = (count_at_level > 0) as usize + (light_count > 0) as usize;

    // One unit a job cargo grants (NUM_JOBS, from `-j`; not the user's to
    // watch), up to UNITS, but one a level at least: two small units cost
    // less CPU than the whole core at the higher level.
    let mut count = UNITS;
    if let Some(n) = var("NUM_JOBS") {
        let jobs = trimmed(&n).as_bytes();
        let (value, digits) = leading_number(jobs);
        if digits > 0 && digits == jobs.len() && value != 0 && (value as usize) < count {
            count = value as usize;
        }
    }
    if count < kinds {
        count = kinds;
    }
    // A unit to each level that has files, then each next unit to the
    // level whose costliest unit costs more (of equal ones, the higher
    // level), while it has more files than units: the build waits for the
    // costliest unit of all.
    let mut load = [0usize; UNITS];
    let mut units_at_level = (count_at_level > 0) as usize;
    let mut light_units = (light_count > 0) as usize;
    while units_at_level + light_units < count {
        let more_at_level = units_at_level < count_at_level;
        let more_light = light_units < light_count;
        if !more_at_level && !more_light {
            break;
        }
        let costliest = deal(
            &weights,
            &light,
            false,
            0,
            units_at_level,
            &mut unit_of,
            &mut load,
        );
        let costliest_light = deal(
            &weights,
            &light,
            true,
            0,
            light_units,
            &mut unit_of,
            &mut load,
        );
        if more_at_level && (!more_light || costliest >= costliest_light) {
            units_at_level += 1;
        } else {
            light_units += 1;
        }
    }
    let count = units_at_level + light_units;
    deal(
        &weights,
        &light,
        false,
        0,
        units_at_level,
        &mut unit_of,
        &mut load,
    );
    deal(
        &weights,
        &light,
        true,
        units_at_level,
        count,
        &mut unit_of,
        &mut load,
    );
    let (level_key, light_key) = if msvc_flags {
        ("msvc-level", "msvc-light-level")
    } else {
        ("level", "light-level")
    };
    let level = spaced(&core_flags(level_key));
    let light_level = spaced(&core_flags(light_key));

    // Each object goes to the linker as it is: an archive would only be
    // one more process on the way, and the crate needs every object.
    let mut units = Vec::new();
    let mut unit_text = Vec::new();
    let mut unit_files = Vec::new();
    let mut levels = Vec::new();
    let mut objects = Vec::new();
    let mut link = Vec::new();
    for unit in 0..count {
        let mut stem = "unvell-core-".to_string();
        decimal(&mut stem, unit as u32);
        units.push(join(paths.out_dir, &cat(&[&stem, ".cpp"])));
        let object = join(
            paths.out_dir,
            &cat(&[&stem, if msvc_flags { ".obj" } else { ".o" }]),
        );
        link.push(cat(&["cargo:rustc-link-arg=", &object]));
        objects.push(object);
        // Found through the core's include path, the same text wherever
        // the crate is built.
        let mut text = String::new();
        let mut files = String::new();
        for at in 0..paths.sources.len() {
            let source = &paths.sources[at];
            if unit_of[at] == unit {
                text.push_str("#include \"");
                text.push_str(source);
                text.push_str("\"\n");
                if !files.is_empty() {
                    files.push_str(", ");
                }
                files.push_str(source);
            }
        }
        unit_text.push(text);
        unit_files.push(files);
        levels.push(if unit < units_at_level {
            level.clone()
        } else {
            light_level.clone()
        });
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
    } else if ends(host, "-windows-msvc") {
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
        refused,
        units,
        unit_text,
        unit_files,
        levels,
        objects,
        msvc_flags,
        link,
        watch,
        missing,
    }
}

/// Bytes of a core file that cost about a millisecond of compile, on
/// average over the core: the weight of a file `costs` does not list yet.
const BYTES_A_MILLISECOND: u64 = 300;

/// What `source` of `size` bytes adds to the compile of its unit, in
/// microseconds: the milliseconds `costs` gives it (`name=ms`, measured by
/// bench/unit-costs.sh), else its bytes at the core's average (a file new
/// to the core, until its cost is measured). Bytes alone
/// would deal the units badly: the unindent, all loops and comments, costs
/// less than half what the driver, half its size, does.
fn weight(costs: &[String], source: &str, size: u64) -> usize {
    for entry in costs {
        if entry.len() > source.len() + 1
            && begins(entry, source)
            && entry.as_bytes()[source.len()] == b'='
        {
            let value = &entry.as_bytes()[source.len() + 1..];
            let (ms, digits) = leading_number(value);
            if digits == value.len() {
                return ms as usize * 1000;
            }
        }
    }
    (size * 1000 / BYTES_A_MILLISECOND) as usize
}

/// Deals the files of one level (`lighter`, as `light` marks them, 1 for
/// light) into units `first..end`, each file to the unit that weighs
/// least so far, the heaviest file first (of equal weights, the first by
/// name); returns what the heaviest unit weighs. The unit of each file of
/// the level goes to `unit_of`, each unit's weight to `load`.
fn deal(
    weights: &[usize],
    light: &[usize],
    lighter: bool,
    first: usize,
    end: usize,
    unit_of: &mut [usize],
    load: &mut [usize; UNITS],
) -> usize {
    let lighter = lighter as usize;
    for at in 0..weights.len() {
        if light[at] == lighter {
            unit_of[at] = UNITS;
        }
    }
    for unit in first..end {
        load[unit] = 0;
    }
    loop {
        let mut heaviest = weights.len();
        for at in 0..weights.len() {
            if unit_of[at] == UNITS
                && light[at] == lighter
                && (heaviest == weights.len() || weights[at] > weights[heaviest])
            {
                heaviest = at;
            }
        }
        if heaviest == weights.len() {
            break;
        }
        let mut least = first;
        for unit in first + 1..end {
            if load[unit] < load[least] {
                least = unit;
            }
        }
        unit_of[heaviest] = least;
        load[least] += weights[heaviest];
    }
    let mut most = 0;
    for unit in first..end {
        if load[unit] > most {
            most = load[unit];
        }
    }
    most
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
        || ends(host, "-freebsd")
        || ends(host, "-openbsd")
        || ends(host, "-windows-gnullvm")
}

fn default_stdlib(host: &str) -> &'static str {
    if ends(host, "-windows-msvc") {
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
    let mut name = program[start..].to_string();
    name.make_ascii_lowercase();
    if ends(&name, ".exe") {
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

/// Whether `text` starts with `prefix`.
fn begins(text: &str, prefix: &str) -> bool {
    text.len() >= prefix.len() && &text.as_bytes()[..prefix.len()] == prefix.as_bytes()
}

/// Whether `text` ends with `suffix`.
pub fn ends(text: &str, suffix: &str) -> bool {
    text.len() >= suffix.len() && &text.as_bytes()[text.len() - suffix.len()..] == suffix.as_bytes()
}

/// Whether `list` holds `item`.
fn listed(list: &[String], item: &str) -> bool {
    for entry in list {
        if entry == item {
            return true;
        }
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
    if ends(dir, separator) {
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
    let text = trimmed(version);
    let prefix = "rustc 1.";
    if !begins(text, prefix) {
        return None;
    }
    let line = text.as_bytes();
    let (minor, digits) = leading_number(&line[prefix.len()..]);
    let at = prefix.len() + digits;
    // A number of more than nine digits is no release.
    if digits == 0 || digits > 9 || at == line.len() || line[at] != b'.' {
        return None;
    }
    Some(minor)
}

/// Whether a `rustc --version` line is a nightly or a locally built
/// compiler's, the only ones that take `#![feature]`: only for those is a
/// probe for an unstable API worth the time of a compile.
pub fn takes_features(version: &str) -> bool {
    let line = trimmed(version);
    begins(line, "rustc 1.") && (has(line, "-nightly") || has(line, "-dev"))
}
