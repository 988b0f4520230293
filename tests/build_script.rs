//! build.rs itself, run as cargo runs it, with a C++ compiler that is a
//! shell script around the real one: every core file compiled once, no
//! more compilers at once than cargo's jobs, a slot going to the next file
//! as soon as any compile ends, and a failure naming its file.
#![cfg(unix)]

mod support;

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
        .env_remove("CXXFLAGS")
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

#[test]
fn every_file_compiles_once_within_the_jobs_and_a_slot_goes_to_whichever_ends_first() {
    let dir = support::scratch("build-script");
    let binary = build_script(&dir);
    let files = support::core_sources();
    // The first file to start is held until every other has ended: that
    // happens only if the other slot goes to each next file in turn,
    // whichever compile ends, and not to the one started first.
    let first = "tokens.cpp";
    let cxx = wrapper(&dir, first, files.len() - 1, "none");
    let (output, log) = run(&dir, &binary, &cxx, "2");
    assert!(
        output.status.success(),
        "{}",
        String::from_utf8_lossy(&output.stderr)
    );
    for file in &files {
        let starts = log
            .iter()
            .filter(|l| **l == format!("start {}", file))
            .count();
        assert_eq!(starts, 1, "{} compiled {} times:\n{:?}", file, starts, log);
        assert!(
            dir.join("out").join(file.replace(".cpp", ".o")).is_file(),
            "{}",
            file
        );
        let link = format!(
            "cargo:rustc-link-arg={}/out/{}",
            dir.display(),
            file.replace(".cpp", ".o")
        );
        assert!(
            String::from_utf8_lossy(&output.stdout)
                .lines()
                .any(|l| l == link),
            "{} is not linked",
            file
        );
    }
    // The first two start together; which logs first is the shells'.
    assert!(log[..2].contains(&format!("start {}", first)), "{:?}", log);
    assert!(most_at_once(&log) <= 2, "{:?}", log);
    // The held file ends last: the other slot served every other file.
    assert_eq!(log.last().unwrap(), &format!("end {}", first), "{:?}", log);
}

#[test]
fn a_failing_compile_fails_the_build_naming_its_file_after_the_others_end() {
    let dir = support::scratch("build-script-failure");
    let binary = build_script(&dir);
    let cxx = wrapper(&dir, "none", 0, "scan.cpp");
    let (output, log) = run(&dir, &binary, &cxx, "4");
    assert!(!output.status.success());
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(stderr.contains("broken on purpose"), "{}", stderr);
    assert!(
        stderr.contains(&format!(
            "` failed on {}/core/scan.cpp (its messages are above)",
            ROOT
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
