//! The fix rustc suggests for a misspelt capture ("a local variable with a
//! similar name exists"), which rust-analyzer offers as a quick fix, on
//! the rustc that runs the tests: where the compiler lets a proc macro
//! point inside a literal (nightly), an edit of the name, which applied
//! gives a program that compiles and prints what it should; elsewhere the
//! edit that release makes of the span it has, as the docs say.

mod support;

use std::env;
use std::ffi::OsString;
use std::fs;
use std::process::Command;

use support::json::Json;

/// What rustc suggests for the misspelt name, as an edit of the source.
#[derive(Debug, PartialEq)]
enum Fix {
    None,
    /// `name` in place of the misspelt name inside the literal.
    Name,
    /// `name` inserted before the literal's opening quote.
    BeforeQuote,
    /// `name` in place of the whole literal.
    Literal,
    Other(Vec<(usize, usize, String)>),
}

struct Compiler {
    rustc: OsString,
    /// 1.`minor`
    minor: u32,
    /// A nightly or local build, which takes `#![feature]`.
    features: bool,
}

fn compiler() -> Compiler {
    let rustc = support::rustc();
    let out = Command::new(&rustc)
        .arg("--version")
        .output()
        .expect("rustc --version runs");
    let line = String::from_utf8_lossy(&out.stdout).trim().to_string();
    let minor = line
        .strip_prefix("rustc 1.")
        .and_then(|rest| rest.split('.').next())
        .and_then(|minor| minor.parse().ok())
        .unwrap_or_else(|| panic!("rustc --version printed {:?}", line));
    let features = line.contains("-nightly") || line.contains("-dev");
    Compiler {
        rustc,
        minor,
        features,
    }
}

/// Compiles `source` as a binary against the built crate; with `json`,
/// rustc's diagnostics as JSON. Returns whether it compiled, and stderr.
/// A program that compiles is run: it must succeed, and print `prints` on
/// stdout and `eprints` on stderr.
fn compile(
    compiler: &Compiler,
    name: &str,
    source: &str,
    json: bool,
    prints: (&str, &str),
) -> (bool, String) {
    let dir = env::temp_dir().join(format!(
        "unvell-suggestions-{}-{}",
        name,
        std::process::id()
    ));
    fs::create_dir_all(&dir).expect("a scratch directory");
    let file = dir.join("main.rs");
    fs::write(&file, source).expect("the program is writable");
    let mut extern_arg = OsString::from("unvell=");
    extern_arg.push(support::find_proc_macro());
    let mut dependency_arg = OsString::from("dependency=");
    dependency_arg.push(support::deps_dir());
    let mut command = Command::new(&compiler.rustc);
    command
        .args(["--edition", "2021", "--crate-type", "bin", "--extern"])
        .arg(extern_arg)
        .arg("-L")
        .arg(dependency_arg)
        .arg("-o")
        .arg(dir.join("main"))
        .arg(&file)
        .env("RUSTC_ICE", "0")
        .current_dir(&dir);
    if json {
        command.arg("--error-format=json");
    }
    let out = command.output().expect("rustc runs");
    let compiled = out.status.success();
    let stderr = String::from_utf8_lossy(&out.stderr).into_owned();
    if compiled {
        let run = Command::new(dir.join("main"))
            .output()
            .expect("the program runs");
        assert!(run.status.success(), "{} fails: {:?}", name, run);
        assert_eq!(
            String::from_utf8_lossy(&run.stdout),
            prints.0,
            "{}: stdout",
            name
        );
        assert_eq!(
            String::from_utf8_lossy(&run.stderr),
            prints.1,
            "{}: stderr",
            name
        );
    }
    let _ = fs::remove_dir_all(&dir);
    (compiled, stderr)
}

/// The edits rustc suggests for the first error, in byte offsets of the
/// source.
fn edits(stderr: &str) -> Vec<(usize, usize, String)> {
    let mut out = Vec::new();
    for line in stderr.lines().filter(|l| l.starts_with('{')) {
        let diagnostic = Json::parse(line).expect("rustc's JSON");
        if diagnostic.get("level").as_str() != "error"
            || diagnostic.get("spans").as_arr().is_empty()
        {
            continue;
        }
        for child in diagnostic.get("children").as_arr() {
            for span in child.get("spans").as_arr() {
                if let Some(Json::Str(text)) = span.try_get("suggested_replacement") {
                    let start = span.get("byte_start").as_i64() as usize;
                    let end = span.get("byte_end").as_i64() as usize;
                    out.push((start, end, text.clone()));
                }
            }
        }
        break;
    }
    out
}

fn classify(source: &str, edits: Vec<(usize, usize, String)>) -> Fix {
    let name = source.find("nmae").expect("the misspelt name");
    let open = source[..name]
        .rfind('"')
        .expect("the literal's opening quote");
    let close = name + source[name..].find('"').expect("its closing quote") + 1;
    match edits.as_slice() {
        [] => Fix::None,
        [(start, end, text)] if text == "name" => {
            if (*start, *end) == (name, name + 4) {
                Fix::Name
            } else if (*start, *end) == (open, open) {
                Fix::BeforeQuote
            } else if (*start, *end) == (open, close) {
                Fix::Literal
            } else {
                Fix::Other(edits)
            }
        }
        _ => Fix::Other(edits),
    }
}

