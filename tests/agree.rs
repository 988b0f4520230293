//! The model host and rustc agree: every case of tests/agree/cases.txt runs
//! through the crate in real rustc and through the core on the model host
//! (tests/agree/model_expand.cpp, built here with `$CXX`), and the two must
//! give the same values, printed output, diagnostics and spans. The model
//! host is what the C++ unit tests and fuzz targets trust; this is where it
//! is held to the compiler.
//!
//! A successful model expansion is pasted into Rust source as code and run
//! beside the real macro; a `compile_error!` expansion is compared with the
//! diagnostic rustc shows for the real macro, span included; an expansion
//! that rustc rejects downstream is compiled both ways and the diagnostics
//! compared, traced back to the input's tokens through the model's spans.

mod support;

use std::collections::HashMap;
use std::env;
use std::ffi::OsString;
use std::fmt;
use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::Mutex;

/// In MacroKind order: the index is the kind the model driver takes.
const MACROS: [&str; 6] = [
    "unvell",
    "formatvell",
    "printvell",
    "eprintvell",
    "writevell",
    "concatvell",
];
const PRINT: usize = 2;
const EPRINT: usize = 3;
const WRITE: usize = 4;

/// The folders whose C++ files make up the model driver: the core (as
/// build.rs compiles it) and the model host.
const CXX_FOLDERS: [&str; 2] = ["core", "model"];

#[derive(Clone, Copy, PartialEq, Eq, Debug)]
enum Expect {
    Ok,
    Error,
    Downstream,
}

struct Case {
    line: usize,
    kind: usize,
    expect: Expect,
    note: String,
    text: String,
}

impl Case {
    fn title(&self) -> String {
        format!(
            "cases.txt:{} {}! {:?}: {}",
            self.line, MACROS[self.kind], self.expect, self.note
        )
    }
}

/// Where a token or diagnostic sits: bytes of the case's input, or the
/// call site (in rustc, the whole invocation).
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
enum Place {
    CallSite,
    Range(usize, usize),
}

impl fmt::Display for Place {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Place::CallSite => write!(f, "call_site"),
            Place::Range(b, e) => write!(f, "{}..{}", b, e),
        }
    }
}

fn parse_place(text: &str) -> Result<Place, String> {
    if text == "call_site" {
        return Ok(Place::CallSite);
    }
    let (b, e) = text
        .split_once("..")
        .ok_or_else(|| format!("bad span `{}`", text))?;
    let number = |s: &str| {
        s.parse::<usize>()
            .map_err(|_| format!("bad span `{}`", text))
    };
    Ok(Place::Range(number(b)?, number(e)?))
}

/// One tree of the model's expansion: the bytes of the expansion text it
/// was rendered to, and its span.
struct Token {
    group: bool,
    from: usize,
    to: usize,
    span: Place,
}

enum Model {
    Ok { text: String, tokens: Vec<Token> },
    Error { message: String, place: Place },
    Broken(String),
}

// ---------------------------------------------------------------- cases

fn parse_cases(text: &str) -> Vec<Case> {
    let mut cases: Vec<Case> = Vec::new();
    let mut body: Option<Vec<&str>> = None;
    for (index, line) in text.split('\n').enumerate() {
        let header = match line.strip_prefix("=== ") {
            Some(header) => header,
            None => {
                if let Some(lines) = body.as_mut() {
                    lines.push(line);
                }
                continue;
            }
        };
        if let (Some(lines), Some(case)) = (body.take(), cases.last_mut()) {
            case.text = lines.join("\n");
        }
        let (head, note) = header.split_once(" -- ").unwrap_or((header, ""));
        let mut words = head.split_whitespace();
        let name = words.next().unwrap_or("");
        let kind = MACROS
            .iter()
            .position(|m| name.strip_suffix('!') == Some(*m))
            .unwrap_or_else(|| panic!("cases.txt:{}: unknown macro `{}`", index + 1, name));
        let expect = match words.next() {
            Some("ok") => Expect::Ok,
            Some("error") => Expect::Error,
            Some("downstream") => Expect::Downstream,
            other => panic!("cases.txt:{}: unknown expectation {:?}", index + 1, other),
        };
        cases.push(Case {
            line: index + 1,
            kind,
            expect,
            note: note.trim().to_string(),
            text: String::new(),
        });
        body = Some(Vec::new());
    }
    if let (Some(lines), Some(case)) = (body, cases.last_mut()) {
        let mut text = lines.join("\n");
        if text.ends_with('\n') {
            text.pop(); // the file's own final line break
        }
        case.text = text;
    }
    cases
}

