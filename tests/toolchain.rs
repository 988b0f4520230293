//! The commands build.rs runs for each host and environment. CI builds on
//! Linux only, so for the other hosts this table is the check: it holds the
//! exact compiler and link lines the build script would use.

mod support;
#[path = "../build/toolchain.rs"]
mod toolchain;

use toolchain::{plan, Paths, Plan};

/// Paths as cargo would give them on the host: Windows ones with
/// backslashes, so the source and object names are joined the
/// same way. Two sources, so that each gets its own command and object.
fn paths<'a>(host: &str, sources: &'a [String]) -> Paths<'a> {
    if host.contains("-windows") {
        Paths {
            core: r"C:\u\core",
            sources,
            out_dir: r"C:\o",
        }
    } else {
        Paths {
            core: "/u/core",
            sources,
            out_dir: "/o",
        }
    }
}

/// The sources every table case is planned with, and the optimisation
/// flag each gets from GNU-style and MSVC-style compilers; the expected
/// commands name them as `{}`, `{O}` and `{/O}`. `later` stands for a file the
/// level table does not know yet.
/// In the order the compiles start, which is the level table's.
const SOURCES: [(&str, &str, &str); 4] = [
    ("tokens", "-O2", "/O2"),
    ("format", "-O0", "/Od"),
    ("scan", "-Og", "/O1"),
    ("later", "-O1", "/O1"),
];

fn plan_for(host: &str, env: &[(&str, &str)]) -> Plan {
    let sources: Vec<String> = SOURCES.iter().map(|s| format!("{}.cpp", s.0)).collect();
    plan_with(host, env, &sources)
}

fn plan_with(host: &str, env: &[(&str, &str)], sources: &[String]) -> Plan {
    let owned: Vec<(String, String)> = env
        .iter()
        .map(|(k, v)| (k.to_string(), v.to_string()))
        .collect();
    let var = move |name: &str| {
        owned
            .iter()
            .find(|(k, _)| k == name)
            .map(|(_, v)| v.clone())
    };
    plan(host, &var, &paths(host, sources))
}

/// What one host and environment must produce. `compile` is everything
/// after the compiler for one source, `{}` standing for its name without
/// `.cpp` and `{O}` (`{/O}` in MSVC's spelling) for its optimisation flag; `objects` names each
/// object the linker is given, as `{}`; `stdlib` the C++ library linked,
/// if any.
struct Case {
    host: &'static str,
    env: &'static [(&'static str, &'static str)],
    compilers: &'static [&'static str],
    compile: &'static str,
    objects: &'static str,
    stdlib: Option<&'static str>,
}

const UNIX_FLAGS: &str = "-std=c++17 {O} -fno-exceptions -fno-rtti -fPIC -fvisibility=hidden -w \
                          -I/u/core -c /u/core/{}.cpp -o /o/{}.o";
const UNIX_OBJECTS: &str = "/o/{}.o";
const GNU_CXX: &[&str] = &["c++", "g++", "clang++"];
const CLANG_CXX: &[&str] = &["c++", "clang++", "g++"];
const MINGW_FLAGS: &str =
    r"-std=c++17 {O} -fno-exceptions -fno-rtti -w -IC:\u\core -c C:\u\core\{}.cpp -o C:\o\{}.o";
const MINGW_OBJECTS: &str = r"C:\o\{}.o";
const MSVC_FLAGS: &str =
    r"/nologo /std:c++17 {/O} /EHs-c- /GR- /MD /w /IC:\u\core /c /FoC:\o\{}.obj C:\u\core\{}.cpp";
const MSVC_OBJECTS: &str = r"C:\o\{}.obj";

