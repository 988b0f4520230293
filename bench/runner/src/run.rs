//! What every part needs: progress on standard error, commands whose
//! output goes to a log shown only when they fail, cargo in a user crate,
//! the scratch directory, and the table of rows.

use std::ffi::{OsStr, OsString};
use std::fs;
use std::io;
use std::os::unix::fs::DirBuilderExt;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicBool, Ordering};
use std::time::Instant;

use crate::options::Options;

/// A part that could not go on: what went wrong is already on standard
/// error, and the run ends with status 1.
#[derive(Debug)]
pub struct Failed;

impl From<io::Error> for Failed {
    fn from(e: io::Error) -> Failed {
        fail(&e.to_string())
    }
}

pub type Result<T = ()> = std::result::Result<T, Failed>;

pub fn say(text: &str) {
    eprintln!("run.sh: {}", text);
}

pub fn fail(text: &str) -> Failed {
    say(text);
    Failed
}

/// Every sample behind a median on standard error, for a reader who
/// doubts it.
pub fn samples(label: &str, values: &[f64]) {
    let v: String = values.iter().map(|x| format!(" {:.3}", x)).collect();
    say(&format!("  {}:{}", label, v));
}

static INTERRUPTED: AtomicBool = AtomicBool::new(false);

extern "C" fn on_signal(_: i32) {
    INTERRUPTED.store(true, Ordering::SeqCst);
}

extern "C" {
    fn signal(signum: i32, handler: extern "C" fn(i32)) -> usize;
}

/// Turns Ctrl-C and SIGTERM into a failure of the next command, so the
/// scratch directory (gigabytes of target folders) is removed on the way
/// out. A handler, not an ignore, is reset by exec: the commands still
/// stop on the signal their terminal sends them.
pub fn catch_interrupts() {
    const SIGINT: i32 = 2;
    const SIGTERM: i32 = 15;
    // SAFETY: the handler only stores to an atomic, which is async-signal
    // safe, and `signal` is given a valid function of the C signature.
    unsafe {
        signal(SIGINT, on_signal);
        signal(SIGTERM, on_signal);
    }
}

fn interrupted() -> Result {
    if INTERRUPTED.load(Ordering::SeqCst) {
        return Err(fail("interrupted"));
    }
    Ok(())
}

fn describe(cmd: &Command) -> String {
    let mut words = vec![cmd.get_program().to_string_lossy().into_owned()];
    words.extend(cmd.get_args().map(|a| a.to_string_lossy().into_owned()));
    match cmd.get_current_dir() {
        Some(dir) => format!("{} (in {})", words.join(" "), dir.display()),
        None => words.join(" "),
    }
}

/// Runs `cmd` with its output in `log`, shown (its last 40 lines) only if
/// it fails.
pub fn quiet(log: &Path, cmd: &mut Command) -> Result {
    interrupted()?;
    let out = fs::File::create(log).map_err(|e| fail(&format!("{}: {}", log.display(), e)))?;
    let err = out
        .try_clone()
        .map_err(|e| fail(&format!("{}: {}", log.display(), e)))?;
    let status = cmd.stdin(Stdio::null()).stdout(out).stderr(err).status();
    interrupted()?;
    match status {
        Ok(s) if s.success() => Ok(()),
        Ok(_) => {
            say(&format!("failed: {}", describe(cmd)));
            let text = fs::read_to_string(log).unwrap_or_default();
            let lines: Vec<&str> = text.lines().collect();
            for line in &lines[lines.len().saturating_sub(40)..] {
                eprintln!("{}", line);
            }
            Err(Failed)
        }
        Err(e) => Err(fail(&format!("failed: {}: {}", describe(cmd), e))),
    }
}

/// `quiet`, timed in seconds.
pub fn timed(log: &Path, cmd: &mut Command) -> Result<f64> {
    let t = Instant::now();
    quiet(log, cmd)?;
    Ok(t.elapsed().as_secs_f64())
}

/// Runs `cmd` and returns its standard output; its standard error passes
/// through.
pub fn output(cmd: &mut Command) -> Result<String> {
    interrupted()?;
    match cmd.stdin(Stdio::null()).stderr(Stdio::inherit()).output() {
        Ok(o) if o.status.success() => Ok(String::from_utf8_lossy(&o.stdout).into_owned()),
        Ok(_) => Err(fail(&format!("failed: {}", describe(cmd)))),
        Err(e) => Err(fail(&format!("failed: {}: {}", describe(cmd), e))),
    }
}

/// `dir` with `.target` after its name: where cargo builds a user crate.
pub fn target_of(dir: &Path) -> PathBuf {
    let mut t = OsString::from(dir.as_os_str());
    t.push(".target");
    PathBuf::from(t)
}

/// Cargo in `dir` with `jobs` jobs, its target directory beside it, run
/// under `wrap` (a program and its arguments) when there is one.
pub fn cargo(dir: &Path, jobs: usize, wrap: &[&OsStr], args: &[&str]) -> Command {
    let mut cmd = match wrap.split_first() {
        Some((program, rest)) => {
            let mut c = Command::new(program);
            c.args(rest).arg("cargo");
            c
        }
        None => Command::new("cargo"),
    };
    cmd.current_dir(dir)
        .env("CARGO_TARGET_DIR", target_of(dir))
        .args(args);
    cmd.arg("--offline").arg("-j").arg(jobs.to_string());
    cmd
}