// ---------------------------------------------------------------- model side

/// Compiles the driver with the core and the model host into `dir`, one
/// compiler per translation unit at once.
fn build_model_driver(root: &Path, dir: &Path) -> PathBuf {
    let cxx = env::var_os("CXX").unwrap_or_else(|| OsString::from("c++"));
    let mut sources = vec![root.join("tests/agree/model_expand.cpp")];
    for folder in CXX_FOLDERS {
        let mut files: Vec<PathBuf> = fs::read_dir(root.join(folder))
            .expect("read a C++ folder")
            .filter_map(|entry| entry.ok().map(|entry| entry.path()))
            .filter(|path| path.extension().map_or(false, |ext| ext == "cpp"))
            .collect();
        files.sort();
        sources.extend(files);
    }
    let compiles: Vec<(PathBuf, std::process::Child)> = sources
        .iter()
        .enumerate()
        .map(|(i, source)| {
            let object = dir.join(format!("{}.o", i));
            let child = Command::new(&cxx)
                .args(["-std=c++17", "-O1", "-c"])
                .arg("-I")
                .arg(root)
                .arg("-o")
                .arg(&object)
                .arg(source)
                .spawn()
                .unwrap_or_else(|e| panic!("cannot run {:?}: {}", cxx, e));
            (object, child)
        })
        .collect();
    let mut objects = Vec::new();
    for ((object, mut child), source) in compiles.into_iter().zip(&sources) {
        let status = child.wait().expect("the C++ compiler ran");
        assert!(status.success(), "{:?} failed on {}", cxx, source.display());
        objects.push(object);
    }
    let driver = dir.join("model_expand");
    let status = Command::new(&cxx)
        .arg("-o")
        .arg(&driver)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", cxx, e));
    assert!(
        status.success(),
        "{:?} failed to link the model driver",
        cxx
    );
    driver
}

fn unescape_field(text: &str) -> String {
    let mut out = String::new();
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        if c != '\\' {
            out.push(c);
            continue;
        }
        match chars.next() {
            Some('t') => out.push('\t'),
            Some('n') => out.push('\n'),
            Some('r') => out.push('\r'),
            Some(other) => out.push(other),
            None => out.push('\\'),
        }
    }
    out
}

/// The value of a string literal as `Literal::string` writes one.
fn string_value(literal: &str) -> Result<String, String> {
    let inner = literal
        .strip_prefix('"')
        .and_then(|s| s.strip_suffix('"'))
        .ok_or_else(|| format!("no string literal: {}", literal))?;
    let mut out = String::new();
    let mut chars = inner.chars();
    while let Some(c) = chars.next() {
        if c != '\\' {
            out.push(c);
            continue;
        }
        let escaped = match chars.next() {
            Some('n') => '\n',
            Some('t') => '\t',
            Some('r') => '\r',
            Some('0') => '\0',
            Some('\\') => '\\',
            Some('"') => '"',
            Some('\'') => '\'',
            Some('x') => {
                let hex: String = chars.by_ref().take(2).collect();
                u8::from_str_radix(&hex, 16)
                    .map(char::from)
                    .map_err(|_| format!("bad escape in {}", literal))?
            }
            Some('u') => {
                let rest: String = chars.by_ref().take_while(|&c| c != '}').collect();
                u32::from_str_radix(rest.trim_start_matches('{'), 16)
                    .ok()
                    .and_then(char::from_u32)
                    .ok_or_else(|| format!("bad escape in {}", literal))?
            }
            _ => return Err(format!("bad escape in {}", literal)),
        };
        out.push(escaped);
    }
    Ok(out)
}

