//! What a user pays in all: one cold build, then `cargo check`s each
//! after a touch, timed as one sum; the build once and the expansions
//! every time, on a small crate (the cold build's) and a large one (the
//! check's).

use std::collections::HashMap;

use crate::run::{cargo, remove, samples, say, target_of, timed, touch, Bench, Result};
use crate::stats::{median, paired_ratio, spread, turns};
use crate::user::{self, Side, KINDS};

const SIDES: [Side; 3] = [Side::Unvell, Side::FloorCxx, Side::Identity];

pub fn run(b: &mut Bench) -> Result {
    let runs = b.opts.runs;
    let checks = b.opts.total_checks;
    for size in ["small", "large"] {
        let (source, n) = if size == "small" {
            (
                user::each_kind(b.opts.cold_per_kind),
                b.opts.cold_per_kind * KINDS.len(),
            )
        } else {
            (user::mixed(b.opts.check_n), b.opts.check_n)
        };
        let work = b.work.clone();
        let dir = |side: Side| work.join(format!("total-{}-{}", size, side.name()));
        for side in SIDES {
            user::new_crate(&dir(side), side, &b.repo, &source)?;
        }
        for cj in b.opts.cold_jobs() {
            say(&format!(
                "the user's total ({}, -j{}): a cold build and {} checks after a touch, {} runs of each of unvell floor-cxx identity",
                size, cj, checks, runs
            ));
            let mut took: HashMap<Side, Vec<f64>> = HashMap::new();
            for r in 0..runs {
                for side in turns(r, &SIDES) {
                    let d = dir(side);
                    let log = work.join(format!("total-{}-{}.log", size, side.name()));
                    remove(&target_of(&d))?;
                    let mut secs = timed(&log, &mut cargo(&d, cj, &[], &["build"]))?;
                    for _ in 0..checks {
                        let t = std::time::Instant::now();
                        touch(&d.join("src/lib.rs"))?;
                        secs += t.elapsed().as_secs_f64();
                        secs += timed(&log, &mut cargo(&d, cj, &[], &["check"]))?;
                    }
                    took.entry(side).or_default().push(secs);
                }
            }
            let (u, f, i) = (
                &took[&Side::Unvell],
                &took[&Side::FloorCxx],
                &took[&Side::Identity],
            );
            samples("unvell (s)", u);
            samples("floor-cxx (s)", f);
            samples("identity (s)", i);
            b.row(
                &format!(
                    "the user's total, {} invocations (-j{}): a cold build and {} checks after a touch, vs floor-cxx",
                    n, cj, checks
                ),
                paired_ratio(u, f),
                "—",
                &format!("unvell {:.2} s, floor-cxx {:.2} s{}", median(u), median(f), spread(u, f)),
            );
            b.row(
                "the same, vs identity",
                paired_ratio(u, i),
                "—",
                &format!("identity {:.2} s{}", median(i), spread(u, i)),
            );
        }
    }
    Ok(())
}