fn unix(host: &'static str, compilers: &'static [&'static str], stdlib: &'static str) -> Case {
    Case {
        host,
        env: &[],
        compilers,
        compile: UNIX_FLAGS,
        objects: UNIX_OBJECTS,
        stdlib: Some(stdlib),
    }
}

fn msvc(host: &'static str) -> Case {
    Case {
        host,
        env: &[],
        compilers: &["cl.exe"],
        compile: MSVC_FLAGS,
        objects: MSVC_OBJECTS,
        stdlib: None,
    }
}

fn mingw(host: &'static str, compilers: &'static [&'static str], stdlib: &'static str) -> Case {
    Case {
        host,
        env: &[],
        compilers,
        compile: MINGW_FLAGS,
        objects: MINGW_OBJECTS,
        stdlib: Some(stdlib),
    }
}

/// Every compile of `plan`, each as one line.
fn compiles(plan: &Plan) -> Vec<String> {
    (0..plan.sources.len())
        .map(|i| plan.compile(i).join(" "))
        .collect()
}

fn check(cases: &[Case]) {
    let mut failures = Vec::new();
    for case in cases {
        let plan = plan_for(case.host, case.env);
        let compilers = plan.compilers.clone();
        let mut link: Vec<String> = SOURCES
            .iter()
            .map(|s| format!("cargo:rustc-link-arg={}", case.objects.replace("{}", s.0)))
            .collect();
        if let Some(stdlib) = case.stdlib {
            link.push(format!("cargo:rustc-link-lib=dylib={}", stdlib));
        }
        let got = (compilers, compiles(&plan), plan.link);
        let want = (
            case.compilers.iter().map(|c| c.to_string()).collect(),
            SOURCES
                .iter()
                .map(|s| {
                    case.compile
                        .replace("{}", s.0)
                        .replace("{O}", s.1)
                        .replace("{/O}", s.2)
                })
                .collect::<Vec<_>>(),
            link,
        );
        if got != want {
            failures.push(format!(
                "{} with {:?}:\n  got  {:?}\n  want {:?}",
                case.host, case.env, got, want
            ));
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n"));
}

#[test]
fn each_host_gets_its_own_compiler_flags_and_library() {
    check(&[
        unix("x86_64-unknown-linux-gnu", GNU_CXX, "stdc++"),
        unix("aarch64-unknown-linux-gnu", GNU_CXX, "stdc++"),
        unix("x86_64-unknown-linux-musl", GNU_CXX, "stdc++"),
        unix("aarch64-unknown-linux-musl", GNU_CXX, "stdc++"),
        unix("x86_64-unknown-netbsd", GNU_CXX, "stdc++"),
        unix("aarch64-unknown-netbsd", GNU_CXX, "stdc++"),
        unix("x86_64-unknown-illumos", GNU_CXX, "stdc++"),
        // Clang and libc++ are the system's here.
        unix("x86_64-apple-darwin", CLANG_CXX, "c++"),
        unix("aarch64-apple-darwin", CLANG_CXX, "c++"),
        unix("x86_64-unknown-freebsd", CLANG_CXX, "c++"),
        unix("aarch64-unknown-freebsd", CLANG_CXX, "c++"),
        unix("x86_64-unknown-openbsd", CLANG_CXX, "c++"),
        unix("aarch64-unknown-openbsd", CLANG_CXX, "c++"),
        // Termux: rustc on a phone, with the NDK's shared libc++.
        unix("aarch64-linux-android", GNU_CXX, "c++_shared"),
        msvc("x86_64-pc-windows-msvc"),
        msvc("aarch64-pc-windows-msvc"),
        msvc("i686-pc-windows-msvc"),
        mingw(
            "x86_64-pc-windows-gnu",
            &["g++", "c++", "clang++"],
            "stdc++",
        ),
        mingw("i686-pc-windows-gnu", &["g++", "c++", "clang++"], "stdc++"),
        mingw("aarch64-pc-windows-gnullvm", CLANG_CXX, "c++"),
    ]);
}

const LINUX: &str = "x86_64-unknown-linux-gnu";

#[test]
fn the_environment_names_compiler_flags_and_library() {
    let linux = |env: &'static [(&'static str, &'static str)],
                 compiler: &'static [&'static str],
                 compile: &'static str,
                 objects: &'static str,
                 stdlib: Option<&'static str>| Case {
        host: LINUX,
        env,
        compilers: compiler,
        compile,
        objects,
        stdlib,
    };
    check(&[
        // The most specific variable wins: triple, underscored triple,
        // HOST_, plain.
        linux(
            &[("CXX", "g++")],
            &["g++"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        linux(
            &[("CXX", "g++"), ("HOST_CXX", "clang++")],
            &["clang++"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        linux(
            &[
                ("CXX", "g++"),
                ("HOST_CXX", "clang++"),
                ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
            ],
            &["g++-12"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        linux(
            &[
                ("CXX", "g++"),
                ("HOST_CXX", "clang++"),
                ("CXX_x86_64_unknown_linux_gnu", "g++-12"),
                ("CXX_x86_64-unknown-linux-gnu", "clang++-14"),
            ],
            &["clang++-14"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        // Another triple's compiler is not ours.
        linux(
            &[("CXX_aarch64-unknown-linux-gnu", "aarch64-linux-gnu-g++")],
            GNU_CXX,
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        // A blank compiler names none: the next variable, then the defaults.
        linux(
            &[("HOST_CXX", " "), ("CXX", "clang++")],
            &["clang++"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        linux(
            &[("CXX", "")],
            GNU_CXX,
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        // Leading arguments stay in front of the flags.
        linux(
            &[("CXX", "ccache g++")],
            &["ccache g++"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        // The user's flags come first, so exceptions, RTTI, the standard
        // and the optimisation cannot be switched back.
        linux(
            &[(
                "CXXFLAGS",
                "-fexceptions  -frtti -O0 -std=gnu++20 -march=native",
            )],
            GNU_CXX,
            "-fexceptions -frtti -O0 -std=gnu++20 -march=native -std=c++17 {O} -fno-exceptions \
             -fno-rtti -fPIC -fvisibility=hidden -w -I/u/core -c /u/core/{}.cpp -o /o/{}.o",
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        linux(
            &[("CXXFLAGS", "-g"), ("HOST_CXXFLAGS", "-m64")],
            GNU_CXX,
            "-m64 -std=c++17 {O} -fno-exceptions -fno-rtti -fPIC -fvisibility=hidden -w \
             -I/u/core -c /u/core/{}.cpp -o /o/{}.o",
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        // An empty HOST_CXXFLAGS is an answer: no flags, plain CXXFLAGS unread.
        linux(
            &[("CXXFLAGS", "-g"), ("HOST_CXXFLAGS", "")],
            GNU_CXX,
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        // The standard library: libc++ by request, none when empty.
        linux(
            &[("CXX", "clang++"), ("CXXSTDLIB", "c++")],
            &["clang++"],
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("c++"),
        ),
        linux(
            &[("CXXSTDLIB", "")],
            GNU_CXX,
            UNIX_FLAGS,
            UNIX_OBJECTS,
            None,
        ),
        linux(
            &[
                ("CXXSTDLIB", "stdc++"),
                ("CXXSTDLIB_x86_64_unknown_linux_gnu", "c++"),
            ],
            GNU_CXX,
            UNIX_FLAGS,
            UNIX_OBJECTS,
            Some("c++"),
        ),
    ]);
}

#[test]
fn the_environment_on_other_hosts() {
    check(&[
        Case {
            host: "aarch64-apple-darwin",
            env: &[("CXX", "g++-13"), ("CXXSTDLIB", "stdc++")],
            compilers: &["g++-13"],
            compile: UNIX_FLAGS,
            objects: UNIX_OBJECTS,
            stdlib: Some("stdc++"),
        },
        Case {
            host: "x86_64-unknown-freebsd",
            env: &[("CXXFLAGS", "-I/usr/local/include")],
            compilers: CLANG_CXX,
            compile: "-I/usr/local/include -std=c++17 {O} -fno-exceptions -fno-rtti -fPIC \
                      -fvisibility=hidden -w -I/u/core -c /u/core/{}.cpp -o /o/{}.o",
            objects: UNIX_OBJECTS,
            stdlib: Some("c++"),
        },
        // clang-cl, also behind a wrapper, takes cl's options.
        Case {
            host: "x86_64-pc-windows-msvc",
            env: &[("CXX", "clang-cl")],
            compilers: &["clang-cl"],
            compile: MSVC_FLAGS,
            objects: MSVC_OBJECTS,
            stdlib: None,
        },
        Case {
            host: "x86_64-pc-windows-msvc",
            env: &[
                ("CXX", r"sccache C:\VS\bin\CL.EXE"),
                ("CXXFLAGS", "/EHsc /W4"),
            ],
            compilers: &[r"sccache C:\VS\bin\CL.EXE"],
            compile: r"/EHsc /W4 /nologo /std:c++17 {/O} /EHs-c- /GR- /MD /w /IC:\u\core /c /FoC:\o\{}.obj C:\u\core\{}.cpp",
            objects: MSVC_OBJECTS,
            stdlib: None,
        },
        // A static C runtime when the host's Rust links one.
        Case {
            host: "x86_64-pc-windows-msvc",
            env: &[
                ("TARGET", "x86_64-pc-windows-msvc"),
                ("CARGO_CFG_TARGET_FEATURE", "fxsr,sse,sse2,crt-static"),
            ],
            compilers: &["cl.exe"],
            compile: r"/nologo /std:c++17 {/O} /EHs-c- /GR- /MT /w /IC:\u\core /c /FoC:\o\{}.obj C:\u\core\{}.cpp",
            objects: MSVC_OBJECTS,
            stdlib: None,
        },
        // Only the feature itself, not one whose name begins the same.
        Case {
            host: "x86_64-pc-windows-msvc",
            env: &[
                ("TARGET", "x86_64-pc-windows-msvc"),
                ("CARGO_CFG_TARGET_FEATURE", "crt-static-dylib,sse2"),
            ],
            compilers: &["cl.exe"],
            compile: MSVC_FLAGS,
            objects: MSVC_OBJECTS,
            stdlib: None,
        },
        // Features of another target say nothing about the host.
        Case {
            host: "x86_64-pc-windows-msvc",
            env: &[
                ("TARGET", "x86_64-unknown-linux-musl"),
                ("CARGO_CFG_TARGET_FEATURE", "crt-static"),
            ],
            compilers: &["cl.exe"],
            compile: MSVC_FLAGS,
            objects: MSVC_OBJECTS,
            stdlib: None,
        },
        // Clang or GCC on an MSVC host: GNU options, MSVC's runtime.
        Case {
            host: "x86_64-pc-windows-msvc",
            env: &[("CXX", "clang++")],
            compilers: &["clang++"],
            compile: r"-std=c++17 {O} -fno-exceptions -fno-rtti -w -IC:\u\core -c C:\u\core\{}.cpp -o C:\o\{}.o",
            objects: MINGW_OBJECTS,
            stdlib: None,
        },
        Case {
            host: "x86_64-pc-windows-gnu",
            env: &[("CXX_x86_64-pc-windows-gnu", "x86_64-w64-mingw32-g++")],
            compilers: &["x86_64-w64-mingw32-g++"],
            compile: MINGW_FLAGS,
            objects: MINGW_OBJECTS,
            stdlib: Some("stdc++"),
        },
    ]);
}

#[test]
fn every_variable_read_is_watched() {
    let plan = plan_for("aarch64-apple-darwin", &[("CXX", "clang++")]);
    let mut want = Vec::new();
    for name in ["CXX", "CXXFLAGS", "CXXSTDLIB"] {
        want.push(format!("{}_aarch64-apple-darwin", name));
        want.push(format!("{}_aarch64_apple_darwin", name));
        want.push(format!("HOST_{}", name));
        want.push(name.to_string());
    }
    let mut got = plan.watch.clone();
    got.sort();
    want.sort();
    assert_eq!(got, want);
}

/// How a host's compiler is found, and what a failure to find it says.
struct Finding {
    host: &'static str,
    env: &'static [(&'static str, &'static str)],
    var: Option<&'static str>,
    probe: &'static [&'static str],
    says: &'static [&'static str],
}

#[test]
fn only_default_compilers_are_probed_and_failures_say_what_to_do() {
    let cases = [
        Finding {
            host: LINUX,
            env: &[],
            var: None,
            probe: &["--version"],
            says: &[
                "tried c++, g++, clang++",
                "install g++ or clang++",
                "set CXX",
            ],
        },
        Finding {
            host: LINUX,
            env: &[("HOST_CXX", "ccache g++-99")],
            var: Some("HOST_CXX"),
            probe: &["--version"],
            says: &["`ccache g++-99`", "named by HOST_CXX"],
        },
        // cl.exe has no --version; that it starts shows it is there.
        Finding {
            host: "x86_64-pc-windows-msvc",
            env: &[],
            var: None,
            probe: &[],
            says: &["Developer Command Prompt", "cl.exe", "set CXX"],
        },
    ];
    for case in &cases {
        let plan = plan_for(case.host, case.env);
        let context = format!("{} with {:?}", case.host, case.env);
        assert_eq!(plan.compiler_var.as_deref(), case.var, "{}", context);
        assert_eq!(plan.probe, case.probe, "{}", context);
        for phrase in case.says {
            assert!(
                plan.missing.contains(phrase),
                "{}: {:?} lacks {:?}",
                context,
                plan.missing,
                phrase
            );
        }
    }
}

#[test]
fn each_source_gets_its_own_command_and_object() {
    // In the order given, which is the order the compiles start: the level
    // table names unindent before error and lacks a.b.
    let sources: Vec<String> = ["unindent.cpp", "error.cpp", "a.b.cpp"]
        .iter()
        .map(|s| s.to_string())
        .collect();
    let unix = plan_with(LINUX, &[("CXXFLAGS", "-g")], &sources);
    let objects: Vec<String> = (0..3)
        .map(|i| unix.compile(i).last().unwrap().clone())
        .collect();
    assert_eq!(objects, ["/o/unindent.o", "/o/error.o", "/o/a.b.o"]);
    for (line, name) in compiles(&unix).iter().zip(["unindent", "error", "a.b"]) {
        assert!(line.starts_with("-g -std=c++17 "), "{}", line);
        assert!(
            line.ends_with(&format!("-c /u/core/{}.cpp -o /o/{}.o", name, name)),
            "{}",
            line
        );
    }
    assert_eq!(
        unix.link,
        [
            "cargo:rustc-link-arg=/o/unindent.o",
            "cargo:rustc-link-arg=/o/error.o",
            "cargo:rustc-link-arg=/o/a.b.o",
            "cargo:rustc-link-lib=dylib=stdc++",
        ]
    );

    let msvc = plan_with("x86_64-pc-windows-msvc", &[], &sources);
    let tails: Vec<String> = (0..3)
        .map(|i| {
            let c = msvc.compile(i);
            c[c.len() - 2..].join(" ")
        })
        .collect();
    assert_eq!(
        tails,
        [
            r"/FoC:\o\unindent.obj C:\u\core\unindent.cpp",
            r"/FoC:\o\error.obj C:\u\core\error.cpp",
            r"/FoC:\o\a.b.obj C:\u\core\a.b.cpp",
        ]
    );
}

#[test]
fn all_compilers_run_at_once_unless_cargo_has_fewer_jobs() {
    // What cargo's NUM_JOBS says, and how many of the four compiles may
    // run at once.
    let all = SOURCES.len();
    let cases: &[(Option<&str>, usize)] = &[
        (None, all),
        (Some("1"), 1),
        (Some("2"), 2),
        (Some(" 2\n"), 2),
        (Some("3"), 3),
        (Some("4"), all),
        (Some("15"), all),
        (Some("64"), all),
        (Some("18446744073709551617"), all),
        (Some("02"), 2),
        (Some("2x"), all),
        // Nonsense is no reason to build one file at a time.
        (Some("0"), all),
        (Some("-1"), all),
        (Some("two"), all),
        (Some(""), all),
    ];
    for (num_jobs, want) in cases {
        let env: Vec<(&str, &str)> = num_jobs.iter().map(|n| ("NUM_JOBS", *n)).collect();
        let plan = plan_for(LINUX, &env);
        assert_eq!(plan.jobs, *want, "NUM_JOBS={:?}", num_jobs);
    }
}

/// How each level is spelled, from none to the most; MSVC has no level
/// between none and `/O1`.
const GNU_LEVELS: [&str; 4] = ["-O0", "-Og", "-O1", "-O2"];
const MSVC_LEVELS: [&str; 4] = ["/Od", "/O1", "/O1", "/O2"];

#[test]
fn each_file_gets_its_level_and_a_file_the_table_lacks_the_default() {
    // A name in the table that is no file of the core (one renamed or
    // split) would leave its successor at the default unnoticed.
    let core = concat!(env!("CARGO_MANIFEST_DIR"), "/core");
    for &(name, level) in toolchain::LEVELS {
        assert!(
            std::path::Path::new(core).join(name).is_file(),
            "the level table names {}, which is not in core/",
            name
        );
        assert!(level <= 3, "{}: level {}", name, level);
        assert_eq!(toolchain::level(name), level, "{}", name);
    }
    assert_eq!(toolchain::level("later.cpp"), toolchain::DEFAULT_LEVEL);
    // Whole names only.
    assert_eq!(toolchain::level("xlib.cpp"), toolchain::DEFAULT_LEVEL);
    assert_eq!(toolchain::level("lib"), toolchain::DEFAULT_LEVEL);

    let sources: Vec<String> = toolchain::LEVELS
        .iter()
        .map(|(name, _)| name.to_string())
        .collect();
    let gnu = plan_with(LINUX, &[("CXXFLAGS", "-O3")], &sources);
    let msvc = plan_with("x86_64-pc-windows-msvc", &[], &sources);
    for (i, &(name, level)) in toolchain::LEVELS.iter().enumerate() {
        // The user's -O3 comes first; the file's own level is the last
        // word the compiler reads on it.
        let last = |command: &[String], spellings: &[&str]| {
            let mut found = None;
            for word in command {
                if spellings.contains(&word.as_str()) || word == "-O3" {
                    found = Some(word.clone());
                }
            }
            found
        };
        let want_gnu = GNU_LEVELS[level];
        let want_msvc = MSVC_LEVELS[level];
        assert_eq!(
            last(&gnu.compile(i), &GNU_LEVELS).as_deref(),
            Some(want_gnu),
            "{}",
            name
        );
        assert_eq!(
            last(&msvc.compile(i), &MSVC_LEVELS).as_deref(),
            Some(want_msvc),
            "{}",
            name
        );
    }
}

#[test]
fn compiles_start_in_the_level_tables_order_then_by_name() {
    // The table lists the longest compiles first; the core's own files,
    // as build.rs finds them (sorted), must come out in its order, every
    // one of them once, and a file it lacks after them in the order given.
    let mut files = support::core_sources();
    for file in &files {
        assert!(
            toolchain::LEVELS.iter().any(|(name, _)| name == file),
            "{} is not in the level table, so it starts last, whatever its compile costs",
            file
        );
    }
    files.push("later.cpp".to_string());
    files.insert(0, "earlier.cpp".to_string());
    let ordered = toolchain::in_start_order(&files);
    let mut want: Vec<String> = toolchain::LEVELS
        .iter()
        .map(|(name, _)| name.to_string())
        .filter(|name| files.contains(name))
        .collect();
    want.push("earlier.cpp".to_string());
    want.push("later.cpp".to_string());
    assert_eq!(ordered, want);

    let plan = plan_with(LINUX, &[], &files);
    let started: Vec<&str> = plan
        .sources
        .iter()
        .map(|path| path.rsplit('/').next().unwrap())
        .collect();
    assert_eq!(started, want.iter().map(String::as_str).collect::<Vec<_>>());
    for (i, source) in plan.sources.iter().enumerate() {
        let stem = source.rsplit('/').next().unwrap().trim_end_matches(".cpp");
        assert!(
            plan.objects[i].ends_with(&format!("/{}.o", stem)),
            "{}",
            plan.objects[i]
        );
        assert!(plan.link[i].ends_with(&plan.objects[i]), "{}", plan.link[i]);
        assert_eq!(plan.levels[i], GNU_LEVELS[toolchain::level(&want[i])]);
    }
}

#[test]
fn the_minor_release_is_read_from_rustc_version() {
    let cases: &[(&str, Option<u32>)] = &[
        ("rustc 1.63.0", Some(63)),
        ("rustc 1.95.0 (59807616e 2026-04-14)\n", Some(95)),
        // Debian's rustc-web says where it was built from.
        (
            "rustc 1.85.0 (4d91de4e4 2025-02-17) (built from a source tarball)",
            Some(85),
        ),
        ("rustc 1.97.0-nightly (0123456789 2026-12-01)", Some(97)),
        ("rustc 1.100.2", Some(100)),
        ("rustc 2.0.0", None),
        ("rustc 1.x", None),
        ("rustc 1.63", None),
        ("cargo 1.63.0", None),
        ("", None),
        ("rustc 1.99999999999.0", None),
    ];
    for (line, want) in cases {
        assert_eq!(toolchain::rustc_minor(line), *want, "{:?}", line);
    }
}

/// Only a nightly or a locally built compiler takes `#![feature]`, so only
/// there does `build.rs` spend a compile probing for an unstable API.
#[test]
fn compilers_that_take_features() {
    let cases: &[(&str, bool)] = &[
        ("rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\n", true),
        ("rustc 1.90.0-dev", true),
        ("rustc 1.95.0 (59807616e 2026-04-14)", false),
        ("rustc 1.96.0-beta.3 (0123456 2026-05-01)", false),
        ("rustc 1.63.0", false),
        (
            "rustc 1.85.0 (4d91de4e4 2025-02-17) (built from a source tarball)",
            false,
        ),
        ("clippy-driver 1.97.0-nightly", false),
        ("", false),
    ];
    for (line, want) in cases {
        assert_eq!(toolchain::takes_features(line), *want, "{:?}", line);
    }
}

/// The C++ test, sanitizer, valgrind and fuzz builds compile the core in
/// the language the crate ships it in: CMakeLists.txt's core flags are
/// exactly the language flags the plan gives a Linux build.
#[test]
fn the_cmake_build_of_the_core_speaks_the_shipped_language() {
    let cmake =
        match std::fs::read_to_string(concat!(env!("CARGO_MANIFEST_DIR"), "/CMakeLists.txt")) {
            Ok(text) => text,
            // The package carries no CMake build to hold to the plan.
            Err(_) => {
                println!("toolchain: no CMakeLists.txt here (a package), nothing to compare");
                return;
            }
        };
    let line = cmake
        .lines()
        .find(|l| l.trim_start().starts_with("set(UNVELL_CORE_FLAGS"))
        .expect("CMakeLists.txt sets UNVELL_CORE_FLAGS");
    let mut cmake_flags: Vec<&str> = line
        .trim()
        .trim_start_matches("set(UNVELL_CORE_FLAGS")
        .trim_end_matches(')')
        .split_whitespace()
        .collect();
    cmake_flags.sort_unstable();
    let plan = plan_for(LINUX, &[]);
    let shipped = plan.compile(0);
    let mut language: Vec<&str> = shipped
        .iter()
        .map(String::as_str)
        .filter(|f| f.starts_with("-fno-") || f.starts_with("-fvisibility"))
        .collect();
    language.sort_unstable();
    assert_eq!(cmake_flags, language, "shipped: {:?}", shipped);
}