fn parse_model_line(line: &str) -> Model {
    let fields: Vec<&str> = line.split('\t').collect();
    let parsed = match fields.as_slice() {
        ["ok", text, map] => parse_token_map(map).map(|tokens| Model::Ok {
            text: unescape_field(text),
            tokens,
        }),
        ["error", literal, begin, end] => (|| {
            let message = string_value(&unescape_field(literal))?;
            let place = match (parse_place(begin)?, parse_place(end)?) {
                (Place::CallSite, Place::CallSite) => Place::CallSite,
                (Place::Range(b, _), Place::Range(_, e)) if b <= e => Place::Range(b, e),
                (b, e) => return Err(format!("spans {} and {} cannot be joined", b, e)),
            };
            Ok(Model::Error { message, place })
        })(),
        _ => Err(String::new()),
    };
    parsed.unwrap_or_else(|why| Model::Broken(format!("{} {}", unescape_field(line), why)))
}

fn parse_token_map(map: &str) -> Result<Vec<Token>, String> {
    map.split(' ')
        .filter(|item| !item.is_empty())
        .map(|item| {
            let bad = || format!("bad token map item `{}`", item);
            let group = item.starts_with('g');
            let (range, span) = item
                .trim_start_matches('g')
                .split_once('=')
                .ok_or_else(bad)?;
            let (from, to) = range.split_once('-').ok_or_else(bad)?;
            Ok(Token {
                group,
                from: from.parse().map_err(|_| bad())?,
                to: to.parse().map_err(|_| bad())?,
                span: parse_place(span)?,
            })
        })
        .collect()
}

fn run_model(driver: &Path, cases: &[Case]) -> Vec<Model> {
    let mut input = Vec::new();
    for case in cases {
        input.extend_from_slice(format!("{} {}\n", case.kind, case.text.len()).as_bytes());
        input.extend_from_slice(case.text.as_bytes());
    }
    let mut child = Command::new(driver)
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .spawn()
        .expect("the model driver runs");
    child
        .stdin
        .take()
        .expect("stdin is piped")
        .write_all(&input)
        .expect("the model driver reads its cases");
    let output = child.wait_with_output().expect("the model driver ends");
    assert!(output.status.success(), "the model driver failed");
    let stdout = String::from_utf8(output.stdout).expect("the model driver writes UTF-8");
    let models: Vec<Model> = stdout.lines().map(parse_model_line).collect();
    assert_eq!(models.len(), cases.len(), "one model line per case");
    models
}

// ---------------------------------------------------------------- generated Rust

const PRELUDE: &str = r#"#![allow(unused, clippy::all)]
use std::fmt::Write as _;
use std::io::Write as _;

fn show<T: std::fmt::Debug>(value: T) -> String {
    format!("{}: {:?}", std::any::type_name::<T>(), value)
}

fn record(case: usize, side: &str, payload: &str) {
    print!("\u{1e}{} {}\u{1f}{}", case, side, payload);
}

fn record_stderr(case: usize, side: &str) {
    eprint!("\u{1e}{} {}\u{1f}", case, side);
}

struct Sink {
    buf: String,
}

fn pick<A, B>(a: &mut A) -> &mut A {
    a
}

"#;

/// Appends to `file` a block evaluating `code` (the real invocation or the
/// model's expansion) in the case's context, and recording its value or
/// output. Returns the byte offset of `code` in `file`.
fn push_block(file: &mut String, id: usize, side: &str, kind: usize, code: &str) -> usize {
    file.push_str("    {\n");
    file.push_str("        let x = 7;\n        let name = \"Ann\";\n");
    if kind == WRITE {
        file.push_str(
            "        let mut out = String::new();\n        let mut bytes: Vec<u8> = Vec::new();\n        let mut sink = Sink { buf: String::new() };\n",
        );
    }
    let head = match kind {
        PRINT => format!("        record({}, {:?}, \"\");\n        ", id, side),
        EPRINT => format!("        record_stderr({}, {:?});\n        ", id, side),
        WRITE => "        let result = ".to_string(),
        _ => format!("        record({}, {:?}, &show(", id, side),
    };
    file.push_str(&head);
    let at = file.len();
    file.push_str(code);
    let tail = match kind {
        PRINT | EPRINT => ";\n".to_string(),
        WRITE => format!(
            ";\n        record({}, {:?}, &show((result, out, String::from_utf8_lossy(&bytes), sink.buf)));\n",
            id, side
        ),
        _ => "));\n".to_string(),
    };
    file.push_str(&tail);
    file.push_str("    }\n");
    at
}

