//! Cold builds from an empty target folder against floor-cxx and identity,
//! and the C++ compile's CPU time and instructions summed over its
//! compiler processes.

use std::collections::HashMap;
use std::fs;
use std::os::unix::fs::PermissionsExt;
use std::path::{Path, PathBuf};

use crate::run::{
    cargo, collected, quiet, read, remove, samples, say, shell_word, target_of, timed, write,
    Bench, Result,
};
use crate::stats::{median, paired_ratio, spread, turns};
use crate::user::{self, Side, KINDS};

const SIDES: [Side; 3] = [Side::Unvell, Side::FloorCxx, Side::Identity];
const TIMED_CXX: &str = include_str!("../../../templates/cxx-timed.sh");
const COUNTED_CXX: &str = include_str!("../../../templates/cxx-counted.sh");

fn crate_dir(b: &Bench, side: Side) -> PathBuf {
    b.path(&format!("cold-{}", side.name()))
}

fn log(b: &Bench, side: Side) -> PathBuf {
    b.path(&format!("cold-{}.log", side.name()))
}

pub fn run(b: &mut Bench) -> Result {
    let source = user::each_kind(b.opts.cold_per_kind);
    for side in SIDES {
        user::new_crate(&crate_dir(b, side), side, &b.repo, &source)?;
    }
    let n = b.opts.cold_per_kind * KINDS.len();
    let runs = b.opts.runs;
    for cj in b.opts.cold_jobs() {
        for profile in ["debug", "release"] {
            let mut args = vec!["build"];
            if profile == "release" {
                args.push("--release");
            }
            say(&format!(
                "cold build ({}, -j{}), {} runs of each of unvell floor-cxx identity",
                profile, cj, runs
            ));
            let mut took: HashMap<Side, Vec<f64>> = HashMap::new();
            for r in 0..runs {
                for side in turns(r, &SIDES) {
                    let dir = crate_dir(b, side);
                    remove(&target_of(&dir))?;
                    let secs = timed(&log(b, side), &mut cargo(&dir, cj, &[], &args))?;
                    took.entry(side).or_default().push(secs);
                }
            }
            let (u, c, i) = (
                &took[&Side::Unvell],
                &took[&Side::FloorCxx],
                &took[&Side::Identity],
            );
            samples("unvell (s)", u);
            samples("floor-cxx (s)", c);
            samples("identity (s)", i);
            let goal = if cj == 2 { "≤ 1.5×" } else { "≤ 1.3×" };
            b.row(
                &format!(
                    "cold build ({}, -j{}), {} invocations, vs floor-cxx",
                    profile, cj, n
                ),
                paired_ratio(u, c),
                goal,
                &format!(
                    "unvell {:.2} s, floor-cxx {:.2} s{}",
                    median(u),
                    median(c),
                    spread(u, c)
                ),
            );
            b.row(
                &format!(
                    "cold build ({}, -j{}), {} invocations, vs identity",
                    profile, cj, n
                ),
                paired_ratio(u, i),
                "—",
                &format!("identity {:.2} s{}", median(i), spread(u, i)),
            );
            b.row(
                &format!(
                    "the floor-cxx cold build ({}, -j{}) vs identity",
                    profile, cj
                ),
                paired_ratio(c, i),
                "—",
                &format!("the least a crate compiling C++ adds{}", spread(c, i)),
            );
        }
    }
    let procs = cpu_time(b)?;
    instructions(b, procs)
}

/// A C++ compiler script from `template` that logs to `log` and is
/// otherwise the compiler the build would use (`CXX`, which may carry
/// arguments, else `c++`).
fn compiler(b: &Bench, name: &str, template: &str, log: &Path) -> Result<PathBuf> {
    let cxx = std::env::var("CXX")
        .ok()
        .filter(|c| !c.is_empty())
        .unwrap_or_else(|| String::from("c++"));
    let script = b.path(name);
    write(
        &script,
        &template
            .replace("@log@", &shell_word(log))
            .replace("@cxx@", &cxx),
    )?;
    fs::set_permissions(&script, fs::Permissions::from_mode(0o755))?;
    Ok(script)
}

