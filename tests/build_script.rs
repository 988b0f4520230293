//! build.rs itself, run as cargo runs it, with a C++ compiler that is a
//! shell script around the real one: every core file compiled once, in as
//! many units as the planner makes for cargo's jobs, all at once, one a
//! level on a single job; a failure naming its unit and files; flags that
//! cannot work inside rustc switched off or refused.
#![cfg(unix)]

mod support;

use support::planner;

use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

const ROOT: &str = env!("CARGO_MANIFEST_DIR");

/// build.rs compiled as cargo compiles a build script.
fn build_script(dir: &Path) -> PathBuf {
    let binary = dir.join("build-script");
    let status = Command::new(support::rustc())
        .args(["--edition=2021", "--crate-name", "build_script_build", "-o"])
        .arg(&binary)
        .arg(Path::new(ROOT).join("build.rs"))
        .status()
        .expect("rustc runs");
    assert!(status.success(), "build.rs compiles");
    binary
}

/// A compiler that logs when each compile starts and ends, fails on the
/// file `broken` names, and holds the compile of `held` until `others`
/// other compiles have ended (or 30 s have passed).
fn wrapper(dir: &Path, held: &str, others: usize, broken: &str) -> PathBuf {
    let script = dir.join("cxx");
    let log = dir.join("cxx.log");
    fs::write(
        &script,
        format!(
            "#!/bin/sh\n\
             for a in \"$@\"; do case $a in *.cpp) unit=${{a##*/}};; esac; done\n\
             echo \"start $unit\" >> {log}\n\
             if [ \"$unit\" = {held} ]; then\n\
               tries=0\n\
               while [ \"$(grep -c '^end ' {log})\" -lt {others} ] && [ $tries -lt 300 ]; do\n\
                 sleep 0.1; tries=$((tries + 1))\n\
               done\n\
             fi\n\
             case $unit in {broken}) echo \"broken on purpose\" >&2; echo \"end $unit\" >> {log}; exit 1;; esac\n\
             {cxx} \"$@\"\n\
             status=$?\n\
             echo \"end $unit\" >> {log}\n\
             exit $status\n",
            log = log.display(),
            held = held,
            others = others,
            broken = broken,
            cxx = support::cxx().to_str().unwrap(),
        ),
    )
    .unwrap();
    fs::set_permissions(&script, fs::Permissions::from_mode(0o755)).unwrap();
    script
}

/// The host triple, as rustc names it.
fn host() -> String {
    let output = Command::new(support::rustc()).arg("-vV").output().unwrap();
    let text = String::from_utf8(output.stdout).unwrap();
    text.lines()
        .find_map(|line| line.strip_prefix("host: "))
        .expect("rustc -vV names the host")
        .to_string()
}

fn run(dir: &Path, binary: &Path, cxx: &Path, jobs: &str) -> (Output, Vec<String>) {
    run_with(dir, binary, cxx, jobs, "")
}

fn run_with(
    dir: &Path,
    binary: &Path,
    cxx: &Path,
    jobs: &str,
    cxxflags: &str,
) -> (Output, Vec<String>) {
    let out_dir = dir.join("out");
    let _ = fs::remove_dir_all(&out_dir);
    fs::create_dir_all(&out_dir).unwrap();
    let _ = fs::remove_file(dir.join("cxx.log"));
    let host = &host();
    let output = Command::new(binary)
        .env("CARGO_MANIFEST_DIR", ROOT)
        .env("OUT_DIR", &out_dir)
        .env("HOST", host)
        .env("TARGET", host)
        .env("RUSTC", support::rustc())
        .env("NUM_JOBS", jobs)
        .env("CXX", cxx)
        .env("CXXFLAGS", cxxflags)
        .env_remove(format!("CXXFLAGS_{}", host))
        .env_remove(format!("CXXFLAGS_{}", host.replace('-', "_")))
        .env_remove("HOST_CXXFLAGS")
        .env_remove(format!("CXX_{}", host))
        .env_remove(format!("CXX_{}", host.replace('-', "_")))
        .env_remove("HOST_CXX")
        .output()
        .expect("the build script runs");
    let log = fs::read_to_string(dir.join("cxx.log")).unwrap_or_default();
    (output, log.lines().map(str::to_string).collect())
}

/// The most compiles the log shows running at once.
fn most_at_once(log: &[String]) -> usize {
    let (mut now, mut most) = (0usize, 0usize);
    for line in log {
        if line.starts_with("start ") {
            now += 1;
            most = most.max(now);
        } else {
            now -= 1;
        }
    }
    most
}

/// The core's files each unit the build script wrote holds, by unit.
fn units(dir: &Path) -> Vec<(String, Vec<String>)> {
    let mut units = Vec::new();
    for unit in 0..10 {
        let name = format!("unvell-core-{}.cpp", unit);
        let text = match fs::read_to_string(dir.join("out").join(&name)) {
            Ok(text) => text,
            Err(_) => break,
        };
        let files = text
            .lines()
            .map(|l| {
                l.trim_start_matches("#include \"")
                    .trim_end_matches('"')
                    .to_string()
            })
            .collect();
        units.push((name, files));
    }
    units
}