/// The line break keeps a line comment at the end of the input off the
/// closing parenthesis.
fn invocation(case: &Case) -> String {
    format!("unvell::{}!({}\n)", MACROS[case.kind], case.text)
}

/// Offset of the case's input in `file`, given the offset of its
/// invocation; and the invocation's bytes, which rustc gives a call-site
/// span.
fn case_offsets(case: &Case, at: usize) -> (usize, Place) {
    let open = at + "unvell::".len() + MACROS[case.kind].len() + "!(".len();
    (open, Place::Range(at, open + case.text.len() + "\n)".len()))
}

// ---------------------------------------------------------------- rustc side

struct Rustc {
    program: OsString,
    extern_arg: OsString,
    dependency_arg: OsString,
}

#[derive(Debug, Clone)]
struct Diagnostic {
    message: String,
    /// The primary span, followed out of macro definitions to the first
    /// place in the compiled file.
    start: usize,
    end: usize,
}

impl Rustc {
    fn new() -> Rustc {
        let deps = support::deps_dir();
        let unvell = support::find_proc_macro();
        let mut extern_arg = OsString::from("unvell=");
        extern_arg.push(&unvell);
        let mut dependency_arg = OsString::from("dependency=");
        dependency_arg.push(&deps);
        Rustc {
            program: support::rustc(),
            extern_arg,
            dependency_arg,
        }
    }

    /// Compiles `source` (a binary when `link`, else only checked) and
    /// returns whether it compiled and the errors rustc reported.
    fn compile(&self, source: &Path, out: &Path, link: bool) -> (bool, Vec<Diagnostic>) {
        let mut command = Command::new(&self.program);
        command
            .args(["--edition", "2021", "--error-format=json", "--crate-name"])
            .arg(source.file_stem().expect("a file name"))
            .arg("--extern")
            .arg(&self.extern_arg)
            .arg("-L")
            .arg(&self.dependency_arg)
            .arg("-o")
            .arg(out);
        if link {
            command.args(["--crate-type", "bin"]);
        } else {
            command.args(["--crate-type", "lib", "--emit=metadata"]);
        }
        let output = command
            .arg(source)
            .output()
            .unwrap_or_else(|e| panic!("cannot run {:?}: {}", self.program, e));
        let stderr = String::from_utf8_lossy(&output.stderr);
        let file_name = source.to_string_lossy().into_owned();
        let mut errors = Vec::new();
        for line in stderr.lines().filter(|l| l.starts_with('{')) {
            let json = Json::parse(line).unwrap_or_else(|e| panic!("{}: {}", e, line));
            if json.get("level").and_then(Json::as_str) != Some("error") {
                continue;
            }
            let message = json.get("message").and_then(Json::as_str).unwrap_or("");
            if message.starts_with("aborting due to") {
                continue;
            }
            let primary = json
                .get("spans")
                .and_then(Json::as_array)
                .and_then(|spans| {
                    spans
                        .iter()
                        .find(|s| s.get("is_primary") == Some(&Json::Bool(true)))
                })
                .and_then(|span| span_in_file(span, &file_name));
            let (start, end) = primary.unwrap_or((usize::MAX, usize::MAX));
            errors.push(Diagnostic {
                message: message.to_string(),
                start,
                end,
            });
        }
        (output.status.success(), errors)
    }
}

/// The byte range of `span`, or of the macro invocation it came out of,
/// in `file_name`.
fn span_in_file(span: &Json, file_name: &str) -> Option<(usize, usize)> {
    let mut span = span;
    loop {
        if span.get("file_name").and_then(Json::as_str) == Some(file_name) {
            let start = span.get("byte_start").and_then(Json::as_number)?;
            let end = span.get("byte_end").and_then(Json::as_number)?;
            return Some((start, end));
        }
        span = span.get("expansion")?.get("span")?;
    }
}

/// Runs `jobs` on a few threads at once, keeping their order.
fn in_parallel<T: Send, R: Send>(jobs: Vec<T>, run: impl Fn(T) -> R + Sync) -> Vec<R> {
    let count = jobs.len();
    let queue = Mutex::new(jobs.into_iter().enumerate());
    let results = Mutex::new(HashMap::new());
    let threads = std::thread::available_parallelism().map_or(4, |n| n.get().min(16));
    std::thread::scope(|scope| {
        for _ in 0..threads {
            scope.spawn(|| loop {
                let job = queue.lock().expect("the queue").next();
                let (index, job) = match job {
                    Some(job) => job,
                    None => break,
                };
                let result = run(job);
                results.lock().expect("the results").insert(index, result);
            });
        }
    });
    let mut results = results.into_inner().expect("the results");
    (0..count)
        .map(|i| results.remove(&i).expect("every job ran"))
        .collect()
}