/// The CPU time of the C++ compile, summed over its compiler processes:
/// what a real cold build pays in full while other crates want the cores.
/// Not from the timed builds: the timer is a process of its own. Returns
/// how many compiler processes unvell's build ran.
fn cpu_time(b: &mut Bench) -> Result<usize> {
    let cpu_log = b.path("cxx-cpu.log");
    let cxx = compiler(b, "cxx-timed", TIMED_CXX, &cpu_log)?;
    let runs = b.opts.runs;
    say(&format!(
        "C++ compile CPU time, {} builds of each of unvell and floor-cxx",
        runs
    ));
    let mut secs: HashMap<Side, Vec<f64>> = HashMap::new();
    let mut procs = None;
    for r in 0..runs {
        for side in turns(r, &[Side::Unvell, Side::FloorCxx]) {
            let dir = crate_dir(b, side);
            remove(&target_of(&dir))?;
            let _ = fs::remove_file(&cpu_log);
            quiet(
                &log(b, side),
                cargo(&dir, b.opts.jobs, &[], &["build"]).env("CXX", &cxx),
            )?;
            let (sum, n) = cpu_sum(&read(&cpu_log)?);
            secs.entry(side).or_default().push(sum);
            if side == Side::Unvell && procs.is_none() {
                procs = Some(n);
            }
        }
    }
    let (u, c) = (&secs[&Side::Unvell], &secs[&Side::FloorCxx]);
    let procs = procs.unwrap_or(0);
    samples("unvell C++ CPU (s)", u);
    samples("floor-cxx C++ CPU (s)", c);
    let (u, c) = (median(u), median(c));
    b.figure(
        "C++ compile CPU time, all compiler processes summed",
        &format!("{:.2} s", u),
        "≤ 0.8 s",
        &format!("{} processes; floor-cxx {:.2} s in one", procs, c),
    );
    say(&format!(
        "C++ compile CPU time: {:.2} s in {} processes (floor-cxx {:.2} s)",
        u, procs, c
    ));
    Ok(procs)
}

/// The user and system seconds of GNU time's `%U %S` lines, summed, and
/// how many there were; its other lines (a failed command's status) are
/// not times.
fn cpu_sum(log: &str) -> (f64, usize) {
    let mut sum = 0.0;
    let mut n = 0;
    for line in log.lines() {
        let words: Vec<&str> = line.split_whitespace().collect();
        if let [user, system] = words[..] {
            if let (Ok(user), Ok(system)) = (user.parse::<f64>(), system.parse::<f64>()) {
                sum += user + system;
                n += 1;
            }
        }
    }
    (sum, n)
}

/// The same compile in instructions, which the machine's load does not
/// move (its CPU time swings by half on a shared machine): each compiler
/// process under callgrind with its subprocesses, once per side.
fn instructions(b: &mut Bench, procs: usize) -> Result {
    let prefix = b.path("cxx-count");
    let cxx = compiler(b, "cxx-counted", COUNTED_CXX, &prefix)?;
    say("C++ compile instructions, one build of each of unvell and floor-cxx");
    let mut count = Vec::new();
    for side in [Side::Unvell, Side::FloorCxx] {
        let dir = crate_dir(b, side);
        remove(&target_of(&dir))?;
        for old in count_logs(b)? {
            let _ = fs::remove_file(old);
        }
        quiet(
            &log(b, side),
            cargo(&dir, b.opts.jobs, &[], &["build"]).env("CXX", &cxx),
        )?;
        let mut sum = 0.0;
        for file in count_logs(b)? {
            sum += collected(&read(&file)?).iter().sum::<f64>();
        }
        count.push(sum);
    }
    samples("C++ compile instructions (unvell, floor-cxx)", &count);
    b.figure(
        "C++ compile instructions, all compiler processes summed",
        &format!("{:.2} G", count[0] / 1e9),
        "—",
        &format!(
            "{} processes; floor-cxx {:.2} G in one",
            procs,
            count[1] / 1e9
        ),
    );
    Ok(())
}

/// The logs callgrind wrote, one a process: `cxx-count.<pid>`.
fn count_logs(b: &Bench) -> Result<Vec<PathBuf>> {
    let entries = fs::read_dir(&b.work)?;
    Ok(entries
        .filter_map(|e| e.ok())
        .filter(|e| e.file_name().to_string_lossy().starts_with("cxx-count."))
        .map(|e| e.path())
        .collect())
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn cpu_lines_only() {
        let log = "0.50 0.10\nCommand exited with non-zero status 1\n0.20 0.05\n0.01 0.00\n";
        let (sum, n) = cpu_sum(log);
        assert_eq!(n, 3);
        assert!((sum - 0.86).abs() < 1e-9, "{}", sum);
    }

    #[test]
    fn compiler_scripts_take_their_words() {
        for t in [TIMED_CXX, COUNTED_CXX] {
            assert!(
                t.starts_with("#!/bin/sh\nexec ")
                    && t.contains("@log@")
                    && t.contains("@cxx@ \"$@\""),
                "{}",
                t
            );
        }
    }
}
