//! `cargo check` after a touch of a crate full of invocations, against the
//! reparse floor: what a user waits for when editing such a file.

use std::collections::HashMap;

use crate::run::{cargo, quiet, samples, say, timed, touch, Bench, Result};
use crate::stats::{median, paired_ratio, spread, turns};
use crate::user::{self, Side};

const SIDES: [Side; 2] = [Side::Unvell, Side::Reparse];

pub fn run(b: &mut Bench) -> Result {
    let n = b.opts.check_n;
    let source = user::mixed(n);
    let dir = |side: Side| b.path(&format!("check-{}", side.name()));
    let log = |side: Side| b.path(&format!("check-{}.log", side.name()));
    for side in SIDES {
        user::new_crate(&dir(side), side, &b.repo, &source)?;
        say(&format!(
            "cargo check of {} invocations on {}, first build",
            n,
            side.name()
        ));
        quiet(
            &log(side),
            &mut cargo(&dir(side), b.opts.jobs, &[], &["check"]),
        )?;
    }
    say(&format!(
        "cargo check after a touch, {} runs of each",
        b.opts.runs
    ));
    let mut took: HashMap<Side, Vec<f64>> = HashMap::new();
    for r in 0..b.opts.runs {
        for side in turns(r, &SIDES) {
            touch(&dir(side).join("src/lib.rs"))?;
            let secs = timed(
                &log(side),
                &mut cargo(&dir(side), b.opts.jobs, &[], &["check"]),
            )?;
            took.entry(side).or_default().push(secs);
        }
    }
    let (u, f) = (&took[&Side::Unvell], &took[&Side::Reparse]);
    samples("unvell (s)", u);
    samples("reparse (s)", f);
    b.row(
        &format!(
            "`cargo check` after a touch, {} mixed invocations, vs reparse",
            n
        ),
        paired_ratio(u, f),
        "≤ 1.25×",
        &format!(
            "unvell {:.3} s, reparse {:.3} s{}",
            median(u),
            median(f),
            spread(u, f)
        ),
    );
    Ok(())
}