// ---------------------------------------------------------------- comparisons

/// Splits what the generated program wrote into `(case, side)` records.
fn records(stream: &str, into: &mut HashMap<(usize, String), String>) {
    for record in stream.split('\u{1e}').skip(1) {
        let (head, payload) = record.split_once('\u{1f}').unwrap_or((record, ""));
        let (id, side) = head.split_once(' ').unwrap_or((head, ""));
        let id = id.parse().expect("a case number in a record");
        into.insert((id, side.to_string()), payload.to_string());
    }
}

/// Compares the successful cases: one program holds the real macro and the
/// pasted model expansion of each, side by side, and records both. Cases
/// whose code does not compile are reported and left out, so that they
/// hide no other case's values.
fn check_ok(rustc: &Rustc, dir: &Path, oks: &[(usize, &Case, &str)], failures: &mut Vec<String>) {
    let mut left: Vec<&(usize, &Case, &str)> = oks.iter().collect();
    let program = loop {
        let mut file = String::from(PRELUDE);
        file.push_str("fn main() {\n");
        let mut blocks = Vec::new();
        for (id, case, model) in &left {
            let first = file.len();
            push_block(&mut file, *id, "real", case.kind, &invocation(case));
            push_block(&mut file, *id, "model", case.kind, model);
            blocks.push((first..file.len(), *id));
        }
        file.push_str("}\n");
        let source = dir.join("agree_ok.rs");
        fs::write(&source, &file).expect("the scratch directory is writable");
        let program = dir.join("agree_ok");
        let (compiled, errors) = rustc.compile(&source, &program, true);
        if compiled {
            break program;
        }
        let mut broken = Vec::new();
        for error in &errors {
            let line = file[..error.start.min(file.len())].matches('\n').count() + 1;
            let block = blocks
                .iter()
                .find(|(bytes, _)| bytes.contains(&error.start));
            let case = block.and_then(|(_, id)| left.iter().find(|c| c.0 == *id));
            let title = case.map_or_else(|| "the generated program".to_string(), |c| c.1.title());
            failures.push(format!(
                "{}\n    does not compile: {} (agree_ok.rs:{})",
                title, error.message, line
            ));
            broken.extend(block.map(|(_, id)| *id));
        }
        if broken.is_empty() {
            failures.push(format!(
                "the program of successful cases does not compile (generated in {})",
                dir.display()
            ));
            return;
        }
        left.retain(|c| !broken.contains(&c.0));
    };
    let output = Command::new(&program)
        .output()
        .expect("the program of successful cases runs");
    assert!(
        output.status.success(),
        "the program of successful cases failed: {}",
        String::from_utf8_lossy(&output.stderr)
    );
    let mut got = HashMap::new();
    records(&String::from_utf8_lossy(&output.stdout), &mut got);
    records(&String::from_utf8_lossy(&output.stderr), &mut got);
    for (id, case, model) in left {
        let real = got.get(&(*id, "real".to_string()));
        let pasted = got.get(&(*id, "model".to_string()));
        if real.is_none() || real != pasted {
            failures.push(format!(
                "{}\n    real macro:  {:?}\n    model ({}): {:?}",
                case.title(),
                real,
                model,
                pasted
            ));
            continue;
        }
        println!(
            "{}\n    both: {:?}",
            case.title(),
            real.map_or("", |r| r.as_str())
        );
    }
}

/// The place of a diagnostic in a file holding one case at `open`.
fn place_in_case(error: &Diagnostic, open: usize, len: usize, call: Place) -> Option<Place> {
    if call == Place::Range(error.start, error.end) {
        return Some(Place::CallSite);
    }
    if error.start >= open && error.end <= open + len {
        return Some(Place::Range(error.start - open, error.end - open));
    }
    None
}

