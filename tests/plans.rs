//! The commands build.rs runs for each host and environment. CI builds on
//! Linux only, so for the other hosts this table is the check: it holds the
//! exact compiler and link lines the build script would use.

mod support;

use support::planner;

use planner::{plan, Paths, Plan};

/// Paths as cargo would give them on the host: Windows ones with
/// backslashes, so the unit and object names are joined the same way.
fn paths<'a>(
    host: &str,
    sources: &'a [String],
    sizes: &'a [u64],
    costs: &'a [String],
) -> Paths<'a> {
    if host.contains("-windows") {
        Paths {
            core: r"C:\u\core",
            sources,
            sizes,
            costs,
            out_dir: r"C:\o",
        }
    } else {
        Paths {
            core: "/u/core",
            sources,
            sizes,
            costs,
            out_dir: "/o",
        }
    }
}

/// The sources every table case is planned with, by name, and their sizes.
/// None of them is one of the core's `light-files`, so all take one level.
const SOURCES: [(&str, u64); 4] = [
    ("emit.cpp", 900),
    ("later.cpp", 100),
    ("read.cpp", 300),
    ("tokens.cpp", 500),
];

/// The units `UNITS` makes of them when cargo grants enough jobs.
fn table_units() -> usize {
    planner::UNITS.min(SOURCES.len())
}

fn plan_for(host: &str, env: &[(&str, &str)]) -> Plan {
    let sources: Vec<String> = SOURCES.iter().map(|s| s.0.to_string()).collect();
    let sizes: Vec<u64> = SOURCES.iter().map(|s| s.1).collect();
    plan_sized(host, env, &sources, &sizes)
}

/// The plan of `sources`, each weighing its size: no cost is known.
fn plan_sized(host: &str, env: &[(&str, &str)], sources: &[String], sizes: &[u64]) -> Plan {
    plan_costed(host, env, sources, sizes, &[])
}

fn plan_costed(
    host: &str,
    env: &[(&str, &str)],
    sources: &[String],
    sizes: &[u64],
    costs: &[String],
) -> Plan {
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
    plan(host, &var, &paths(host, sources, sizes, costs))
}

/// The level the core's flags give GNU-style and MSVC-style compilers,
/// which the expected commands name as `{O}` and `{/O}`.
fn levels() -> (String, String) {
    (
        planner::core_flags("level").join(" "),
        planner::core_flags("msvc-level").join(" "),
    )
}

/// What one host and environment must produce. `compile` is everything
/// after the compiler for one unit, `{}` standing for its number and
/// `{O}` (`{/O}` in MSVC's spelling) for the core's level; `objects` names
/// each object the linker is given, as `{}`; `stdlib` the C++ library
/// linked, if any.
struct Case {
    host: &'static str,
    env: &'static [(&'static str, &'static str)],
    compilers: &'static [&'static str],
    compile: &'static str,
    objects: &'static str,
    stdlib: Option<&'static str>,
}

const UNIX_FLAGS: &str = "-std=c++17 -fno-exceptions -fno-rtti -fPIC -fvisibility=hidden -w \
                          -I/u/core -c {O} /o/unvell-core-{}.cpp -o /o/unvell-core-{}.o";
const UNIX_OBJECTS: &str = "/o/unvell-core-{}.o";
const GNU_CXX: &[&str] = &["c++", "g++", "clang++"];
const CLANG_CXX: &[&str] = &["c++", "clang++", "g++"];
const MINGW_FLAGS: &str = r"-std=c++17 -fno-exceptions -fno-rtti -w -IC:\u\core -c {O} C:\o\unvell-core-{}.cpp -o C:\o\unvell-core-{}.o";
const MINGW_OBJECTS: &str = r"C:\o\unvell-core-{}.o";
const MSVC_FLAGS: &str = r"/nologo /std:c++17 /EHs-c- /GR- /MD /w /IC:\u\core /c {/O} /FoC:\o\unvell-core-{}.obj C:\o\unvell-core-{}.cpp";
const MSVC_OBJECTS: &str = r"C:\o\unvell-core-{}.obj";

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
    (0..plan.units.len())
        .map(|i| plan.compile(i).join(" "))
        .collect()
}

