//! Instructions per expansion: a file of invocations of one macro expanded
//! by rustc under callgrind, once with each of unvell, identity and
//! reparse as `unvell`. Instruction counts do not depend on the machine's
//! load, so one run each.

use std::collections::HashMap;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::Mutex;

use crate::run::{
    cargo, collected, fail, output, quiet, read, say, target_of, write, Bench, Result,
};
use crate::user::{self, Kind, Side, KINDS};

const SIDES: [Side; 3] = [Side::Unvell, Side::Identity, Side::Reparse];

/// The macro crate `side` built as a user's `cargo check` builds it, once
/// a run: the expansion rows load its library, and the user crate's
/// folder is where rustup decides which rustc is meant.
fn so_crate(b: &Bench, side: Side) -> Result<PathBuf> {
    let dir = b.path(&format!("so-{}", side.name()));
    if !target_of(&dir).is_dir() {
        user::new_crate(&dir, side, &b.repo, user::TINY)?;
        say(&format!("building {} for a user crate", side.name()));
        quiet(
            &b.path(&format!("so-{}.log", side.name())),
            &mut cargo(&dir, b.opts.jobs, &[], &["check"]),
        )?;
    }
    Ok(dir)
}

/// The one proc-macro library a `cargo check` of a user crate built.
fn library(dir: &Path) -> Result<PathBuf> {
    let deps = target_of(dir).join("debug/deps");
    let found: Vec<PathBuf> = fs::read_dir(&deps)
        .map_err(|e| fail(&format!("{}: {}", deps.display(), e)))?
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| {
            let name = p.file_name().unwrap_or_default().to_string_lossy();
            name.starts_with("lib") && name.ends_with(".so") && p.is_file()
        })
        .collect();
    match &found[..] {
        [one] => Ok(one.clone()),
        _ => {
            let names: Vec<String> = found.iter().map(|p| p.display().to_string()).collect();
            Err(fail(&format!(
                "not one proc-macro library in {}: {}",
                target_of(dir).display(),
                names.join(" ")
            )))
        }
    }
}

/// One expansion to count: `source` expanded with `library` as unvell,
/// its outputs at `out` with their own extensions.
struct Job {
    library: PathBuf,
    source: PathBuf,
    out: PathBuf,
}

/// rustc expanding the job's source under callgrind: the instructions it
/// took, or nothing after rustc's messages.
fn instructions(rustc: &Path, job: &Job) -> Option<f64> {
    let ext = |e: &str| job.out.with_extension(e);
    let status = Command::new("valgrind")
        .arg("--tool=callgrind")
        .arg(format!(
            "--callgrind-out-file={}",
            ext("callgrind").display()
        ))
        .arg(rustc)
        .args([
            "--edition",
            "2021",
            "--crate-type",
            "lib",
            "--crate-name",
            "bench_expand",
            "-Zunpretty=expanded",
        ])
        .arg("--extern")
        .arg(format!("unvell={}", job.library.display()))
        .arg(&job.source)
        .env("RUSTC_BOOTSTRAP", "1")
        .stdin(Stdio::null())
        .stdout(fs::File::create(ext("rs")).ok()?)
        .stderr(fs::File::create(ext("err")).ok()?)
        .status();
    let _ = fs::remove_file(ext("callgrind"));
    let err = fs::read_to_string(ext("err")).unwrap_or_default();
    if !matches!(status, Ok(s) if s.success()) {
        let mut text = format!(
            "run.sh: rustc failed expanding {} with {}:\n",
            job.source.display(),
            job.library.display()
        );
        for line in err.lines().filter(|l| !l.starts_with("==")).take(30) {
            text += line;
            text.push('\n');
        }
        eprint!("{}", text);
        return None;
    }
    collected(&err).last().copied()
}