/// Where in the input a diagnostic placed at `[start, end)` of the pasted
/// model expansion points: from the span of the tree rendered starting at
/// `start` to that of the tree rendered ending at `end`. A diagnostic
/// inside one token (a placeholder of a format string, say) has no token of
/// the input to point at: then `Inner`.
fn trace_back(tokens: &[Token], start: usize, end: usize) -> Traced {
    let first = tokens.iter().find(|t| t.from == start);
    let last = tokens.iter().find(|t| t.to == end);
    if let (Some(first), Some(last)) = (first, last) {
        return match (first.span, last.span) {
            (Place::CallSite, Place::CallSite) => Traced::To(Place::CallSite),
            (Place::Range(b, _), Place::Range(_, e)) if b <= e => Traced::To(Place::Range(b, e)),
            _ => Traced::Lost,
        };
    }
    let inside =
        |t: &&Token| !t.group && t.from <= start && end <= t.to && (t.from, t.to) != (start, end);
    if tokens.iter().any(|t| inside(&t)) {
        return Traced::Inner;
    }
    Traced::Lost
}

enum Traced {
    To(Place),
    Inner,
    Lost,
}

fn show_place(place: Option<Place>) -> String {
    place.map_or_else(|| "outside the case".to_string(), |p| p.to_string())
}

enum Job<'a> {
    Error {
        case: &'a Case,
        message: String,
        place: Place,
    },
    Downstream {
        case: &'a Case,
        model: String,
        tokens: &'a [Token],
    },
}

fn single_file(dir: &Path, name: &str, id: usize, kind: usize, code: &str) -> (PathBuf, usize) {
    let mut file = String::from(PRELUDE);
    file.push_str("fn main() {\n");
    let at = push_block(&mut file, id, "real", kind, code);
    file.push_str("}\n");
    let source = dir.join(format!("{}.rs", name));
    fs::write(&source, &file).expect("the scratch directory is writable");
    (source, at)
}

/// Compiles one failing case and returns what disagrees, if anything.
fn check_failing(rustc: &Rustc, dir: &Path, id: usize, job: Job) -> Option<String> {
    match job {
        Job::Error {
            case,
            message,
            place,
        } => {
            let (source, at) = single_file(
                dir,
                &format!("agree_error_{}", id),
                id,
                case.kind,
                &invocation(case),
            );
            let (compiled, errors) =
                rustc.compile(&source, &dir.join(format!("e{}.rmeta", id)), false);
            let (open, call) = case_offsets(case, at);
            let got: Vec<(String, String)> = errors
                .iter()
                .map(|e| {
                    let at = place_in_case(e, open, case.text.len(), call);
                    (e.message.clone(), show_place(at))
                })
                .collect();
            let want = vec![(message, place.to_string())];
            if compiled || got != want {
                return Some(format!(
                    "{}\n    rustc: {:?}\n    model: {:?}",
                    case.title(),
                    got,
                    want
                ));
            }
            println!("{}\n    both: {:?}", case.title(), want);
            None
        }
        Job::Downstream {
            case,
            model,
            tokens,
        } => {
            let (real_source, at) = single_file(
                dir,
                &format!("agree_real_{}", id),
                id,
                case.kind,
                &invocation(case),
            );
            let (model_source, model_at) =
                single_file(dir, &format!("agree_model_{}", id), id, case.kind, &model);
            let (real_ok, real) =
                rustc.compile(&real_source, &dir.join(format!("r{}.rmeta", id)), false);
            let (model_ok, pasted) =
                rustc.compile(&model_source, &dir.join(format!("m{}.rmeta", id)), false);
            let (open, call) = case_offsets(case, at);
            let real: Vec<(String, String)> = real
                .iter()
                .map(|e| {
                    (
                        e.message.clone(),
                        show_place(place_in_case(e, open, case.text.len(), call)),
                    )
                })
                .collect();
            // Inside a token there is only the message to compare.
            let pasted: Vec<(String, String)> = pasted
                .iter()
                .zip(real.iter().map(Some).chain(std::iter::repeat(None)))
                .map(|(e, real)| {
                    let traced = if e.start >= model_at && e.end <= model_at + model.len() {
                        trace_back(tokens, e.start - model_at, e.end - model_at)
                    } else {
                        Traced::Lost
                    };
                    let place = match (traced, real) {
                        (Traced::To(place), _) => place.to_string(),
                        (Traced::Inner, Some((_, real))) => real.clone(),
                        _ => format!("untraceable {}..{}", e.start, e.end),
                    };
                    (e.message.clone(), place)
                })
                .collect();
            if real_ok || model_ok || real.is_empty() || real != pasted {
                return Some(format!(
                    "{}\n    rustc on the real macro:        {:?}\n    rustc on the model ({}): {:?}",
                    case.title(),
                    real,
                    model,
                    pasted
                ));
            }
            println!("{}\n    both: {:?}", case.title(), real);
            None
        }
    }
}

