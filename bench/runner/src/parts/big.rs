//! One big literal: its `cargo check`'s peak memory and time against the
//! reparse floor, and its memory against that floor changing one letter.

use std::collections::HashMap;
use std::ffi::OsStr;

use crate::run::{cargo, quiet, read, samples, say, timed, touch, Bench, Result};
use crate::stats::{median, paired_ratio, spread, turns};
use crate::user::{self, Side};

pub fn run(b: &mut Bench) -> Result {
    let mib = b.opts.big_mib;
    let source = user::big(mib);
    let work = b.work.clone();
    let dir = |side: Side| work.join(format!("big-{}", side.name()));
    let log = |side: Side| work.join(format!("big-{}.log", side.name()));
    for side in [Side::Unvell, Side::Reparse, Side::Rewrite] {
        user::new_crate(&dir(side), side, &b.repo, &source)?;
        say(&format!(
            "cargo check of a {} MiB literal on {}, first build",
            mib,
            side.name()
        ));
        quiet(
            &log(side),
            &mut cargo(&dir(side), b.opts.jobs, &[], &["check"]),
        )?;
    }
    say(&format!(
        "cargo check of a {} MiB literal after a touch, {} runs of each",
        mib, b.opts.runs
    ));
    let mut took: HashMap<Side, Vec<f64>> = HashMap::new();
    let mut rss: HashMap<Side, Vec<f64>> = HashMap::new();
    for r in 0..b.opts.runs {
        let mut sides = turns(r, &[Side::Unvell, Side::Reparse]);
        sides.push(Side::Rewrite);
        for side in sides {
            touch(&dir(side).join("src/lib.rs"))?;
            // Peak RSS of cargo and of everything it waited for: rustc's.
            let rss_file = work.join(format!("big-{}.rss", side.name()));
            let wrap = [
                OsStr::new("/usr/bin/time"),
                OsStr::new("-f"),
                OsStr::new("%M"),
                OsStr::new("-o"),
                rss_file.as_os_str(),
            ];
            let secs = timed(
                &log(side),
                &mut cargo(&dir(side), b.opts.jobs, &wrap, &["check"]),
            )?;
            took.entry(side).or_default().push(secs);
            rss.entry(side)
                .or_default()
                .push(peak_kib(&read(&rss_file)?)?);
        }
    }
    let (u, f, w) = (
        &rss[&Side::Unvell],
        &rss[&Side::Reparse],
        &rss[&Side::Rewrite],
    );
    samples("unvell (KiB)", u);
    samples("reparse (KiB)", f);
    b.row(
        &format!(
            "one {} MiB literal, `cargo check` peak RSS, vs reparse",
            mib
        ),
        paired_ratio(u, f),
        "≤ 1.10×",
        &format!(
            "unvell {:.0} MiB, reparse {:.0} MiB{}",
            median(u) / 1024.0,
            median(f) / 1024.0,
            spread(u, f)
        ),
    );
    samples("rewrite (KiB)", w);
    b.row(
        "the same, vs a reparse that changes one letter",
        paired_ratio(u, w),
        "—",
        &format!("rewrite {:.0} MiB{}", median(w) / 1024.0, spread(u, w)),
    );
    let (u, f) = (&took[&Side::Unvell], &took[&Side::Reparse]);
    samples("unvell (s)", u);
    samples("reparse (s)", f);
    b.row(
        &format!("one {} MiB literal, `cargo check` time, vs reparse", mib),
        paired_ratio(u, f),
        "≤ 1.05×",
        &format!(
            "unvell {:.3} s, reparse {:.3} s{}",
            median(u),
            median(f),
            spread(u, f)
        ),
    );
    Ok(())
}

/// GNU time's `%M`, the last line of what it wrote.
fn peak_kib(text: &str) -> Result<f64> {
    match text.lines().last().and_then(|l| l.trim().parse().ok()) {
        Some(kib) => Ok(kib),
        None => Err(crate::run::fail(&format!(
            "no peak RSS in GNU time's output: {:?}",
            text
        ))),
    }
}
