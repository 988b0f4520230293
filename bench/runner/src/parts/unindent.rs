//! The unindent's throughput: bench/unindent_throughput.cpp linked with
//! core/unindent.cpp compiled as the crate compiles the core, against an
//! owned copy and memcpy.

use std::fs;
use std::process::Command;

use crate::run::{fail, output, quiet, say, Bench, Result};

/// The build script's planner, for its reader of build/core-flags.txt.
#[path = "../../../../build/planner.rs"]
#[allow(dead_code)]
mod planner;

use planner::core_flags;

pub fn run(b: &mut Bench) -> Result {
    // The unindent as the crate builds it: the language and level of
    // build/core-flags.txt. On its own, not the crate's object: there it
    // shares a unit with code that calls the host's ABI.
    let language = core_flags("language");
    let level = core_flags("level");
    let cxx_var = std::env::var("CXX")
        .ok()
        .filter(|c| !c.trim().is_empty())
        .unwrap_or_else(|| String::from("c++"));
    let cxx: Vec<&str> = cxx_var.split_whitespace().collect(); // CXX may carry leading arguments
    let compile = || {
        let mut c = Command::new(cxx[0]);
        c.args(&cxx[1..]).args(&language);
        c.arg(format!("-I{}", b.repo.join("core").display()))
            .arg(format!("-I{}", b.repo.display()));
        c
    };
    let core = b.path("core");
    fs::create_dir_all(&core)?;
    let object = core.join("unindent.o");
    quiet(
        &core.join("unindent.log"),
        compile()
            .args(&level)
            .arg("-c")
            .arg(b.repo.join("core/unindent.cpp"))
            .arg("-o")
            .arg(&object),
    )?;
    let program = b.path("unindent_throughput");
    quiet(
        &core.join("bench.log"),
        compile()
            .args(["-O2", "-Wall", "-Wextra"])
            .arg(b.bench_dir().join("unindent_throughput.cpp"))
            .arg(&object)
            .arg("-o")
            .arg(&program),
    )?;

    let mib = b.opts.unindent_mib;
    say(&format!("unindent of {} MiB, {} runs", mib, b.opts.runs));
    let out = output(
        Command::new(&program)
            .arg(mib.to_string())
            .arg(b.opts.runs.to_string()),
    )?;
    let f: Vec<f64> = out
        .split_whitespace()
        .filter_map(|w| w.parse().ok())
        .collect();
    if f.len() != 7 {
        return Err(fail(&format!(
            "unindent_throughput printed {:?}, not seven numbers",
            out.trim()
        )));
    }
    let (bytes, memcpy, copy, unindent, over_copy, over_memcpy) =
        (f[0], f[2], f[3], f[4], f[5], f[6]);
    let gib = bytes / f64::from(1u32 << 30);
    b.row(
        &format!("unindent of {} MiB of indented text, vs an owned copy", mib),
        over_copy,
        "≤ 1.2×",
        &format!(
            "unindent {:.1} ms ({:.2} GiB/s), copy {:.1} ms",
            unindent / 1e6,
            gib / (unindent / 1e9),
            copy / 1e6
        ),
    );
    b.row(
        &format!("unindent of {} MiB of indented text, vs memcpy", mib),
        over_memcpy,
        "—",
        &format!(
            "memcpy {:.1} ms ({:.2} GiB/s)",
            memcpy / 1e6,
            gib / (memcpy / 1e9)
        ),
    );
    Ok(())
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_flags_file_has_both() {
        assert!(core_flags("language")
            .iter()
            .any(|f| f.starts_with("-std=")));
        assert_eq!(core_flags("level").len(), 1);
    }
}
