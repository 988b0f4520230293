//! The command line, and the sizes each option implies.

pub const USAGE: &str = "\
Usage: bench/run.sh [--quick] [--runs N] [--jobs N] [--only ROWS] [--keep]
  --quick      one run of each, fewer invocations (a minute or so)
  --runs N     median of N runs of every timed figure (default 5)
  --jobs N     cargo -j and parallel callgrind runs (default 8); the cold
               builds and the user's total are also measured on -j2
  --only ROWS  comma-separated subset of: cold,total,check,expand,big,unindent
  --keep       keep the scratch directory and say where it is
";

/// The parts of a run, in the order they run and print their rows.
pub const PARTS: [&str; 6] = ["cold", "total", "check", "expand", "big", "unindent"];

pub struct Options {
    pub runs: usize,
    pub jobs: usize,
    pub only: Vec<String>,
    pub keep: bool,
    /// Invocations of each macro in the cold-build crate.
    pub cold_per_kind: usize,
    /// Mixed invocations in the `cargo check` crate.
    pub check_n: usize,
    /// `cargo check`s after a touch in the user's total.
    pub total_checks: usize,
    /// Invocations of one macro under callgrind.
    pub expand_n: usize,
    /// The one big literal, in MiB.
    pub big_mib: usize,
    /// The unindent throughput text, in MiB.
    pub unindent_mib: usize,
}

impl Options {
    pub fn wants(&self, part: &str) -> bool {
        self.only.iter().any(|p| p == part)
    }

    /// The cargo -j of the cold builds and the user's total: --jobs, and
    /// two cores, as often what a CI runner or a laptop busy with other
    /// crates has.
    pub fn cold_jobs(&self) -> Vec<usize> {
        if self.jobs == 2 {
            vec![2]
        } else {
            vec![self.jobs, 2]
        }
    }
}

pub enum Parsed {
    Run(Options),
    Help,
    /// An option there is none of: the usage, on standard error.
    Unknown,
    /// An option's value that cannot be: what to say.
    Wrong(String),
}

/// Reads the arguments in order, so that a later option wins: `--quick
/// --runs 3` is three runs of the quick sizes.
pub fn parse(args: impl IntoIterator<Item = String>) -> Parsed {
    let mut options = Options {
        runs: 5,
        jobs: 8,
        only: PARTS.iter().map(|p| p.to_string()).collect(),
        keep: false,
        cold_per_kind: 50,
        check_n: 5000,
        total_checks: 20,
        expand_n: 2000,
        big_mib: 16,
        unindent_mib: 64,
    };
    let (mut runs, mut jobs) = (String::from("5"), String::from("8"));
    let mut args = args.into_iter();
    while let Some(arg) = args.next() {
        match arg.as_str() {
            "--quick" => {
                runs = String::from("1");
                options.check_n = 1000;
                options.expand_n = 400;
                options.total_checks = 3;
            }
            "--runs" => runs = args.next().unwrap_or_default(),
            "--jobs" | "-j" => jobs = args.next().unwrap_or_default(),
            "--only" => {
                let list = args.next().unwrap_or_default();
                options.only = list
                    .split(',')
                    .filter(|p| !p.is_empty())
                    .map(String::from)
                    .collect();
            }
            "--keep" => options.keep = true,
            "-h" | "--help" => return Parsed::Help,
            _ => return Parsed::Unknown,
        }
    }
    match (positive(&runs), positive(&jobs)) {
        (Some(r), Some(j)) => {
            options.runs = r;
            options.jobs = j;
        }
        _ => return Parsed::Wrong(String::from("--runs and --jobs take a positive number")),
    }
    if options.only.iter().any(|p| !PARTS.contains(&p.as_str())) {
        return Parsed::Wrong(format!("--only takes some of: {}", PARTS.join(" ")));
    }
    Parsed::Run(options)
}

/// A number of one or more, written without a sign or a leading zero.
fn positive(text: &str) -> Option<usize> {
    if text.starts_with('0') || !text.bytes().all(|b| b.is_ascii_digit()) {
        return None;
    }
    text.parse().ok().filter(|&n| n > 0)
}

#[cfg(test)]
mod tests {
    use super::*;

    fn run(args: &[&str]) -> Option<Options> {
        match parse(args.iter().map(|a| a.to_string())) {
            Parsed::Run(o) => Some(o),
            _ => None,
        }
    }

    #[test]
    fn later_options_win() {
        let o = run(&["--quick", "--runs", "3"]).unwrap();
        assert_eq!(
            (o.runs, o.check_n, o.expand_n, o.total_checks),
            (3, 1000, 400, 3)
        );
        let o = run(&["--runs", "3", "--quick"]).unwrap();
        assert_eq!(o.runs, 1);
    }

    #[test]
    fn numbers_and_parts_are_checked() {
        for bad in [
            &["--runs", "0"][..],
            &["--jobs", "08"],
            &["--runs"],
            &["-j", "x"],
            &["--only", "cold,warm"],
            &["--fast"],
        ] {
            assert!(run(bad).is_none(), "{:?}", bad);
        }
        let o = run(&["-j", "2", "--only", "check,,big", "--keep"]).unwrap();
        assert_eq!(o.only, ["check", "big"]);
        assert!(o.keep && o.wants("big") && !o.wants("cold"));
        assert_eq!(o.cold_jobs(), [2]);
        assert_eq!(run(&[]).unwrap().cold_jobs(), [8, 2]);
    }
}