/// Each case's program, with `{nmae}` where `{name}` is meant; what the
/// fixed program formats is checked by its own `assert_eq!`, what it
/// prints by `compile`.
fn program(call: &str) -> String {
    format!(
        "#[allow(unused_imports)]\n\
         use std::fmt::Write as _;\n\
         const PRINTED: &str = \"Größe: Ann\\n\";\n\
         fn main() {{\n    \
             let name = \"Ann\";\n    \
             let mut out = String::new();\n    \
             let got: String = {};\n    \
             let _ = &mut out;\n    \
             assert_eq!(got, \"Größe: Ann\\n\");\n\
         }}\n",
        call
    )
}

#[test]
#[rustfmt::skip]
fn fixes_for_a_misspelt_capture() {
    let compiler = compiler();
    // Where the value of a named capture can stand: at its name (nightly),
    // at the opening quote (Span::start, 1.88), or over the literal; 1.63
    // suggests no similar name for it.
    let named = || {
        if compiler.features {
            Fix::Name
        } else if compiler.minor >= 88 {
            Fix::BeforeQuote
        } else if compiler.minor > 63 {
            Fix::Literal
        } else {
            Fix::None
        }
    };
    // `callvell!` hands captures on implicit where rustc maps them safely,
    // and rustc takes the whole literal for them, but on nightly the one
    // name a string captures is where the literal is spanned; 1.63 gets
    // them named.
    let implicit = if compiler.features {
        Fix::Name
    } else if compiler.minor > 63 {
        Fix::Literal
    } else {
        Fix::None
    };
    // The printing macros say it themselves; the others hand it back.
    const PRINTED: &str = "Größe: Ann\n";
    let returned = ("", "");
    let cases = [
        ("formatvell", "unvell::formatvell!(\"\n        Größe: {nmae}\n        \")", named(), returned),
        (
            "printvell",
            "{ unvell::printvell!(\"\n        Größe: {nmae}\n        \"); PRINTED.to_string() }",
            named(),
            (PRINTED, ""),
        ),
        (
            "eprintvell",
            "{ unvell::eprintvell!(\"\n        Größe: {nmae}\n        \"); PRINTED.to_string() }",
            named(),
            ("", PRINTED),
        ),
        (
            "writevell",
            "{ unvell::writevell!(out, \"\n        Größe: {nmae}\n        \").unwrap(); out.clone() }",
            named(),
            returned,
        ),
        ("callvell", "unvell::callvell!(format, \"\n        Größe: {nmae}\n        \")", implicit, returned),
    ];
    for (name, call, want, prints) in &cases {
        let source = program(call);
        let (compiled, stderr) = compile(&compiler, name, &source, true, *prints);
        assert!(!compiled, "{}: the misspelt name compiles", name);
        let fix = classify(&source, edits(&stderr));
        assert_eq!(&fix, want, "{}", name);
        if fix == Fix::Name {
            let fixed = source.replacen("nmae", "name", 1);
            let (compiled, stderr) = compile(&compiler, name, &fixed, false, *prints);
            assert!(compiled, "{}: the fixed program does not compile:\n{}", name, stderr);
        }
    }
}

/// Where the first error's primary span is, in byte offsets of the source.
fn primary_span(stderr: &str) -> Option<(usize, usize)> {
    for line in stderr.lines().filter(|l| l.starts_with('{')) {
        let diagnostic = Json::parse(line).expect("rustc's JSON");
        if diagnostic.get("level").as_str() != "error" {
            continue;
        }
        for span in diagnostic.get("spans").as_arr() {
            if span.get("is_primary") == &Json::Bool(true) {
                let start = span.get("byte_start").as_i64() as usize;
                let end = span.get("byte_end").as_i64() as usize;
                return Some((start, end));
            }
        }
    }
    None
}

/// The format check's own errors (an unknown trait, a missing argument, an
/// unclosed placeholder) through every formatting macro: on the character
/// at fault where the compiler lets a proc macro point inside a literal
/// (nightly), as `format!` puts them; elsewhere over the literal.
#[test]
#[rustfmt::skip]
fn format_mistakes_stand_on_the_fault() {
    let compiler = compiler();
    let calls = [
        ("formatvell", "unvell::formatvell!(\"\n        Größe: {name:q}\n        \")"),
        ("printvell", "{ unvell::printvell!(\"\n        Größe: {} {name}\n        \"); String::new() }"),
        ("eprintvell", "{ unvell::eprintvell!(\"\n        Größe: {name:q}\n        \"); String::new() }"),
        ("writevell", "{ unvell::writevell!(out, \"\n        Größe: {name} {\n        \").unwrap(); out.clone() }"),
        ("callvell", "unvell::callvell!(format, \"\n        Größe: {name:q}\n        \")"),
    ];
    for (name, call) in &calls {
        let source = program(call);
        // A folder of its own beside the other test's, which runs at once.
        let folder = format!("{}-mistake", name);
        let (compiled, stderr) = compile(&compiler, &folder, &source, true, ("", ""));
        assert!(!compiled, "{}: the mistake compiles", name);
        let got = primary_span(&stderr).unwrap_or_else(|| panic!("{}: no error in {}", name, stderr));
        let open = source.find("\"\n        Größe").expect("the literal");
        let line = &source[open..];
        let fault = open + ["{name:q}", "{}", "{\n"]
            .iter()
            .find_map(|mistake| line.find(mistake).map(|at| {
                // The character rustc's caret points at: the trait, the
                // placeholder's brace, the brace never closed.
                if *mistake == "{name:q}" { at + 6 } else { at }
            }))
            .expect("the mistake");
        if compiler.features {
            assert_eq!(got, (fault, fault + 1), "{}: {}", name, stderr);
        } else {
            let close = open + 1 + line[1..].find('"').expect("the closing quote") + 1;
            assert_eq!(got, (open, close), "{}: {}", name, stderr);
        }
    }
}