pub fn run(b: &mut Bench) -> Result {
    let mut libraries = HashMap::new();
    for side in SIDES {
        let dir = so_crate(b, side)?;
        libraries.insert(side, library(&dir)?);
    }
    // The toolchain's own rustc, not rustup's proxy: only the compiler counts.
    let sysroot = output(
        Command::new("rustc")
            .arg("--print")
            .arg("sysroot")
            .current_dir(b.path("so-unvell")),
    )?;
    let rustc = Path::new(sysroot.trim()).join("bin/rustc");

    let n = b.opts.expand_n;
    say(&format!(
        "callgrind: {} macros × 3 crates, {} invocations each, {} at a time",
        KINDS.len(),
        n,
        b.opts.jobs
    ));
    // `once`, a single unvell!, tells what a crate costs once per
    // compilation (loading it, first calls) from what it costs per
    // invocation.
    let files: Vec<(&str, String)> = KINDS
        .iter()
        .map(|&k: &Kind| (k.name, user::only(k, n)))
        .chain(std::iter::once(("once", user::only(KINDS[0], 1))))
        .collect();
    let mut jobs = Vec::new();
    for (name, source) in &files {
        let path = b.path(&format!("expand-{}.rs", name));
        write(&path, source)?;
        for side in SIDES {
            jobs.push((
                (name.to_string(), side),
                Job {
                    library: libraries[&side].clone(),
                    source: path.clone(),
                    out: b.path(&format!("expand-{}-{}.out", name, side.name())),
                },
            ));
        }
    }
    let counts = count_all(&rustc, jobs, b.opts.jobs);
    for (name, _) in &files {
        for side in SIDES {
            if !counts.contains_key(&(name.to_string(), side)) {
                return Err(fail(&format!(
                    "no instruction count for {}! on {} (see above)",
                    name,
                    side.name()
                )));
            }
        }
    }

    let count = |name: &str, side: Side| counts[&(name.to_string(), side)];
    let i = count("once", Side::Identity);
    let mut once = format!(
        "; one invocation alone +{:.1} M (reparse +{:.1} M)",
        (count("once", Side::Unvell) - i) / 1e6,
        (count("once", Side::Reparse) - i) / 1e6
    );
    for k in KINDS {
        let (u, i, f) = (
            count(k.name, Side::Unvell),
            count(k.name, Side::Identity),
            count(k.name, Side::Reparse),
        );
        // The same source through a rewriting macro must come out rewritten.
        let expanded = |side: Side| read(&b.path(&format!("expand-{}-{}.rs", k.name, side.name())));
        if expanded(Side::Unvell)? == expanded(Side::Reparse)? {
            return Err(fail(&format!(
                "{}! expanded exactly as the reparse floor did: nothing was unindented",
                k.name
            )));
        }
        let over_u = (u - i) / n as f64;
        let over_f = (f - i) / n as f64;
        b.row(
            &format!(
                "expansion instructions per `{}!` over identity, vs reparse",
                k.name
            ),
            over_u / over_f,
            "≤ 1.5×",
            &format!(
                "unvell +{:.0}, reparse +{:.0} per invocation; identity {:.1} M in all{}",
                over_u,
                over_f,
                i / 1e6,
                once
            ),
        );
        once.clear(); // said once, on the first row
    }
    Ok(())
}

/// Runs the jobs `parallel` at a time; the counts of those that worked.
fn count_all<K: Send + std::hash::Hash + Eq>(
    rustc: &Path,
    jobs: Vec<(K, Job)>,
    parallel: usize,
) -> HashMap<K, f64> {
    let queue = Mutex::new(jobs);
    let counts = Mutex::new(HashMap::new());
    std::thread::scope(|s| {
        for _ in 0..parallel {
            s.spawn(|| loop {
                let next = queue.lock().unwrap().pop();
                let (key, job) = match next {
                    Some(j) => j,
                    None => break,
                };
                if let Some(c) = instructions(rustc, &job) {
                    counts.lock().unwrap().insert(key, c);
                }
            });
        }
    });
    counts.into_inner().unwrap()
}