fn check(cases: &[Case]) {
    let mut failures = Vec::new();
    for case in cases {
        let plan = plan_for(case.host, case.env);
        let compilers = plan.compilers.clone();
        let (gnu_level, msvc_level) = levels();
        let mut link: Vec<String> = (0..table_units())
            .map(|i| {
                format!(
                    "cargo:rustc-link-arg={}",
                    case.objects.replace("{}", &i.to_string())
                )
            })
            .collect();
        if let Some(stdlib) = case.stdlib {
            link.push(format!("cargo:rustc-link-lib=dylib={}", stdlib));
        }
        let got = (compilers, compiles(&plan), plan.link);
        let want = (
            case.compilers.iter().map(|c| c.to_string()).collect(),
            (0..table_units())
                .map(|i| {
                    case.compile
                        .replace("{}", &i.to_string())
                        .replace("{O}", &gnu_level)
                        .replace("{/O}", &msvc_level)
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
            "-fexceptions -frtti -O0 -std=gnu++20 -march=native -std=c++17 -fno-exceptions \
             -fno-rtti -fPIC -fvisibility=hidden -w -I/u/core -c {O} /o/unvell-core-{}.cpp \
             -o /o/unvell-core-{}.o",
            UNIX_OBJECTS,
            Some("stdc++"),
        ),
        linux(
            &[("CXXFLAGS", "-g"), ("HOST_CXXFLAGS", "-m64")],
            GNU_CXX,
            "-m64 -std=c++17 -fno-exceptions -fno-rtti -fPIC -fvisibility=hidden -w \
             -I/u/core -c {O} /o/unvell-core-{}.cpp -o /o/unvell-core-{}.o",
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
            compile: "-I/usr/local/include -std=c++17 -fno-exceptions -fno-rtti -fPIC \
                      -fvisibility=hidden -w -I/u/core -c {O} /o/unvell-core-{}.cpp \
                      -o /o/unvell-core-{}.o",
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
            compile: r"/EHsc /W4 /nologo /std:c++17 /EHs-c- /GR- /MD /w /IC:\u\core /c {/O} /FoC:\o\unvell-core-{}.obj C:\o\unvell-core-{}.cpp",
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
            compile: r"/nologo /std:c++17 /EHs-c- /GR- /MT /w /IC:\u\core /c {/O} /FoC:\o\unvell-core-{}.obj C:\o\unvell-core-{}.cpp",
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
            compile: MINGW_FLAGS,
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

/// The core's files in each unit of `plan`, as its `#include` lines name
/// them, checked to be nothing but such lines.
fn files_of(plan: &Plan) -> Vec<Vec<String>> {
    plan.unit_text
        .iter()
        .map(|text| {
            text.lines()
                .map(|line| {
                    line.strip_prefix("#include \"")
                        .and_then(|rest| rest.strip_suffix('"'))
                        .unwrap_or_else(|| panic!("not an include: {:?}", line))
                        .to_string()
                })
                .collect()
        })
        .collect()
}

#[test]
fn the_units_hold_every_file_once_in_parts_of_about_one_size() {
    let names = |list: &[&str]| list.iter().map(|s| s.to_string()).collect::<Vec<_>>();
    // Sources by name with their sizes, the units wanted (each unit's
    // files in the order given) when the plan makes `units` of them.
    struct Split {
        sources: &'static [(&'static str, u64)],
        units: usize,
        want: &'static [&'static [&'static str]],
    }
    let cases = [
        // The largest first, each to the lightest unit: 900 | 500+300+100.
        Split {
            sources: &SOURCES,
            units: 2,
            want: &[&["emit.cpp"], &["later.cpp", "read.cpp", "tokens.cpp"]],
        },
        // 900 | 500 | 300+100.
        Split {
            sources: &SOURCES,
            units: 3,
            want: &[&["emit.cpp"], &["tokens.cpp"], &["later.cpp", "read.cpp"]],
        },
        Split {
            sources: &SOURCES,
            units: 1,
            want: &[&["emit.cpp", "later.cpp", "read.cpp", "tokens.cpp"]],
        },
        // Of equal sizes the first by name goes first; no unit is left
        // empty when files are as many as units.
        Split {
            sources: &[("a.cpp", 10), ("b.cpp", 10), ("c.cpp", 10)],
            units: 3,
            want: &[&["a.cpp"], &["b.cpp"], &["c.cpp"]],
        },
        Split {
            sources: &[("a.cpp", 10), ("b.cpp", 10), ("c.cpp", 10)],
            units: 2,
            want: &[&["a.cpp", "c.cpp"], &["b.cpp"]],
        },
        // An empty file still belongs to a unit.
        Split {
            sources: &[("a.cpp", 0), ("b.cpp", 7), ("c.cpp", 0)],
            units: 2,
            want: &[&["b.cpp"], &["a.cpp", "c.cpp"]],
        },
    ];
    for case in &cases {
        if case.units > planner::UNITS {
            continue;
        }
        let sources: Vec<String> = case.sources.iter().map(|s| s.0.to_string()).collect();
        let sizes: Vec<u64> = case.sources.iter().map(|s| s.1).collect();
        let jobs = case.units.to_string();
        let plan = plan_sized(LINUX, &[("NUM_JOBS", &jobs)], &sources, &sizes);
        let want: Vec<Vec<String>> = case.want.iter().map(|unit| names(unit)).collect();
        assert_eq!(
            files_of(&plan),
            want,
            "{:?} in {}",
            case.sources,
            case.units
        );
        let files: Vec<String> = want.iter().map(|unit| unit.join(", ")).collect();
        assert_eq!(plan.unit_files, files);
    }

    // The core's own files, as build.rs lists them: each in exactly one
    // unit, whatever the jobs.
    let (core, sizes) = core_files();
    for jobs in 1..=planner::UNITS + 1 {
        let plan = plan_core(LINUX, &[("NUM_JOBS", &jobs.to_string())], &core, &sizes);
        let mut all: Vec<String> = files_of(&plan).concat();
        all.sort();
        assert_eq!(all, core, "NUM_JOBS={}", jobs);
        assert!(files_of(&plan).iter().all(|unit| !unit.is_empty()));
    }
}

#[test]
fn one_unit_a_job_cargo_grants_up_to_the_most() {
    // What cargo's NUM_JOBS says, and how many units the table's four
    // sources make.
    let most = table_units();
    let cases: &[(Option<&str>, usize)] = &[
        (None, most),
        (Some("1"), 1),
        (Some("2"), 2.min(most)),
        (Some(" 2\n"), 2.min(most)),
        (Some("3"), 3.min(most)),
        (Some("4"), most),
        (Some("15"), most),
        (Some("64"), most),
        (Some("18446744073709551617"), most),
        (Some("02"), 2.min(most)),
        (Some("2x"), most),
        // Nonsense is no reason to build the core in one unit.
        (Some("0"), most),
        (Some("-1"), most),
        (Some("two"), most),
        (Some(""), most),
    ];
    for (num_jobs, want) in cases {
        let env: Vec<(&str, &str)> = num_jobs.iter().map(|n| ("NUM_JOBS", *n)).collect();
        let plan = plan_for(LINUX, &env);
        assert_eq!(plan.units.len(), *want, "NUM_JOBS={:?}", num_jobs);
        assert_eq!(plan.objects.len(), *want);
        assert_eq!(plan.unit_text.len(), *want);
    }
    // Never more units than files.
    let one = ["only.cpp".to_string()];
    assert_eq!(
        plan_sized(LINUX, &[], &one, &[5]).units,
        ["/o/unvell-core-0.cpp"]
    );
}

/// The plan of the core's own files, as build.rs makes it: weighed by the
/// costs of the core's flags.
fn plan_core(host: &str, env: &[(&str, &str)], core: &[String], sizes: &[u64]) -> Plan {
    plan_costed(host, env, core, sizes, &planner::core_flags("costs"))
}

/// The core's own files, as build.rs lists them, with their sizes.
fn core_files() -> (Vec<String>, Vec<u64>) {
    let core = support::core_sources();
    let sizes = core
        .iter()
        .map(|name| {
            std::fs::metadata(
                std::path::Path::new(env!("CARGO_MANIFEST_DIR"))
                    .join("core")
                    .join(name),
            )
            .unwrap()
            .len()
        })
        .collect();
    (core, sizes)
}

#[test]
fn the_core_is_compiled_at_its_levels_whatever_the_user_asks() {
    // The user's level comes first; the core's is the last the compiler
    // reads, in every unit: `light-level` in a unit of `light-files`,
    // `level` in any other.
    let (gnu_level, msvc_level) = levels();
    let gnu_light = planner::core_flags("light-level").join(" ");
    let msvc_light = planner::core_flags("msvc-light-level").join(" ");
    for level in [&gnu_level, &gnu_light] {
        assert!(level.starts_with("-O") && !level.contains(' '), "{}", level);
    }
    for level in [&msvc_level, &msvc_light] {
        assert!(level.starts_with("/O") && !level.contains(' '), "{}", level);
    }
    assert_ne!(gnu_level, gnu_light);
    let light = planner::core_flags("light-files");
    let (core, sizes) = core_files();
    for name in &light {
        assert!(
            core.contains(name),
            "light-files names {}, not in core/",
            name
        );
    }
    let hosts = [
        (LINUX, ("CXXFLAGS", "-O3 -Os"), &gnu_level, &gnu_light, "-O"),
        (
            "x86_64-pc-windows-msvc",
            ("CXXFLAGS", "/O2 /Ox"),
            &msvc_level,
            &msvc_light,
            "/O",
        ),
    ];
    for (host, flags, level, light_level, prefix) in hosts {
        for jobs in ["1", "2", "3", "8"] {
            let plan = plan_core(host, &[flags, ("NUM_JOBS", jobs)], &core, &sizes);
            let files = files_of(&plan);
            for (unit, held) in files.iter().enumerate() {
                let command = plan.compile(unit);
                let last = command.iter().rfind(|w| w.starts_with(prefix));
                let lighter = light.contains(&held[0]);
                let want = if lighter { light_level } else { level };
                assert_eq!(last, Some(want), "{:?}", command);
                assert!(
                    held.iter().all(|f| light.contains(f) == lighter),
                    "unit {} mixes levels: {:?}",
                    unit,
                    held
                );
            }
        }
    }
}

#[test]
fn the_core_gets_a_unit_a_job_and_a_unit_a_level_at_least() {
    let (core, sizes) = core_files();
    let light = planner::core_flags("light-files");
    // (jobs, units). One job: still a unit of each level, which take less
    // CPU together than the whole core at the higher level.
    let mut cases: Vec<(String, usize)> =
        vec![("1".to_string(), 2), ("64".to_string(), planner::UNITS)];
    for jobs in 2..=planner::UNITS + 1 {
        cases.push((jobs.to_string(), jobs.min(planner::UNITS)));
    }
    for (jobs, units) in &cases {
        let plan = plan_core(LINUX, &[("NUM_JOBS", jobs)], &core, &sizes);
        let files = files_of(&plan);
        assert_eq!(plan.units.len(), *units, "NUM_JOBS={}", jobs);
        let light_units = files.iter().filter(|u| light.contains(&u[0])).count();
        assert!(
            light_units >= 1 && light_units < *units,
            "NUM_JOBS={}: {:?}",
            jobs,
            files
        );
        let mut all = files.concat();
        all.sort();
        assert_eq!(all, core, "NUM_JOBS={}", jobs);
    }
}

#[test]
fn the_core_costs_name_its_files() {
    // Every file of the core has its measured cost, and every cost names a
    // file of the core: a file added or renamed without one would be dealt
    // by its bytes, which say little of what it costs.
    let (core, _) = core_files();
    let mut named = Vec::new();
    for entry in planner::core_flags("costs") {
        let (name, ms) = entry
            .split_once('=')
            .unwrap_or_else(|| panic!("cost {:?} is not name=ms", entry));
        let ms: u32 = ms
            .parse()
            .unwrap_or_else(|_| panic!("cost {:?} is no number of milliseconds", entry));
        assert!(ms > 0, "{}", entry);
        assert!(
            core.iter().any(|f| f == name),
            "costs names {}, not in core/",
            name
        );
        named.push(name.to_string());
    }
    named.sort();
    assert_eq!(named, core, "costs: one for each file of core/");
}

#[test]
fn files_are_dealt_by_their_costs_and_the_units_to_the_costlier_level() {
    let names = |list: &[&str]| list.iter().map(|s| s.to_string()).collect::<Vec<_>>();
    let light = planner::core_flags("light-files");
    let (l0, l1, l2) = (light[0].as_str(), light[1].as_str(), light[2].as_str());
    // Sources with sizes, their costs, the jobs, and the units wanted: the
    // level's units first, the light ones after.
    struct Dealt<'a> {
        sources: Vec<(&'a str, u64)>,
        costs: &'a [&'a str],
        jobs: usize,
        want: Vec<Vec<&'a str>>,
    }
    let cases = [
        // The costs, not the bytes: the small costly file alone.
        Dealt {
            sources: vec![("a.cpp", 100), ("b.cpp", 9000), ("c.cpp", 9000)],
            costs: &["a.cpp=50", "b.cpp=20", "c.cpp=20"],
            jobs: 2,
            want: vec![vec!["a.cpp"], vec!["b.cpp", "c.cpp"]],
        },
        // A file without a cost weighs its bytes, 300 a millisecond:
        // c.cpp is 40 ms, a.cpp 30, b.cpp 10 (malformed costs are none).
        Dealt {
            sources: vec![("a.cpp", 300), ("b.cpp", 3000), ("c.cpp", 12_000)],
            costs: &["a.cpp=30", "b.cpp=x", "b.cpp=", "cc.cpp=1", "b.cp=1"],
            jobs: 2,
            want: vec![vec!["c.cpp"], vec!["a.cpp", "b.cpp"]],
        },
        // Three jobs, two levels: the third unit to the level whose unit
        // costs more, here the light one (60 against 30)...
        Dealt {
            sources: vec![("a.cpp", 1), ("b.cpp", 1), (l0, 1), (l1, 1)],
            costs: &[
                "a.cpp=10",
                "b.cpp=20",
                &format!("{}=30", l0),
                &format!("{}=30", l1),
            ],
            jobs: 3,
            want: vec![vec!["a.cpp", "b.cpp"], vec![l0], vec![l1]],
        },
        // ...and here the other (80 against 60), though it has fewer bytes.
        Dealt {
            sources: vec![("a.cpp", 1), ("b.cpp", 1), (l0, 900), (l1, 900)],
            costs: &[
                "a.cpp=40",
                "b.cpp=40",
                &format!("{}=30", l0),
                &format!("{}=30", l1),
            ],
            jobs: 3,
            want: vec![vec!["a.cpp"], vec!["b.cpp"], vec![l0, l1]],
        },
        // Of equal costs (90 each), the higher level.
        Dealt {
            sources: vec![("a.cpp", 1), ("b.cpp", 1), (l0, 1), (l1, 1), (l2, 1)],
            costs: &[
                "a.cpp=45",
                "b.cpp=45",
                &format!("{}=30", l0),
                &format!("{}=30", l1),
                &format!("{}=30", l2),
            ],
            jobs: 3,
            want: vec![vec!["a.cpp"], vec!["b.cpp"], vec![l0, l1, l2]],
        },
        // A level has no more units than files, and a unit no file of the
        // other level; of equal files, the first by name to the first unit.
        Dealt {
            sources: vec![("a.cpp", 1), (l0, 1), (l1, 1), (l2, 1)],
            costs: &[
                "a.cpp=90",
                &format!("{}=30", l0),
                &format!("{}=30", l1),
                &format!("{}=30", l2),
            ],
            jobs: 3,
            want: vec![vec!["a.cpp"], vec![l0, l2], vec![l1]],
        },
    ];
    for case in cases {
        let mut sources = case.sources.clone();
        sources.sort();
        let files: Vec<String> = sources.iter().map(|s| s.0.to_string()).collect();
        let sizes: Vec<u64> = sources.iter().map(|s| s.1).collect();
        let costs = names(case.costs);
        let jobs = case.jobs.to_string();
        let plan = plan_costed(LINUX, &[("NUM_JOBS", &jobs)], &files, &sizes, &costs);
        let mut want: Vec<Vec<String>> = case.want.iter().map(|unit| names(unit)).collect();
        for unit in &mut want {
            unit.sort();
        }
        assert_eq!(
            files_of(&plan),
            want,
            "{:?} costing {:?}",
            case.sources,
            costs
        );
    }
}

#[test]
fn units_are_shared_between_the_levels_as_far_as_their_files_go() {
    // Sources named as the core's light files and as others, with the
    // units each level gets for a count of jobs.
    let light = planner::core_flags("light-files");
    assert!(light.len() >= 3, "{:?}", light);
    let names = |n: usize, light_n: usize| -> (Vec<String>, Vec<u64>) {
        let mut sources: Vec<String> = (0..n).map(|i| format!("a{}.cpp", i)).collect();
        sources.extend(light[..light_n].iter().cloned());
        sources.sort();
        let sizes = sources
            .iter()
            .map(|s| if light.contains(s) { 200 } else { 100 })
            .collect();
        (sources, sizes)
    };
    // (plain files, light files, jobs, units at the level, light units)
    let cases: &[(usize, usize, usize, usize, usize)] = &[
        // Each unit to the level whose costliest unit costs more, here
        // by bytes: an odd one to the level with more.
        (4, 3, 4, 2, 2),
        (4, 3, 3, 1, 2),
        (8, 3, 3, 2, 1),
        // A level with fewer files than its half leaves the rest to the
        // other.
        (6, 1, 6, 5, 1),
        (1, 3, 6, 1, 3),
        // Only one level: every unit at it.
        (5, 0, 3, 3, 0),
        (0, 3, 8, 0, 3),
    ];
    for &(plain, lighter, jobs, want_plain, want_light) in cases {
        let (sources, sizes) = names(plain, lighter);
        let plan = plan_sized(LINUX, &[("NUM_JOBS", &jobs.to_string())], &sources, &sizes);
        let files = files_of(&plan);
        let light_units = files.iter().filter(|u| light.contains(&u[0])).count();
        assert_eq!(
            (files.len() - light_units, light_units),
            (want_plain, want_light),
            "{} plain, {} light, {} jobs: {:?}",
            plain,
            lighter,
            jobs,
            files
        );
        // The units of the level come first, then the light ones.
        for (unit, held) in files.iter().enumerate() {
            assert_eq!(light.contains(&held[0]), unit >= want_plain, "{:?}", files);
        }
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
        assert_eq!(planner::rustc_minor(line), *want, "{:?}", line);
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
        assert_eq!(planner::takes_features(line), *want, "{:?}", line);
    }
}

#[test]
fn the_core_flags_are_read_by_whole_key() {
    let cases: &[(&str, &[&str])] = &[
        ("language", &["-std=c++17", "-fno-exceptions", "-fno-rtti"]),
        ("msvc-language", &["/std:c++17", "/EHs-c-", "/GR-"]),
        ("unix", &["-fPIC", "-fvisibility=hidden"]),
        // A key that only begins another's, or ends it, is not that key.
        ("lang", &[]),
        ("msvc", &[]),
        ("guage", &[]),
        ("", &[]),
        // A comment is no key.
        ("#", &[]),
    ];
    for (key, want) in cases {
        assert_eq!(planner::core_flags(key), *want, "{:?}", key);
    }
    assert_eq!(planner::core_flags("level").len(), 1);
    assert_eq!(planner::core_flags("msvc-level").len(), 1);
}

/// Flags of the user's that make objects rustc cannot load: what the plan
/// adds after them to switch them off, or the flag it refuses.
struct Inside {
    host: &'static str,
    env: &'static [(&'static str, &'static str)],
    adds: &'static [&'static str],
    refused: Option<&'static str>,
}

#[test]
fn flags_that_cannot_work_inside_rustc_are_switched_off_or_refused() {
    const MSVC: &str = "x86_64-pc-windows-msvc";
    let cases = [
        Inside {
            host: LINUX,
            env: &[],
            adds: &[],
            refused: None,
        },
        Inside {
            host: LINUX,
            env: &[("CXXFLAGS", "-flto")],
            adds: &["-fno-lto"],
            refused: None,
        },
        Inside {
            host: LINUX,
            env: &[(
                "CXXFLAGS",
                "-O2 -flto=thin -fsanitize=address,undefined -flto=auto",
            )],
            adds: &["-fno-lto", "-fno-sanitize=all"],
            refused: None,
        },
        Inside {
            host: LINUX,
            env: &[(
                "CXXFLAGS",
                "-fprofile-generate=/tmp/p -fprofile-instr-generate",
            )],
            adds: &["-fno-profile-generate", "-fno-profile-instr-generate"],
            refused: None,
        },
        // In the compiler's leading words as in the flags.
        Inside {
            host: LINUX,
            env: &[("CXX", "ccache g++ -flto")],
            adds: &["-fno-lto"],
            refused: None,
        },
        // Their own negations, and flags that only begin alike, are no
        // reason to add anything.
        Inside {
            host: LINUX,
            env: &[(
                "CXXFLAGS",
                "-fno-lto -fno-sanitize=all -fsanitize-recover=all -pgo -pthread",
            )],
            adds: &[],
            refused: None,
        },
        Inside {
            host: LINUX,
            env: &[("CXXFLAGS", "-flto --coverage")],
            adds: &["-fno-lto"],
            refused: Some("--coverage"),
        },
        Inside {
            host: LINUX,
            env: &[("CXXFLAGS", "-pg")],
            adds: &[],
            refused: Some("-pg"),
        },
        Inside {
            host: LINUX,
            env: &[("HOST_CXXFLAGS", "-fprofile-arcs -pg")],
            adds: &[],
            refused: Some("-fprofile-arcs"),
        },
        Inside {
            host: MSVC,
            env: &[("CXXFLAGS", "/GL")],
            adds: &["/GL-"],
            refused: None,
        },
        Inside {
            host: MSVC,
            env: &[("CXXFLAGS", "-GL /O2")],
            adds: &["/GL-"],
            refused: None,
        },
        Inside {
            host: MSVC,
            env: &[("CXXFLAGS", "/fsanitize=address")],
            adds: &[],
            refused: Some("/fsanitize=address"),
        },
        Inside {
            host: MSVC,
            env: &[("CXX", "clang-cl"), ("CXXFLAGS", "-fsanitize=address")],
            adds: &[],
            refused: Some("-fsanitize=address"),
        },
        // MSVC's spelling means nothing to g++, nor g++'s to cl.
        Inside {
            host: LINUX,
            env: &[("CXXFLAGS", "/GL")],
            adds: &[],
            refused: None,
        },
        Inside {
            host: MSVC,
            env: &[("CXXFLAGS", "-flto")],
            adds: &[],
            refused: None,
        },
    ];
    for case in &cases {
        let plan = plan_for(case.host, case.env);
        let baseline = plan_for(case.host, &[]);
        let context = format!("{} with {:?}", case.host, case.env);
        assert_eq!(plan.refused.as_deref(), case.refused, "{}", context);
        let users = case
            .env
            .iter()
            .find(|(k, _)| k.ends_with("CXXFLAGS"))
            .map(|(_, v)| v.split_whitespace().count())
            .unwrap_or(0);
        // The user's flags first, then the core's as without them, the
        // switches just before the last few words (warnings, include, -c,
        // the level).
        let command = plan.compile(0);
        let mut core: Vec<String> = command[users..].to_vec();
        let tail = baseline.compile(0);
        let at = tail.len() - if plan.msvc_flags { 6 } else { 7 };
        let added: Vec<String> = core.drain(at..at + case.adds.len()).collect();
        assert_eq!(added, case.adds, "{}: {:?}", context, command);
        assert_eq!(core, tail, "{}", context);
    }
}

/// What the build script tells the adapter of the compiler that loads it:
/// its release always, the cfgs it checks only where cargo knows
/// `rustc-check-cfg`, line and column from the first release with them,
/// subspans where the probe found them.
#[test]
fn the_release_decides_the_adapter_cfgs() {
    let check = [
        "cargo:rustc-check-cfg=cfg(unvell_span_position)",
        "cargo:rustc-check-cfg=cfg(unvell_literal_subspan)",
    ];
    let position = "cargo:rustc-cfg=unvell_span_position";
    let subspan = "cargo:rustc-cfg=unvell_literal_subspan";
    let cases: &[(u32, bool, &[&str])] = &[
        // A release not told: nothing but what every release takes.
        (0, false, &["cargo:rustc-env=UNVELL_RUSTC_MINOR=0"]),
        (63, false, &["cargo:rustc-env=UNVELL_RUSTC_MINOR=63"]),
        (79, false, &["cargo:rustc-env=UNVELL_RUSTC_MINOR=79"]),
        (
            80,
            false,
            &["cargo:rustc-env=UNVELL_RUSTC_MINOR=80", check[0], check[1]],
        ),
        (
            87,
            true,
            &[
                "cargo:rustc-env=UNVELL_RUSTC_MINOR=87",
                check[0],
                check[1],
                subspan,
            ],
        ),
        (
            88,
            false,
            &[
                "cargo:rustc-env=UNVELL_RUSTC_MINOR=88",
                check[0],
                check[1],
                position,
            ],
        ),
        (
            100,
            true,
            &[
                "cargo:rustc-env=UNVELL_RUSTC_MINOR=100",
                check[0],
                check[1],
                position,
                subspan,
            ],
        ),
        (
            u32::MAX,
            false,
            &[
                "cargo:rustc-env=UNVELL_RUSTC_MINOR=4294967295",
                check[0],
                check[1],
                position,
            ],
        ),
    ];
    for (minor, subspans, want) in cases {
        let got = planner::release_directives(*minor, *subspans);
        let lines: Vec<&str> = got.lines().collect();
        assert_eq!(lines, *want, "{} {}", minor, subspans);
        assert!(got.ends_with('\n'), "{:?}", got);
    }
    assert_eq!(planner::FIRST_RELEASE_WITH_CHECK_CFG, 80);
    assert_eq!(planner::FIRST_RELEASE_WITH_SPAN_POSITION, 88);
}