/// What `touch` does: cargo sees the file as changed.
pub fn touch(file: &Path) -> Result {
    match Command::new("touch").arg(file).status() {
        Ok(s) if s.success() => Ok(()),
        _ => Err(fail(&format!("failed: touch {}", file.display()))),
    }
}

/// Removes a directory that may not be there.
pub fn remove(dir: &Path) -> Result {
    match fs::remove_dir_all(dir) {
        Err(e) if e.kind() != io::ErrorKind::NotFound => {
            Err(fail(&format!("{}: {}", dir.display(), e)))
        }
        _ => Ok(()),
    }
}

pub fn write(path: &Path, text: &str) -> Result {
    fs::write(path, text).map_err(|e| fail(&format!("{}: {}", path.display(), e)))
}

pub fn read(path: &Path) -> Result<String> {
    fs::read_to_string(path).map_err(|e| fail(&format!("{}: {}", path.display(), e)))
}

/// A new directory of the user's only, under TMPDIR or /tmp.
pub fn scratch() -> io::Result<PathBuf> {
    let base = std::env::var_os("TMPDIR")
        .filter(|t| !t.is_empty())
        .unwrap_or_else(|| "/tmp".into());
    let now = std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH)
        .map_or(0, |d| d.as_nanos() as u64);
    let mut seed = now ^ (u64::from(std::process::id()) << 32);
    loop {
        // Six letters or digits, as mktemp names it.
        const ALPHABET: &[u8] = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        seed = seed
            .wrapping_mul(6364136223846793005)
            .wrapping_add(1442695040888963407);
        let name: String = (0..6)
            .map(|k| ALPHABET[(seed >> (16 + 6 * k)) as usize % ALPHABET.len()] as char)
            .collect();
        let dir = Path::new(&base).join(format!("unvell-bench.{}", name));
        match fs::DirBuilder::new().mode(0o700).create(&dir) {
            Err(e) if e.kind() == io::ErrorKind::AlreadyExists => continue,
            r => return r.map(|()| dir),
        }
    }
}

/// The instructions of each `== Collected : N` line of a callgrind log.
pub fn collected(log: &str) -> Vec<f64> {
    log.lines()
        .filter(|l| l.starts_with("==") && l.contains("== Collected"))
        .filter_map(|l| l.split_whitespace().last()?.parse().ok())
        .collect()
}

/// A path as one word of a `/bin/sh` script.
pub fn shell_word(path: &Path) -> String {
    format!("'{}'", path.display().to_string().replace('\'', r"'\''"))
}

/// The state of a run: where things are, what it was asked, the rows so
/// far.
pub struct Bench {
    pub repo: PathBuf,
    pub work: PathBuf,
    pub opts: Options,
    pub rows: Vec<String>,
}

impl Bench {
    pub fn bench_dir(&self) -> PathBuf {
        self.repo.join("bench")
    }

    /// A row whose figure is a ratio, said on standard error as it comes.
    pub fn row(&mut self, what: &str, ratio: f64, goal: &str, raw: &str) {
        self.rows
            .push(format!("| {} | {:.2}× | {} | {} |", what, ratio, goal, raw));
        say(&format!("{}: {:.2}× ({})", what, ratio, raw));
    }

    /// A row whose figure is not a ratio.
    pub fn figure(&mut self, what: &str, figure: &str, goal: &str, raw: &str) {
        self.rows
            .push(format!("| {} | {} | {} | {} |", what, figure, goal, raw));
    }

    pub fn path(&self, name: &str) -> PathBuf {
        self.work.join(name)
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn callgrind_totals() {
        let log = "==12== Callgrind, a call-graph generating cache profiler\n==12== Events    : Ir\n==12== Collected : 1234567\n==12== I   refs:      1,234,567\n";
        assert_eq!(collected(log), [1234567.0]);
        assert!(collected("==7== Events : Ir\n").is_empty());
    }

    #[test]
    fn shell_words_survive_quotes() {
        assert_eq!(shell_word(Path::new("/tmp/a b")), "'/tmp/a b'");
        assert_eq!(shell_word(Path::new("/tmp/it's")), r"'/tmp/it'\''s'");
    }

    #[test]
    fn cargo_runs_under_its_wrapper() {
        let dir = Path::new("/w/big-unvell");
        let c = cargo(
            dir,
            3,
            &[OsStr::new("/usr/bin/time"), OsStr::new("-f")],
            &["check"],
        );
        assert_eq!(c.get_program(), "/usr/bin/time");
        let args: Vec<&OsStr> = c.get_args().collect();
        assert_eq!(args, ["-f", "cargo", "check", "--offline", "-j", "3"]);
        let target = c
            .get_envs()
            .find(|(k, _)| *k == "CARGO_TARGET_DIR")
            .and_then(|(_, v)| v);
        assert_eq!(target, Some(OsStr::new("/w/big-unvell.target")));
    }
}
