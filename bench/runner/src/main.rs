//! What unvell costs, each figure a ratio to a floor measured beside it in
//! the same run: cold builds against a proc macro whose build script
//! compiles one trivial C++ file and against an identity proc macro, the
//! C++ compile's CPU time summed over its compiler processes, `cargo
//! check` and a 16 MiB literal against a macro that only lexes each
//! literal back, instructions per expansion under callgrind against both,
//! and the unindent algorithm against an owned copy and memcpy. The floors
//! live in bench/floors/, the user crates' sources in bench/templates/;
//! bench/README.md says what each row measures.
//!
//! Prints a table `| what | ratio | goal | raw |` on standard output and
//! its progress on standard error. It only reports: no figure fails the
//! run. It uses the crate only as a Cargo package by path (the repository
//! root), so it does not care where the crate keeps its sources.

mod options;
mod parts;
mod run;
mod stats;
mod user;

use std::path::{Path, PathBuf};
use std::process::{exit, Command};
use std::time::Instant;

use options::{Options, Parsed, PARTS};
use run::{say, Bench, Result};

fn main() {
    let opts = match options::parse(std::env::args().skip(1)) {
        Parsed::Run(opts) => opts,
        Parsed::Help => {
            print!("{}", options::USAGE);
            return;
        }
        Parsed::Unknown => {
            eprint!("{}", options::USAGE);
            exit(2);
        }
        Parsed::Wrong(why) => {
            say(&why);
            exit(2);
        }
    };
    // Cargo's probe of rustc reads its program from /dev/null: on a
    // machine where something replaced it with a file, every fresh build
    // fails on whatever text that file holds.
    if !null_device() {
        say("/dev/null is not the null device (cargo reads it); restore it first:");
        eprintln!("  mknod -m 666 /dev/null.new c 1 3 && mv -f /dev/null.new /dev/null");
        exit(1);
    }
    // One way to write a number in what the tools print (GNU time's
    // seconds) and read back.
    std::env::set_var("LC_ALL", "C");
    let started = Instant::now();
    let work = match run::scratch() {
        Ok(w) => w,
        Err(e) => {
            say(&format!("no scratch directory: {}", e));
            exit(1);
        }
    };
    run::catch_interrupts();
    let keep = opts.keep;
    let mut bench = Bench {
        repo: repo(),
        work: work.clone(),
        opts,
        rows: Vec::new(),
    };
    let done = measure(&mut bench);
    if done.is_ok() {
        print_table(&bench, started);
    }
    if keep {
        eprintln!("scratch kept in {}", work.display());
    } else if let Err(e) = std::fs::remove_dir_all(&work) {
        say(&format!("could not remove {}: {}", work.display(), e));
    }
    if done.is_err() {
        exit(1);
    }
}

/// The repository: two folders up from this crate's.
fn repo() -> PathBuf {
    let here = Path::new(env!("CARGO_MANIFEST_DIR"));
    here.parent()
        .and_then(Path::parent)
        .unwrap_or(here)
        .to_path_buf()
}

fn null_device() -> bool {
    use std::os::unix::fs::FileTypeExt;
    std::fs::metadata("/dev/null").map_or(false, |m| m.file_type().is_char_device())
}

/// The first line a command prints, or `unknown`.
fn first_line(cmd: &mut Command) -> String {
    match cmd.output() {
        Ok(o) if o.status.success() => String::from_utf8_lossy(&o.stdout)
            .lines()
            .next()
            .unwrap_or("")
            .to_string(),
        _ => String::from("unknown"),
    }
}

fn rustc_version() -> String {
    first_line(Command::new("rustc").arg("--version"))
}

fn measure(b: &mut Bench) -> Result {
    let Options { runs, jobs, .. } = b.opts;
    say(&format!(
        "{}, runs {}, jobs {}, scratch {}",
        rustc_version(),
        runs,
        jobs,
        b.work.display()
    ));
    for part in PARTS {
        if !b.opts.wants(part) {
            continue;
        }
        match part {
            "cold" => parts::cold::run(b)?,
            "total" => parts::total::run(b)?,
            "check" => parts::check::run(b)?,
            "expand" => parts::expand::run(b)?,
            "big" => parts::big::run(b)?,
            "unindent" => parts::unindent::run(b)?,
            _ => unreachable!("a part with no code: {}", part),
        }
    }
    Ok(())
}

fn print_table(b: &Bench, started: Instant) {
    let rev = first_line(
        Command::new("git")
            .arg("-C")
            .arg(&b.repo)
            .args(["describe", "--always", "--dirty"]),
    );
    let version = rustc_version();
    let rustc: Vec<&str> = version.split(' ').take(2).collect();
    println!();
    println!(
        "unvell {}, {}, median of {}",
        rev,
        rustc.join(" "),
        b.opts.runs
    );
    println!();
    println!("| what | ratio | goal | raw |");
    println!("|---|---|---|---|");
    for row in &b.rows {
        println!("{}", row);
    }
    println!();
    println!("run took {:.0} s", started.elapsed().as_secs_f64());
}
