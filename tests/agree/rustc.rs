//! The rustc side: the Rust source generated around each case, and
//! running rustc on it to collect its errors and their spans.

use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

use crate::cases::{macro_name, Case, Place, EPRINT, PRINT, WRITE};
use crate::support;
use crate::support::json::Json;

// ---------------------------------------------------------------- generated Rust

pub const PRELUDE: &str = r#"#![allow(unused, clippy::all)]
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
pub fn push_block(file: &mut String, id: usize, side: &str, kind: usize, code: &str) -> usize {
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
pub fn invocation(case: &Case) -> String {
    format!("unvell::{}!({}\n)", macro_name(case.kind), case.text)
}

/// Offset of the case's input in `file`, given the offset of its
/// invocation; and the invocation's bytes, which rustc gives a call-site
/// span.
pub fn case_offsets(case: &Case, at: usize) -> (usize, Place) {
    let open = at + "unvell::".len() + macro_name(case.kind).len() + "!(".len();
    (open, Place::Range(at, open + case.text.len() + "\n)".len()))
}

pub fn single_file(dir: &Path, name: &str, id: usize, kind: usize, code: &str) -> (PathBuf, usize) {
    let mut file = String::from(PRELUDE);
    file.push_str("fn main() {\n");
    let at = push_block(&mut file, id, "real", kind, code);
    file.push_str("}\n");
    let source = dir.join(format!("{}.rs", name));
    fs::write(&source, &file).expect("the scratch directory is writable");
    (source, at)
}

// ---------------------------------------------------------------- running rustc

pub struct Rustc {
    program: OsString,
    extern_arg: OsString,
    dependency_arg: OsString,
}

#[derive(Debug, Clone)]
pub struct Diagnostic {
    pub message: String,
    /// The primary span, followed out of macro definitions to the first
    /// place in the compiled file.
    pub start: usize,
    pub end: usize,
}

impl Rustc {
    pub fn new() -> Rustc {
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
    pub fn compile(&self, source: &Path, out: &Path, link: bool) -> (bool, Vec<Diagnostic>) {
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
            if !matches!(json.try_get("level"), Some(Json::Str(level)) if level == "error") {
                continue;
            }
            let message = match json.try_get("message") {
                Some(Json::Str(message)) => message.as_str(),
                _ => "",
            };
            if message.starts_with("aborting due to") {
                continue;
            }
            let primary = match json.try_get("spans") {
                Some(Json::Arr(spans)) => spans
                    .iter()
                    .find(|s| s.try_get("is_primary") == Some(&Json::Bool(true)))
                    .and_then(|span| span_in_file(span, &file_name)),
                _ => None,
            };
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
pub fn span_in_file(span: &Json, file_name: &str) -> Option<(usize, usize)> {
    let mut span = span;
    loop {
        if matches!(span.try_get("file_name"), Some(Json::Str(name)) if name == file_name) {
            let offset = |key| match span.try_get(key) {
                Some(Json::Num(n)) => usize::try_from(*n).ok(),
                _ => None,
            };
            return Some((offset("byte_start")?, offset("byte_end")?));
        }
        span = span.try_get("expansion")?.try_get("span")?;
    }
}
