//! The model side: builds the C++ driver (tests/agree/model_expand.cpp with
//! the core and the model host), runs every case through it and reads its
//! lines back.

use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

use crate::cases::{parse_place, Case, Place};
use crate::compare::without_file_position;

/// The folders whose C++ files make up the model driver: the core (as
/// build.rs compiles it) and the model host.
pub const CXX_FOLDERS: [&str; 2] = ["core", "model"];

/// One tree of the model's expansion: the bytes of the expansion text it
/// was rendered to, and its span.
pub struct Token {
    pub group: bool,
    pub from: usize,
    pub to: usize,
    pub span: Place,
}

pub enum Model {
    Ok { text: String, tokens: Vec<Token> },
    Error { message: String, place: Place },
    Broken(String),
}

/// Compiles the driver with the core and the model host into `dir`, one
/// compiler per translation unit at once.
pub fn build_model_driver(root: &Path, dir: &Path) -> PathBuf {
    let cxx = crate::support::cxx();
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
            let child = crate::support::cxx_command(root)
                .arg("-c")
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

pub fn unescape_field(text: &str) -> String {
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
pub fn string_value(literal: &str) -> Result<String, String> {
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

pub fn parse_model_line(line: &str) -> Model {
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

pub fn parse_token_map(map: &str) -> Result<Vec<Token>, String> {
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

/// The file the model host puts each case's input in, when it is to make
/// spans inside literals.
const MODEL_FILE: &str = "model_case.rs";

/// The model's expansion of every case, the core told it runs in rustc
/// 1.`rustc_minor`, as the crate is told by the rustc that loads it;
/// `inside_literals`: the host makes spans inside a literal, as rustc does
/// where the crate found `Literal::subspan`. An error's message is given
/// without the place in the file that the host then adds, as rustc's is.
pub fn run_model(
    driver: &Path,
    cases: &[Case],
    rustc_minor: u32,
    inside_literals: bool,
) -> Vec<Model> {
    let mut input = Vec::new();
    for case in cases {
        input.extend_from_slice(format!("{} {}\n", case.kind, case.text.len()).as_bytes());
        input.extend_from_slice(case.text.as_bytes());
    }
    let mut command = Command::new(driver);
    command.arg(rustc_minor.to_string());
    if inside_literals {
        command.arg(MODEL_FILE);
    }
    let mut child = command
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
    let models: Vec<Model> = stdout
        .lines()
        .map(|line| match parse_model_line(line) {
            Model::Error { message, place } => Model::Error {
                message: without_file_position(&message, MODEL_FILE),
                place,
            },
            model => model,
        })
        .collect();
    assert_eq!(models.len(), cases.len(), "one model line per case");
    models
}