#[test]
fn model_host_agrees_with_rustc() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let cases_text =
        fs::read_to_string(root.join("tests/agree/cases.txt")).expect("tests/agree/cases.txt");
    let cases = parse_cases(&cases_text);
    let dir = env::temp_dir().join(format!("unvell-agree-{}", std::process::id()));
    fs::create_dir_all(&dir).expect("a scratch directory");

    let driver = build_model_driver(root, &dir);
    let models = run_model(&driver, &cases);
    let rustc = Rustc::new();

    let mut failures = Vec::new();
    let mut oks = Vec::new();
    let mut jobs = Vec::new();
    for (id, (case, model)) in cases.iter().zip(&models).enumerate() {
        let got = match model {
            Model::Ok { text, .. } if text.contains('\u{27e6}') => {
                failures.push(format!(
                    "{}\n    model: an invisible group in {}",
                    case.title(),
                    text
                ));
                continue;
            }
            Model::Ok { .. } if case.expect == Expect::Error => Expect::Ok,
            Model::Ok { .. } => case.expect,
            Model::Error { .. } => Expect::Error,
            Model::Broken(why) => {
                failures.push(format!("{}\n    model: {}", case.title(), why));
                continue;
            }
        };
        if got != case.expect {
            failures.push(format!(
                "{}\n    model: expected {:?}, got {:?}",
                case.title(),
                case.expect,
                got
            ));
            continue;
        }
        match (model, case.expect) {
            (Model::Ok { text, .. }, Expect::Ok) => oks.push((id, case, text.as_str())),
            (Model::Ok { text, tokens }, _) => jobs.push((
                id,
                Job::Downstream {
                    case,
                    model: text.clone(),
                    tokens,
                },
            )),
            (Model::Error { message, place }, _) => jobs.push((
                id,
                Job::Error {
                    case,
                    message: message.clone(),
                    place: *place,
                },
            )),
            (Model::Broken(_), _) => {}
        }
    }

    check_ok(&rustc, &dir, &oks, &mut failures);
    let disagreements = in_parallel(jobs, |(id, job)| check_failing(&rustc, &dir, id, job));
    failures.extend(disagreements.into_iter().flatten());

    if failures.is_empty() {
        let _ = fs::remove_dir_all(&dir);
        return;
    }
    panic!(
        "the hosts disagree on {} of {} cases (generated files in {}):\n\n{}\n",
        failures.len(),
        cases.len(),
        dir.display(),
        failures.join("\n\n")
    );
}

// ---------------------------------------------------------------- JSON

/// Just enough JSON for rustc's diagnostics.
#[derive(Debug, PartialEq)]
enum Json {
    Null,
    Bool(bool),
    Number(f64),
    String(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    fn parse(text: &str) -> Result<Json, String> {
        let mut parser = JsonParser {
            bytes: text.as_bytes(),
            at: 0,
        };
        let value = parser.value()?;
        parser.blanks();
        if parser.at != parser.bytes.len() {
            return Err(format!("trailing JSON at {}", parser.at));
        }
        Ok(value)
    }

    fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(members) => members.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }

    fn as_str(&self) -> Option<&str> {
        match self {
            Json::String(s) => Some(s),
            _ => None,
        }
    }

    fn as_number(&self) -> Option<usize> {
        match self {
            Json::Number(n) if *n >= 0.0 => Some(*n as usize),
            _ => None,
        }
    }

    fn as_array(&self) -> Option<&[Json]> {
        match self {
            Json::Array(items) => Some(items),
            _ => None,
        }
    }
}

struct JsonParser<'a> {
    bytes: &'a [u8],
    at: usize,
}