#[test]
fn every_file_compiles_once_in_units_that_all_compile_at_once() {
    let dir = support::scratch("build-script");
    let binary = build_script(&dir);
    let mut core = support::core_sources();
    core.sort();
    for jobs in ["1", "2", "64"] {
        // The first unit is held until every other has ended: it ends
        // last only if the others ran beside it.
        let most = units_planned(jobs);
        let cxx = wrapper(&dir, "unvell-core-0.cpp", most - 1, "none");
        let (output, log) = run(&dir, &binary, &cxx, jobs);
        assert!(
            output.status.success(),
            "{}",
            String::from_utf8_lossy(&output.stderr)
        );
        let units = units(&dir);
        assert_eq!(units.len(), most, "NUM_JOBS={}: {:?}", jobs, units);
        let mut all: Vec<String> = units.iter().flat_map(|u| u.1.clone()).collect();
        all.sort();
        assert_eq!(all, core, "NUM_JOBS={}", jobs);
        let stdout = String::from_utf8_lossy(&output.stdout);
        for (name, _) in &units {
            let starts = log
                .iter()
                .filter(|l| **l == format!("start {}", name))
                .count();
            assert_eq!(starts, 1, "{} compiled {} times:\n{:?}", name, starts, log);
            let object = dir.join("out").join(name.replace(".cpp", ".o"));
            assert!(object.is_file(), "{}", name);
            let link = format!("cargo:rustc-link-arg={}", object.display());
            assert!(stdout.lines().any(|l| l == link), "{} is not linked", name);
        }
        // Every unit started before any ended.
        assert_eq!(most_at_once(&log), most, "{:?}", log);
        assert_eq!(log.last().unwrap(), "end unvell-core-0.cpp", "{:?}", log);
    }
}

/// How many units the planner makes of the core for `jobs`.
fn units_planned(jobs: &str) -> usize {
    let core = support::core_sources();
    let sizes: Vec<u64> = core
        .iter()
        .map(|name| {
            fs::metadata(Path::new(ROOT).join("core").join(name))
                .unwrap()
                .len()
        })
        .collect();
    let var = |name: &str| match name {
        "NUM_JOBS" => Some(jobs.to_string()),
        _ => None,
    };
    let costs = planner::core_flags("costs");
    let paths = planner::Paths {
        core: "core",
        sources: &core,
        sizes: &sizes,
        costs: &costs,
        out_dir: "out",
    };
    planner::plan(&host(), &var, &paths).units.len()
}

#[test]
fn a_failing_compile_fails_the_build_naming_its_unit_and_files_after_the_others_end() {
    let dir = support::scratch("build-script-failure");
    let binary = build_script(&dir);
    let cxx = wrapper(&dir, "none", 0, "unvell-core-0.cpp");
    let (output, log) = run(&dir, &binary, &cxx, "4");
    assert!(!output.status.success());
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(stderr.contains("broken on purpose"), "{}", stderr);
    let files = units(&dir)[0].1.join(", ");
    assert!(
        stderr.contains(&format!(
            "` failed on {}, which holds {} of the core (its messages are above)",
            dir.join("out/unvell-core-0.cpp").display(),
            files
        )),
        "{}",
        stderr
    );
    // Every compile that started has ended, and no cargo directive went out.
    let starts = log.iter().filter(|l| l.starts_with("start ")).count();
    let ends = log.iter().filter(|l| l.starts_with("end ")).count();
    assert_eq!(starts, ends, "{:?}", log);
    assert!(!String::from_utf8_lossy(&output.stdout).contains("cargo:"));
}

/// The symbols `nm` finds defined in `object`, and those it needs.
fn symbols(object: &Path) -> (Vec<String>, Vec<String>) {
    let output = Command::new("nm").arg(object).output().expect("nm runs");
    assert!(output.status.success(), "nm {}", object.display());
    let (mut defined, mut undefined) = (Vec::new(), Vec::new());
    for line in String::from_utf8_lossy(&output.stdout).lines() {
        let words: Vec<&str> = line.split_whitespace().collect();
        match words[..] {
            ["U", name] => undefined.push(name.to_string()),
            [_, "T", name] => defined.push(name.to_string()),
            _ => {}
        }
    }
    (defined, undefined)
}

#[test]
fn lto_and_sanitizers_of_the_user_are_switched_off_for_the_core() {
    // With them the objects hold no machine code, or call a runtime
    // rustc does not load: the proc macro would lack unvell_expand.
    let dir = support::scratch("build-script-lto");
    let binary = build_script(&dir);
    let cxx = wrapper(&dir, "none", 0, "none");
    let (output, _) = run_with(
        &dir,
        &binary,
        &cxx,
        "1",
        "-flto -fsanitize=address,undefined",
    );
    assert!(
        output.status.success(),
        "{}",
        String::from_utf8_lossy(&output.stderr)
    );
    let object = dir.join("out/unvell-core-0.o");
    // Machine code: not LLVM bitcode, nor GCC's LTO sections (which nm
    // would read through its plugin as if they were code).
    let bytes = fs::read(&object).unwrap();
    assert!(!bytes.starts_with(b"BC"), "LLVM bitcode");
    assert!(
        !bytes.windows(9).any(|w| w == b".gnu.lto_"),
        "GCC LTO sections"
    );
    let (defined, undefined) = symbols(&object);
    assert!(
        defined.iter().any(|s| s == "unvell_expand"),
        "{:?}",
        defined
    );
    let runtime: Vec<&String> = undefined
        .iter()
        .filter(|s| s.starts_with("__asan") || s.starts_with("__ubsan"))
        .collect();
    assert!(runtime.is_empty(), "{:?}", runtime);
}

#[test]
fn a_flag_nothing_switches_off_stops_the_build_naming_it() {
    let dir = support::scratch("build-script-coverage");
    let binary = build_script(&dir);
    let cxx = wrapper(&dir, "none", 0, "none");
    let (output, log) = run_with(&dir, &binary, &cxx, "2", "-O2 --coverage");
    assert!(!output.status.success());
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        stderr.contains("the C++ flag --coverage (from CXX or CXXFLAGS) builds code that cannot run inside rustc"),
        "{}",
        stderr
    );
    assert!(log.is_empty(), "{:?}", log);
    assert!(!String::from_utf8_lossy(&output.stdout).contains("cargo:"));
}