impl JsonParser<'_> {
    fn blanks(&mut self) {
        while self.at < self.bytes.len() && self.bytes[self.at].is_ascii_whitespace() {
            self.at += 1;
        }
    }

    fn eat(&mut self, byte: u8) -> bool {
        self.blanks();
        if self.bytes.get(self.at) == Some(&byte) {
            self.at += 1;
            return true;
        }
        false
    }

    fn literal(&mut self, word: &str, value: Json) -> Result<Json, String> {
        if self.bytes[self.at..].starts_with(word.as_bytes()) {
            self.at += word.len();
            return Ok(value);
        }
        Err(format!("bad JSON at {}", self.at))
    }

    fn value(&mut self) -> Result<Json, String> {
        self.blanks();
        match self.bytes.get(self.at) {
            Some(b'{') => {
                self.at += 1;
                let mut members = Vec::new();
                if self.eat(b'}') {
                    return Ok(Json::Object(members));
                }
                loop {
                    self.blanks();
                    let key = self.string()?;
                    if !self.eat(b':') {
                        return Err(format!("expected `:` at {}", self.at));
                    }
                    members.push((key, self.value()?));
                    if self.eat(b'}') {
                        return Ok(Json::Object(members));
                    }
                    if !self.eat(b',') {
                        return Err(format!("expected `,` at {}", self.at));
                    }
                }
            }
            Some(b'[') => {
                self.at += 1;
                let mut items = Vec::new();
                if self.eat(b']') {
                    return Ok(Json::Array(items));
                }
                loop {
                    items.push(self.value()?);
                    if self.eat(b']') {
                        return Ok(Json::Array(items));
                    }
                    if !self.eat(b',') {
                        return Err(format!("expected `,` at {}", self.at));
                    }
                }
            }
            Some(b'"') => self.string().map(Json::String),
            Some(b't') => self.literal("true", Json::Bool(true)),
            Some(b'f') => self.literal("false", Json::Bool(false)),
            Some(b'n') => self.literal("null", Json::Null),
            Some(_) => {
                let start = self.at;
                while self.at < self.bytes.len()
                    && matches!(
                        self.bytes[self.at],
                        b'-' | b'+' | b'.' | b'e' | b'E' | b'0'..=b'9'
                    )
                {
                    self.at += 1;
                }
                std::str::from_utf8(&self.bytes[start..self.at])
                    .ok()
                    .and_then(|s| s.parse().ok())
                    .map(Json::Number)
                    .ok_or_else(|| format!("bad JSON number at {}", start))
            }
            None => Err("JSON ends early".to_string()),
        }
    }

    fn string(&mut self) -> Result<String, String> {
        if self.bytes.get(self.at) != Some(&b'"') {
            return Err(format!("expected a JSON string at {}", self.at));
        }
        self.at += 1;
        let mut out: Vec<u8> = Vec::new();
        loop {
            let byte = *self.bytes.get(self.at).ok_or("JSON string ends early")?;
            self.at += 1;
            match byte {
                b'"' => break,
                b'\\' => {
                    let escape = *self.bytes.get(self.at).ok_or("JSON string ends early")?;
                    self.at += 1;
                    let c = match escape {
                        b'n' => '\n',
                        b't' => '\t',
                        b'r' => '\r',
                        b'b' => '\u{8}',
                        b'f' => '\u{c}',
                        b'u' => {
                            let mut code = self.hex4()?;
                            if (0xD800..0xDC00).contains(&code)
                                && self.bytes[self.at..].starts_with(b"\\u")
                            {
                                self.at += 2;
                                let low = self.hex4()?;
                                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                            }
                            char::from_u32(code).unwrap_or('\u{fffd}')
                        }
                        other => char::from(other),
                    };
                    let mut buf = [0; 4];
                    out.extend_from_slice(c.encode_utf8(&mut buf).as_bytes());
                }
                other => out.push(other),
            }
        }
        String::from_utf8(out).map_err(|_| "JSON string is no UTF-8".to_string())
    }

    fn hex4(&mut self) -> Result<u32, String> {
        let digits = self
            .bytes
            .get(self.at..self.at + 4)
            .and_then(|d| std::str::from_utf8(d).ok())
            .and_then(|d| u32::from_str_radix(d, 16).ok())
            .ok_or_else(|| format!("bad \\u escape at {}", self.at))?;
        self.at += 4;
        Ok(digits)
    }
}
