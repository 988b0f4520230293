//! The formatting macros against plain `format!`, end to end through the
//! compiler that runs the tests.
//!
//! A table of format strings and argument lists, valid and not, is written
//! four ways (a one-line literal, a one-line raw literal, and both again
//! over several indented lines), and each way is compiled with
//! `formatvell!`, `writevell!` into a String, `callvell!(format, …)`,
//! `printvell!` and `eprintvell!`, beside a plain `format!` given the
//! literal's value (the unindented text, as a one-line literal). Many cases
//! share one file, one function per case, and rustc's JSON diagnostics say
//! which function an error belongs to.
//!
//! On every compiler: what `format!` accepts each macro accepts, with the
//! same output (the programs are run; the print macros are only
//! compiled); what `format!` refuses each macro refuses; rustc never
//! crashes. On the compiler of tests/ui/RUSTC_VERSION, the first line of a
//! macro's first error is also rustc's first error for `format!` when that
//! one is a format string error (no error code). Errors with a code (an
//! unknown name, a type that does not fit) only need both to refuse.
//!
//! Faults known and not yet fixed are listed in KNOWN_DEPARTURES: printed
//! when they happen, and an entry that no longer happens fails the test so
//! that it goes.

mod support;

use std::collections::BTreeMap;
use std::env;
use std::ffi::OsString;
use std::fmt::Write as _;
use std::fs;
use std::path::PathBuf;
use std::process::Command;

use support::json::Json;

/// A fault that is known and not yet fixed: the faults of kind `what` of
/// every case with the arguments `args` (and a format string that contains
/// `contains`, when given) on a compiler whose release starts with one of
/// `compilers` are printed instead of failing the test.
struct Known {
    compilers: &'static [&'static str],
    contains: Option<&'static str>,
    args: &'static str,
    what: &'static str,
    why: &'static str,
}

const WORDING: &str = "the first lines of the first errors differ";
const CRASH: &str = "the compiler crashes on the macro";

/// Faults of the crate, each to be deleted once fixed.
const KNOWN_DEPARTURES: &[Known] = &[];

struct Case {
    /// The format string's value as the one-line normal literal has it;
    /// each line break is a line of its own in the other forms.
    value: String,
    /// The arguments after the format string, as Rust source; may be empty.
    args: String,
}

const FORMS: [&str; 4] = [
    "one-line literal",
    "one-line raw literal",
    "multi-line literal",
    "multi-line raw literal",
];

const MACROS: [&str; 5] = [
    "formatvell!",
    "writevell!",
    "callvell!(format, …)",
    "printvell!",
    "eprintvell!",
];

/// How many of MACROS give a String that the run compares.
const RUN_MACROS: usize = 3;

const PRELUDE: &str = "#![allow(unused)]
use std::collections::HashMap;
use std::fmt::Write as _;
use unvell::{callvell, eprintvell, formatvell, printvell, writevell};
static S: u8 = 0;
mod k {
    pub fn f() -> u8 { 5 }
    pub fn g<T>(t: T) -> T { t }
}
";

/// The names every case may use, declared at the start of each function.
const VARS: &str = "let (a, b, c, x, y, z, w, n) = \
                    (1u8, 2u8, 3u8, 7i32, -3i64, 9u8, 4usize, 2usize);";

// ---------------------------------------------------------------------------
// The table.

/// Text before a placeholder: a mistake after non-ASCII text is where a
/// rewritten literal puts rustc's positions inside a character.
const PREFIXES: &[&str] = &["", "ü ", "日本語 ", "é\t", "aé日 {{ "];

/// Placeholders and the arguments that go with them, valid and not.
const FORMATS: &[(&str, &str)] = &[
    // Fill, alignment, sign, `#`, `0`, width and precision.
    ("{}", "x"),
    ("{:>8}|", "x"),
    ("{:<8}|", "x"),
    ("{:^8}|", "x"),
    ("{:*^9}", "x"),
    ("{:é>6}", "x"),
    ("{:日<4}", "x"),
    ("{:}>5}", "x"),
    ("{:{<5}", "x"),
    ("{:0>5}", "x"),
    ("{:+}", "x"),
    ("{:+}", "y"),
    ("{:-}", "x"),
    ("{:#x}", "x"),
    ("{:#o}", "x"),
    ("{:#b}", "z"),
    ("{:#X}", "x"),
    ("{:#010x}", "x"),
    ("{:<#6x}", "x"),
    ("{:08.3}", "1.5f64"),
    ("{:+08.2e}", "1234.5f64"),
    ("{:^+8.2}", "2.5f64"),
    ("{:e}", "x"),
    ("{:E}", "1e10f64"),
    ("{:5}", "x"),
    ("{:05}", "y"),
    ("{:0}", "x"),
    ("{:#}", "x"),
    ("{:65535}|", "a"),
    ("{:65536}", "a"),
    ("{:70000}", "a"),
    ("{:>6}|", "\"ü\""),
    ("{:.2}", "\"日本語\""),
    ("{:^7.1}|", "\"éé\""),
    // `N$`, `name$`, `.*`.
    ("{:1$}|", "x, w"),
    ("{:.1$}", "1.23456f64, n"),
    ("{:w$}|", "x"),
    ("{:.n$}", "1.23456f64"),
    ("{:w$.n$}|", "3.14159f64"),
    ("{:.*}", "2, 1.5f64"),
    ("{} {:.*} {}", "x, 3, 2.0f64, y"),
    ("{0:1$}|", "x, 6"),
    ("{v:>w$}|", "v = x"),
    ("{:.*}", "x"),
    ("{:1$}", "x"),
    ("{0:.*}", "x"),
    ("{:x$}", "a"),
    ("{:.q$}", "a"),
    ("{:n$}", "x, n = 1.5f64"),
    ("{:.3$}", "1.5f64"),
    ("{:01$}", "x, w"),
    // Traits, known and not.
    ("{:?}", "(x, y)"),
    ("{:#?}", "(x, y)"),
    ("{:x?}", "[x, 10]"),
    ("{:X?}", "vec![255u8]"),
    ("{:?}", "'ü'"),
    ("{:?}", "\"日本\""),
    ("{:p}", "&S"),
    ("{:q}", "x"),
    ("{:xx}", "x"),
    ("{:?x}", "x"),
    ("{:#?#}", "x"),
    ("{:+-}", "x"),
    ("{: }", "x"),
    ("{:x}", "1.5f64"),
    // Escapes and unmatched braces.
    ("{{}}", ""),
    ("{{{}}}", "x"),
    ("}}{{", ""),
    ("{", ""),
    ("}", ""),
    ("{:", ""),
    ("{0", "x"),
    ("{x", ""),
    ("{:>", "x"),
    ("{}}", "x"),
    ("{} }", "x"),
    ("} {}", "x"),
    ("{:q} }", "x"),
    // What goes before the `:`.
    ("{x=}", ""),
    ("{x,}", ""),
    ("{x.y}", ""),
    ("{x.0}", ""),
    ("{_}", ""),
    ("{_x}", "_x = 1"),
    ("{r#x}", ""),
    ("{x }", ""),
    ("{ x}", ""),
    ("{0 }", "x"),
    ("{x :?}", ""),
    ("{type}", "type = 1"),
    // Positional, named, captured.
    ("{0} {0:?} {0:x}", "x"),
    ("{1} {0}", "x, y"),
    ("{x} {y}", ""),
    ("{x:?} {z:#x}", ""),
    ("{x:>w$.n$}|", ""),
    ("{v} {x}", "v = a"),
    ("{}", "v = 1"),
    ("{0} {v}", "v = 1"),
    ("{a}", "a = a"),
    ("{a}", "a = x, a = y"),
    ("{b}", "a = 1"),
    ("{nope}", ""),
    ("{nope:?}", "x"),
    ("{nope}", "1"),
    ("{nope}", "1, 2"),
    ("{} {nope}", "1, 2"),
    ("{:e}{nope}", "2, 1.5f64"),
    ("{nope} {}", "x, 1"),
    // Unused, missing and invalid references.
    ("{}", ""),
    ("{} {}", "x"),
    ("{}", "x, y"),
    ("{}", "x, v = y"),
    ("{1}", "x"),
    ("{0} {2}", "x, y"),
    ("{0:x} {0:?}", "a, b"),
    ("{}", "x,"),
    ("{}", "x,,"),
    ("{}", ", x"),
    ("{}", "x y"),
    ("{:?}", "|p: u8| p"),
    ("{}", "|p: u8| p"),
];

/// Argument lists rustc cannot parse, and placeholders to go with them:
/// rustc reads the arguments first.
const BAD_ARGS: &[&str] = &[
    "x as u8 < 3",
    "x as u8 < 3, x as u8 < 3",
    "x y",
    "x,,",
    ", x",
    "x, v = ",
    "k::f() x",
    "(a) b",
    "[a][0] b",
    "k::g::<u8> b",
    "a 1",
    "x as u8 y",
    "a.max(b) c",
    "if a < b { 1 } else { 2 } 3",
    "a 'l: loop { break 'l 1 }",
    "a < b > c",
    "a == b == true",
    "a < k::f() > c",
    "a.min(b) { c }",
    "a as u8 { c }",
    "a as u8 [0]",
    "a as u8 .min(1)",
    "a as u8?",
];
const WITH_BAD_ARGS: &[&str] = &[
    "{}", "{} {}", "{} {} {}", "{nope}", "{x}", "{:q}", "{", "{1}", "{:.*}",
];

/// Argument expressions the macros must scan as rustc parses them, with a
/// placeholder whose trait they have.
const EXPRESSIONS: &[(&str, &str)] = &[
    ("<HashMap<u8, u8>>::new().len()", "{}"),
    ("Vec::<u8>::new().len()", "{}"),
    ("<Vec<u8> as Default>::default().len()", "{}"),
    ("u8::MAX < z", "{}"),
    ("k::f() < 3", "{}"),
    ("k::f() > 3 || a < b", "{}"),
    ("k::g::<u8>(a)", "{}"),
    ("a << b", "{}"),
    ("x as u8", "{}"),
    ("x as u64 as u8", "{}"),
    ("(|p: u8, q: u8| p + q)(1, 2)", "{}"),
    ("(|p: u8| p)(a)", "{:x}"),
    ("[a, b].iter().map(|v| v << 1).sum::<u8>()", "{}"),
    ("0 + <u8>::MAX", "{}"),
    ("<u8>::MAX - 1", "{}"),
    ("1 * <u8>::MAX", "{}"),
    ("a < <u8>::MAX", "{}"),
    ("a << <u8>::MIN", "{}"),
    ("x == <i32>::MAX", "{}"),
    ("a as i32 - <i32>::MAX", "{}"),
    ("&mut <Vec<u8>>::new()", "{:?}"),
    ("&<str>::len(\"ab\")", "{}"),
    ("- <i8>::MAX", "{}"),
    ("! <u8>::MAX", "{}"),
    ("(.. <u8>::MAX)", "{:?}"),
    ("(a .. <u8>::MAX)", "{:?}"),
    ("if a < b { 1 } else { 2 }", "{}"),
    ("if x as u8 > 3 { \"big\" } else { \"small\" }", "{}"),
    ("{ let t = a < b; t }", "{}"),
    ("match a { 1 => \"one\", _ => \"other\" }", "{}"),
    ("b\"x\"[0]", "{}"),
    ("'}'", "{}"),
    ("\"{}, ü\"", "{}"),
    ("a / <u8>::MAX", "{}"),
    ("a % <u8>::MAX", "{}"),
    ("a | <u8>::MAX", "{}"),
    ("a ^ <u8>::MIN", "{}"),
    ("a & <u8>::MAX", "{}"),
    ("a >> <u8>::MIN", "{}"),
    ("a > <u8>::MIN", "{}"),
    ("a >= <u8>::MAX", "{}"),
    ("a != <u8>::MAX", "{}"),
    ("true && <bool>::default()", "{}"),
    ("false || <bool>::default()", "{}"),
    ("(a ..= <u8>::MAX)", "{:?}"),
    ("*&<u8>::MAX", "{}"),
    ("[<u8>::MAX; 2]", "{:?}"),
    ("(<u8>::MAX, 1)", "{:?}"),
    ("k::g(<u8>::MAX)", "{}"),
    ("Vec::<Vec<u8>>::new().len()", "{}"),
    ("<Vec<Vec<u8>>>::new().len()", "{}"),
    ("HashMap::<u8, Vec<u8>>::new().len()", "{}"),
    ("k::g::<(u8, u8)>((1, 2)).0", "{}"),
    ("k::g::<fn(u8, u8) -> u8>(|p, q| p + q)(1, 2)", "{}"),
    ("|p: u8| p", "{:?}"),
    ("|p: u8, q: u8| p + q", "{:?}"),
    ("|p: u8, q: u8| p + q", "{}"),
    ("x as u8 < 3", "{}"),
    ("x as u8 <= 3", "{}"),
    ("x as u8 as u16 <= 3", "{}"),
    ("if x as u8 <= 3 { 1 } else { 2 }", "{}"),
    ("if a < b { 1 } else { 2 } - 1", "{}"),
    ("match a { 1 => 2, _ => 3 } + 1", "{}"),
    ("'l: loop { break 'l a }", "{}"),
    ("for v in [a] {}", "{:?}"),
    ("&raw const S", "{:?}"),
    ("a < b && b > c", "{}"),
    ("a < b || b > c", "{}"),
    ("a < b .. b > c", "{:?}"),
    ("a > b >> 1", "{}"),
    ("a as u8 .. 3", "{:?}"),
    ("if x as u8 == 7 { 1 } else { 2 }", "{}"),
    ("match a as u8 { 1 => 2, _ => 3 }", "{}"),
    ("k::f() as usize as *const [u8; 2]", "{:?}"),
];

use support::Rng;

fn cases() -> Vec<Case> {
    let mut cases = Vec::new();
    let mut seen = std::collections::BTreeSet::new();
    let mut add = |value: String, args: &str| {
        if !seen.insert((value.clone(), args.to_string())) {
            return;
        }
        cases.push(Case {
            value,
            args: args.to_string(),
        })
    };
    // Every placeholder after every kind of text.
    for (placeholder, args) in FORMATS {
        for prefix in PREFIXES {
            add(format!("{prefix}{placeholder}"), args);
        }
    }
    // Every argument expression alone, twice, named, and in a mistake
    // that comes after it, after text that changes from one to the next.
    for (i, (expr, ph)) in EXPRESSIONS.iter().enumerate() {
        let p = PREFIXES[i % PREFIXES.len()];
        let named = format!("{{v{}", &ph[1..]);
        let two = format!("{expr}, {expr}");
        let with_named = format!("{expr}, v = {expr}");
        add(format!("{p}{ph}"), expr);
        add(format!("{p}{ph} {ph}"), &two);
        add(format!("{p}{named}"), &format!("v = {expr}"));
        add(format!("{p}{ph} {named}"), &with_named);
        add(format!("{p}{ph} {ph} {{}}"), &two);
        add(format!("{p}{ph}"), &two);
        add(format!("{p}{ph} {{:q}}"), &two);
        add(format!("{p}{ph}"), &with_named);
        add(format!("{p}{ph} {{2}}"), &two);
    }
    // Several lines, the mistake on a later one, after non-ASCII lines and
    // lines indented further than the rest.
    const LINES: &[&str] = &["ü", "日本語 {}", "  é {x}", "", "\t{{日}}", "{v:?} ü"];
    const LAST: &[(&str, &str)] = &[
        ("{}", ""),
        ("{:q}", ""),
        ("{", ""),
        ("}", ""),
        ("{nope}", ""),
        ("{x.y}", ""),
        ("{2}", ", 1"),
        ("{}", ", 1, 2"),
        ("  {:>5}|", ", y"),
        ("{:1$}", ", 3"),
        ("{y}", ""),
    ];
    for (i, (last, more)) in LAST.iter().enumerate() {
        for j in 0..3 {
            let first = LINES[(i + j) % LINES.len()];
            let second = LINES[(i + 2 * j + 1) % LINES.len()];
            let value = match j {
                0 => format!("{first}\n{last}"),
                _ => format!("{first}\n{second}\n{last}"),
            };
            let holes = value.matches("{}").count();
            let mut args = vec!["a"; holes].join(", ");
            if value.contains("{v") {
                if !args.is_empty() {
                    args.push_str(", ");
                }
                args.push_str("v = z");
            }
            let args = match (args.is_empty(), more.strip_prefix(", ")) {
                (true, Some(more)) => more.to_string(),
                (_, Some(_)) => format!("{args}{more}"),
                _ => args,
            };
            add(value, &args);
        }
    }
    // A mistake in the arguments, alone or with one in the format string.
    for (i, args) in BAD_ARGS.iter().enumerate() {
        for (j, placeholder) in WITH_BAD_ARGS.iter().enumerate() {
            let p = PREFIXES[(i + j) % PREFIXES.len()];
            add(format!("{p}{placeholder}"), args);
            add(format!("日本語 {placeholder}"), args);
        }
    }
    // Pieces at random.
    const TEXTS: &[&str] = &["", "a", " ", "{{", "}}", "ü", "日本語 ", "é", ":", "\t"];
    const PLACEHOLDERS: &[&str] = &[
        "{}", "{:?}", "{0}", "{1}", "{x}", "{v}", "{:>5}", "{:w$}", "{:.*}", "{:q}", "{", "}",
        "{:#x}", "{x=}", "{_}", "{:1$}", "{v:^n$}", "{2}", "{:e}", "{r#x}", "{x.y}",
    ];
    const ARG_LISTS: &[&str] = &[
        "",
        "x",
        "x, y",
        "2, 1.5f64",
        "a, v = b",
        "v = 1",
        "x, w, v = z",
        "a, b, c",
        "u8::MAX < z, 1",
        "Vec::<u8>::new().len(), v = 1",
    ];
    // FORMAT_EXACT_SCALE=N runs N times as many, for a longer hunt.
    let scale: usize = env::var("FORMAT_EXACT_SCALE")
        .ok()
        .and_then(|s| s.parse().ok())
        .unwrap_or(1);
    let mut rng = Rng(0x0e1ac7);
    for _ in 0..250 * scale {
        let mut value = String::new();
        for _ in 0..1 + rng.below(3) {
            value.push_str(rng.pick(TEXTS));
            value.push_str(rng.pick(PLACEHOLDERS));
        }
        value.push_str(rng.pick(TEXTS));
        let args = rng.pick(ARG_LISTS);
        add(value, args);
    }
    // Operands joined at random by operators, casts, method calls, or by
    // nothing: where one argument ends and whether rustc can parse it at
    // all, against rustc.
    const OPERANDS: &[&str] = &[
        "a",
        "1",
        "k::f()",
        "(a)",
        "[a][0]",
        "k::g::<u8>(a)",
        "<u8>::MAX",
        "if a < b { 1 } else { 2 }",
        "match a { _ => 1 }",
        "true",
        "a.max(b)",
        "{ a }",
        "unsafe { a }",
        "'l: loop { break 'l a }",
        "-a",
    ];
    const JOINS: &[&str] = &[
        " ",
        " + ",
        " <= ",
        " < ",
        " as u8 ",
        " as u8 <= ",
        " as u8 < ",
        " as u8 <<= ",
        " as u8 << ",
        " as u8 > ",
        " as u8 as u16 <= ",
        " .. ",
        " == ",
        ".min(1) ",
        " as i32 - ",
        ".pow(1) <= ",
    ];
    for _ in 0..80 * scale {
        let expr = format!(
            "{}{}{}",
            rng.pick(OPERANDS),
            rng.pick(JOINS),
            rng.pick(OPERANDS)
        );
        let placeholders = rng.pick(&["{}", "{} {}", "{:?}"]);
        add(format!("ü {placeholders}"), &expr);
        add(placeholders.to_string(), &format!("{expr}, a"));
    }
    cases
}

// ---------------------------------------------------------------------------
// Literals.

/// `value` as the inside of a normal literal.
fn escape(value: &str) -> String {
    let mut out = String::new();
    for c in value.chars() {
        match c {
            '\\' => out.push_str("\\\\"),
            '"' => out.push_str("\\\""),
            '\n' => out.push_str("\\n"),
            '\t' => out.push_str("\\t"),
            c => out.push(c),
        }
    }
    out
}

/// The value of a normal literal's inside as `escape` writes it.
fn unescape(text: &str) -> String {
    let mut out = String::new();
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        if c != '\\' {
            out.push(c);
            continue;
        }
        match chars.next() {
            Some('n') => out.push('\n'),
            Some('t') => out.push('\t'),
            Some(c) => out.push(c),
            None => panic!("a lone backslash in {text:?}"),
        }
    }
    out
}

/// The rules the macros unindent by: the first line does not count; the
/// smallest count of leading blanks of the later lines that are not blank
/// is removed from each later line; a leading line break goes.
fn unindent(text: &str) -> String {
    let lines: Vec<&str> = text.split('\n').collect();
    let indent = |line: &str| line.bytes().position(|b| b != b' ' && b != b'\t');
    let common = lines[1..]
        .iter()
        .filter_map(|l| indent(l))
        .min()
        .unwrap_or(0);
    let mut out: Vec<&str> = Vec::new();
    for (i, line) in lines.iter().enumerate() {
        if i == 0 {
            if !text.starts_with('\n') {
                out.push(line);
            }
            continue;
        }
        out.push(&line[common.min(line.len())..]);
    }
    out.join("\n")
}

/// The literal of `form` for `value` as written in source, and the value
/// the macros must give it. A line break in `value` is `\n` in the one-line
/// literal, and a line of its own in the raw one (which is then one line
/// only in name) and in the multi-line forms.
fn literal(value: &str, form: usize) -> (String, String) {
    let raw = form % 2 == 1;
    let multi = form >= 2;
    let inside = |text: &str| {
        if raw {
            text.to_string()
        } else {
            escape(text)
        }
    };
    let text = if multi {
        let mut t = String::from("\n");
        for line in value.split('\n') {
            t.push_str("        ");
            t.push_str(&inside(line));
            t.push('\n');
        }
        t.push_str("        ");
        t
    } else {
        inside(value)
    };
    let expected = if raw {
        unindent(&text)
    } else {
        unescape(&unindent(&text))
    };
    if raw {
        let mut hashes = String::from("#");
        while text.contains(&format!("\"{hashes}")) {
            hashes.push('#');
        }
        (format!("r{hashes}\"{text}\"{hashes}"), expected)
    } else {
        (format!("\"{text}\""), expected)
    }
}

// ---------------------------------------------------------------------------
// Compiling.

/// One error of rustc's, from its JSON.
#[derive(Clone, Debug)]
struct Diag {
    message: String,
    code: Option<String>,
    rendered: String,
}

/// What rustc made of one function.
#[derive(Clone, Debug)]
enum Verdict {
    Accepts,
    Rejects(Vec<Diag>),
    /// rustc crashed on this function alone: its stderr.
    Crash(String),
}

/// One generated function: its source (which may span several lines).
struct Item {
    source: String,
}

/// Where a compile goes and with what.
struct Compiler {
    rustc: OsString,
    extern_arg: OsString,
    dependency_arg: OsString,
    dir: PathBuf,
}

struct Compiled {
    verdicts: Vec<Verdict>,
    /// Errors that no function could be found for.
    unattributed: Vec<String>,
}

fn crashed(stderr: &str) -> bool {
    stderr.contains("internal compiler error") || stderr.contains("panicked")
}

/// The line, in `file`, where a span or the macro call it came from lies.
fn line_in(span: &Json, file: &str) -> Option<usize> {
    if span.get("file_name").as_str() == file {
        return Some(span.get("line_start").as_i64() as usize);
    }
    match span.try_get("expansion") {
        Some(Json::Obj(_)) => line_in(span.get("expansion").get("span"), file),
        _ => None,
    }
}

impl Compiler {
    /// Compiles `items` into one file named `name`; a crate of type `bin`
    /// is built to `exe`, anything else only checked. Returns rustc's
    /// exit success, its stderr, and the errors of each item.
    fn compile(&self, name: &str, items: &[&Item], bin: Option<&str>) -> (bool, String, Compiled) {
        let mut source = String::from(PRELUDE);
        let mut owner: Vec<Option<usize>> = vec![None; PRELUDE.lines().count() + 1];
        for (i, item) in items.iter().enumerate() {
            source.push_str(&item.source);
            source.push('\n');
            for _ in 0..item.source.split('\n').count() {
                owner.push(Some(i));
            }
        }
        if let Some(main) = bin {
            source.push_str(main);
        }
        let file = self.dir.join(format!("{name}.rs"));
        fs::write(&file, &source).expect("the scratch file is writable");
        let file_name = file.to_string_lossy().to_string();
        let mut command = Command::new(&self.rustc);
        command
            .current_dir(&self.dir)
            .env("RUSTC_ICE", "0")
            .args([
                "--edition",
                "2021",
                "--error-format=json",
                "--cap-lints",
                "allow",
            ])
            .arg("--extern")
            .arg(&self.extern_arg)
            .arg("-L")
            .arg(&self.dependency_arg);
        match bin {
            Some(_) => command
                .args(["--crate-type", "bin", "-C", "debuginfo=0", "-o"])
                .arg(self.dir.join(name)),
            None => command
                .args(["--crate-type", "lib", "--emit=metadata", "-o"])
                .arg(self.dir.join(format!("lib{name}.rmeta"))),
        };
        let out = command.arg(&file).output().expect("run rustc");
        let stderr = String::from_utf8_lossy(&out.stderr).to_string();
        let mut errors: Vec<Vec<Diag>> = vec![Vec::new(); items.len()];
        let mut unattributed = Vec::new();
        for line in stderr.lines().filter(|l| l.starts_with('{')) {
            let json = match Json::parse(line) {
                Ok(json) => json,
                Err(_) => continue,
            };
            if json.try_get("level").map(Json::as_str) != Some("error") {
                continue;
            }
            let message = json.get("message").as_str().to_string();
            let spans = json.get("spans").as_arr();
            if spans.is_empty() && message.starts_with("aborting due to") {
                continue;
            }
            let code = match json.try_get("code") {
                Some(Json::Obj(_)) => Some(json.get("code").get("code").as_str().to_string()),
                _ => None,
            };
            let rendered = match json.try_get("rendered") {
                Some(Json::Str(r)) => r.clone(),
                _ => message.clone(),
            };
            let primary: Vec<&Json> = spans
                .iter()
                .filter(|s| s.try_get("is_primary") == Some(&Json::Bool(true)))
                .collect();
            let at = primary
                .iter()
                .copied()
                .chain(spans.iter())
                .filter_map(|s| line_in(s, &file_name))
                .next();
            let item = at.and_then(|l| owner.get(l).copied().flatten());
            match item {
                Some(i) => errors[i].push(Diag {
                    message,
                    code,
                    rendered,
                }),
                None => unattributed.push(rendered),
            }
        }
        let verdicts = errors
            .into_iter()
            .map(|e| {
                if e.is_empty() {
                    Verdict::Accepts
                } else {
                    Verdict::Rejects(e)
                }
            })
            .collect();
        let any_error = !unattributed.is_empty();
        let compiled = Compiled {
            verdicts,
            unattributed,
        };
        let ok = out.status.success();
        let has_errors = any_error
            || compiled
                .verdicts
                .iter()
                .any(|v| matches!(v, Verdict::Rejects(_)));
        // A failure without an error is a crash as much as a panic is.
        let crash = crashed(&stderr) || (!ok && !has_errors);
        (
            ok && !crash,
            if crash { stderr } else { String::new() },
            compiled,
        )
    }

    /// Checks `items`; when rustc crashes, halves the batch until each
    /// crash has its function.
    fn check(&self, name: &str, items: &[&Item], unattributed: &mut Vec<String>) -> Vec<Verdict> {
        let (_, crash, compiled) = self.compile(name, items, None);
        if crash.is_empty() {
            unattributed.extend(compiled.unattributed);
            return compiled.verdicts;
        }
        if items.len() == 1 {
            return vec![Verdict::Crash(crash)];
        }
        let half = items.len() / 2;
        let mut verdicts = self.check(name, &items[..half], unattributed);
        verdicts.extend(self.check(name, &items[half..], unattributed));
        verdicts
    }
}

// ---------------------------------------------------------------------------
// The test.

fn rustc_version(rustc: &OsString) -> String {
    let out = Command::new(rustc)
        .arg("--version")
        .output()
        .expect("rustc --version");
    String::from_utf8_lossy(&out.stdout).trim().to_string()
}

fn first_line(text: &str) -> &str {
    text.lines().next().unwrap_or("")
}

fn shown(diags: &Verdict) -> String {
    match diags {
        Verdict::Accepts => "accepts".to_string(),
        Verdict::Crash(stderr) => format!("CRASHES:\n{stderr}"),
        Verdict::Rejects(d) => d
            .iter()
            .map(|d| d.rendered.trim_end().to_string())
            .collect::<Vec<_>>()
            .join("\n"),
    }
}

/// The invocation of macro `m` with `lit` and `args`, as a function `name`.
fn macro_item(name: &str, m: usize, lit: &str, args: &str) -> String {
    let rest = if args.is_empty() {
        String::new()
    } else {
        format!(", {args}")
    };
    match m {
        0 => format!("fn {name}() -> String {{ {VARS} formatvell!({lit}{rest}) }}"),
        1 => format!(
            "fn {name}() -> String {{ {VARS} let mut s_ = String::new(); \
             writevell!(s_, {lit}{rest}).unwrap(); s_ }}"
        ),
        2 => format!("fn {name}() -> String {{ {VARS} callvell!(format, {lit}{rest}) }}"),
        3 => format!("fn {name}() {{ {VARS} printvell!({lit}{rest}); }}"),
        _ => format!("fn {name}() {{ {VARS} eprintvell!({lit}{rest}); }}"),
    }
}

fn format_item(name: &str, value: &str, args: &str) -> String {
    let rest = if args.is_empty() {
        String::new()
    } else {
        format!(", {args}")
    };
    format!(
        "fn {name}() -> String {{ {VARS} format!(\"{}\"{rest}) }}",
        escape(value)
    )
}

/// A file to check: its name, its functions, and for each whether it is a
/// `format!` function and its index (else a unit's).
type Job<'a> = (String, Vec<&'a Item>, Vec<(bool, usize)>);

/// One comparison of a macro with `format!`.
struct Unit {
    case: usize,
    form: usize,
    mac: usize,
    /// The index of the `format!` function with this form's value.
    reference: usize,
    literal: String,
}

#[test]
fn macros_agree_with_format() {
    let root = PathBuf::from(env!("CARGO_MANIFEST_DIR"));
    let rustc = support::rustc();
    let version = rustc_version(&rustc);
    let release = version.split_whitespace().nth(1).unwrap_or("").to_string();
    let recorded = fs::read_to_string(root.join("tests/ui/RUSTC_VERSION")).unwrap_or_default();
    let wording = recorded.trim() == version;
    let dir = support::scratch("format-exact");
    let mut extern_arg = OsString::from("unvell=");
    extern_arg.push(support::find_proc_macro());
    let mut dependency_arg = OsString::from("dependency=");
    dependency_arg.push(support::deps_dir());
    let compiler = Compiler {
        rustc,
        extern_arg,
        dependency_arg,
        dir: dir.clone(),
    };

    let cases = cases();
    // The `format!` functions, one per case and distinct value.
    let mut references: Vec<Item> = Vec::new();
    let mut reference_of: BTreeMap<(usize, String), usize> = BTreeMap::new();
    let mut units: Vec<Unit> = Vec::new();
    for (c, case) in cases.iter().enumerate() {
        for form in 0..FORMS.len() {
            let (lit, expected) = literal(&case.value, form);
            let next = references.len();
            let reference = *reference_of.entry((c, expected.clone())).or_insert(next);
            if reference == next {
                references.push(Item {
                    source: format_item(&format!("r{reference}"), &expected, &case.args),
                });
            }
            for mac in 0..MACROS.len() {
                units.push(Unit {
                    case: c,
                    form,
                    mac,
                    reference,
                    literal: lit.clone(),
                });
            }
        }
    }
    let items: Vec<Item> = units
        .iter()
        .enumerate()
        .map(|(u, unit)| Item {
            source: macro_item(
                &format!("m{u}"),
                unit.mac,
                &unit.literal,
                &cases[unit.case].args,
            ),
        })
        .collect();

    // Check everything: `format!` and each macro in files of their own,
    // a few hundred functions each, several at once (a crash is looked for
    // in its file only).
    const CHUNK: usize = 400;
    let mut jobs: Vec<Job> = Vec::new();
    let all_references: Vec<usize> = (0..references.len()).collect();
    for (k, chunk) in all_references.chunks(CHUNK).enumerate() {
        jobs.push((
            format!("format{k}"),
            chunk.iter().map(|&r| &references[r]).collect(),
            chunk.iter().map(|&r| (true, r)).collect(),
        ));
    }
    for m in 0..MACROS.len() {
        let mine: Vec<usize> = (0..units.len()).filter(|&u| units[u].mac == m).collect();
        for (k, chunk) in mine.chunks(CHUNK).enumerate() {
            jobs.push((
                format!("macro{m}_{k}"),
                chunk.iter().map(|&u| &items[u]).collect(),
                chunk.iter().map(|&u| (false, u)).collect(),
            ));
        }
    }
    let workers = std::thread::available_parallelism()
        .map(|n| n.get())
        .unwrap_or(2)
        .clamp(1, 8);
    let next = std::sync::atomic::AtomicUsize::new(0);
    let results = std::sync::Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let j = next.fetch_add(1, std::sync::atomic::Ordering::SeqCst);
                let (name, batch, _) = match jobs.get(j) {
                    Some(job) => job,
                    None => break,
                };
                let mut lost = Vec::new();
                let verdicts = compiler.check(name, batch, &mut lost);
                results.lock().unwrap().push((j, verdicts, lost));
            });
        }
    });
    let mut unattributed = Vec::new();
    let mut reference_verdicts: Vec<Verdict> = vec![Verdict::Accepts; references.len()];
    let mut macro_verdicts: Vec<Verdict> = vec![Verdict::Accepts; units.len()];
    for (j, verdicts, lost) in results.into_inner().unwrap() {
        unattributed.extend(lost);
        for (&(reference, i), verdict) in jobs[j].2.iter().zip(verdicts) {
            if reference {
                reference_verdicts[i] = verdict;
            } else {
                macro_verdicts[i] = verdict;
            }
        }
    }

    // Each fault: the unit, what went wrong, and both sides' diagnostics.
    let mut faults: Vec<(usize, String, String)> = Vec::new();
    let mut both_accept = 0;
    let mut both_reject = 0;
    for (u, unit) in units.iter().enumerate() {
        let r = &reference_verdicts[unit.reference];
        let m = &macro_verdicts[u];
        let trouble = match (r, m) {
            (Verdict::Crash(_), _) => Some("rustc crashes on plain format!"),
            (_, Verdict::Crash(_)) => Some(CRASH),
            (Verdict::Accepts, Verdict::Rejects(_)) => Some("format! accepts, the macro refuses"),
            (Verdict::Rejects(_), Verdict::Accepts) => Some("format! refuses, the macro accepts"),
            (Verdict::Rejects(rd), Verdict::Rejects(md)) => {
                both_reject += 1;
                // A format string error must be rustc's; after an error
                // with a code (past the format string), the macro may word
                // its own, but it must be one with a code too, not a
                // mistake in a format string that has none.
                let same = first_line(&md[0].message) == rd[0].message;
                let differs = match rd[0].code {
                    None => !same,
                    Some(_) => !same && md[0].code.is_none(),
                };
                if wording && differs {
                    Some(WORDING)
                } else {
                    None
                }
            }
            (Verdict::Accepts, Verdict::Accepts) => {
                both_accept += 1;
                None
            }
        };
        if let Some(what) = trouble {
            faults.push((
                u,
                what.to_string(),
                format!(
                    "  format!: {}\n  macro: {}",
                    shown(r).replace('\n', "\n    "),
                    shown(m).replace('\n', "\n    ")
                ),
            ));
        }
    }

    // Run what both accept and compare the Strings, one program per macro.
    let run_units: Vec<Vec<usize>> = (0..RUN_MACROS)
        .map(|m| {
            (0..units.len())
                .filter(|&u| {
                    units[u].mac == m
                        && matches!(reference_verdicts[units[u].reference], Verdict::Accepts)
                        && matches!(macro_verdicts[u], Verdict::Accepts)
                })
                .collect()
        })
        .collect();
    let outcomes: Vec<Outcome> = std::thread::scope(|scope| {
        let handles: Vec<_> = run_units
            .iter()
            .enumerate()
            .map(|(m, mine)| {
                let compiler = &compiler;
                let units = &units;
                let references = &references;
                let items = &items;
                scope.spawn(move || run(compiler, m, mine, units, references, items))
            })
            .collect();
        handles
            .into_iter()
            .map(|h| h.join().expect("a run"))
            .collect()
    });
    for (lost, mismatches) in outcomes {
        unattributed.extend(lost);
        for (u, what) in mismatches {
            let (what, detail) = match what.split_once('\n') {
                Some((w, d)) => (w.to_string(), d.to_string()),
                None => (what, String::new()),
            };
            faults.push((u, what, detail));
        }
    }
    let ran: usize = run_units.iter().map(Vec::len).sum();

    // Faults known for this compiler are printed; an entry that has no
    // fault here is stale.
    let applies = |k: &Known| k.compilers.iter().any(|c| release.starts_with(c));
    let mut known_seen = vec![false; KNOWN_DEPARTURES.len()];
    let mut failures = Vec::new();
    let mut known_lines = Vec::new();
    for (case, what, text) in grouped(&faults, &units, &cases, &version) {
        let known = KNOWN_DEPARTURES.iter().position(|k| {
            applies(k)
                && k.what == what
                && k.args == cases[case].args
                && k.contains.map_or(true, |v| cases[case].value.contains(v))
        });
        match known {
            Some(k) => {
                known_seen[k] = true;
                known_lines.push(text);
            }
            None => failures.push(text),
        }
    }
    println!(
        "format_exact: {version}: {} cases, {} compilations of each macro; \
         {both_accept} accepted by both ({ran} run and compared), {both_reject} refused by both{}",
        cases.len(),
        cases.len() * FORMS.len(),
        if wording {
            ", first lines compared"
        } else {
            "; verdicts only, the first lines are compared on the rustc of tests/ui/RUSTC_VERSION"
        }
    );
    println!("format_exact: KNOWN_DEPARTURES, faults known on this compiler:");
    for (k, entry) in KNOWN_DEPARTURES.iter().enumerate() {
        if applies(entry) {
            let shown = format!(
                "`format!(\"{}\", {})`",
                entry
                    .contains
                    .map_or("…".to_string(), |c| format!("…{}…", escape(c))),
                entry.args
            );
            println!(
                "  {shown} on {:?}: {}: {}",
                entry.compilers, entry.what, entry.why
            );
            if !known_seen[k] {
                failures.push(format!(
                    "KNOWN_DEPARTURES entry {shown} ({}) no longer happens on {version}: \
                     delete it",
                    entry.what
                ));
            }
        }
    }
    // What each known fault did this time, without the diagnostics.
    for text in &known_lines {
        let summary = text.split("\n  the first of them").next().unwrap_or("");
        println!("  seen: {}", summary.replace('\n', "\n  "));
    }
    for lost in &unattributed {
        failures.push(format!("an error no case could be found for:\n{lost}"));
    }
    if failures.is_empty() {
        let _ = fs::remove_dir_all(&dir);
    }
    assert!(
        failures.is_empty(),
        "{} faults (scratch files in {}):\n{}",
        failures.len(),
        dir.display(),
        failures.join("\n")
    );
}

/// The faults of one case and kind together: the case, the compiler, each
/// literal form and macro it happens with, and the diagnostics of the
/// first.
fn grouped(
    faults: &[(usize, String, String)],
    units: &[Unit],
    cases: &[Case],
    version: &str,
) -> Vec<(usize, String, String)> {
    let mut groups: BTreeMap<(usize, String), Vec<usize>> = BTreeMap::new();
    for (i, (u, what, _)) in faults.iter().enumerate() {
        groups
            .entry((units[*u].case, what.clone()))
            .or_default()
            .push(i);
    }
    groups
        .into_iter()
        .map(|((case, what), list)| {
            let c = &cases[case];
            let rest = if c.args.is_empty() {
                String::new()
            } else {
                format!(", {}", c.args)
            };
            let mut text = format!(
                "case {case} `format!(\"{}\"{rest})` on {version}: {what}, with",
                escape(&c.value)
            );
            for (form, name) in FORMS.iter().enumerate() {
                let with: Vec<&Unit> = list
                    .iter()
                    .map(|&i| &units[faults[i].0])
                    .filter(|unit| unit.form == form)
                    .collect();
                if with.is_empty() {
                    continue;
                }
                let macros: Vec<&str> = with.iter().map(|unit| MACROS[unit.mac]).collect();
                write!(
                    text,
                    "\n    the {name} {}: {}",
                    with[0].literal.replace('\n', "⏎"),
                    macros.join(", ")
                )
                .unwrap();
            }
            let first = &units[faults[list[0]].0];
            write!(
                text,
                "\n  the first of them ({}, {}):\n{}",
                MACROS[first.mac], FORMS[first.form], faults[list[0]].2
            )
            .unwrap();
            (case, what, text)
        })
        .collect()
}

/// What a run gives: the errors no function owns, and each unit whose
/// String differs from `format!`'s, or that did not build, with why.
type Outcome = (Vec<String>, Vec<(usize, String)>);

/// Builds a program of the `format!` and macro functions of `mine` (units
/// of macro `m`), runs it and returns the errors no function owns and each
/// unit whose String differs from `format!`'s, or that did not build.
fn run(
    compiler: &Compiler,
    m: usize,
    mine: &[usize],
    units: &[Unit],
    references: &[Item],
    items: &[Item],
) -> Outcome {
    let mut faults = Vec::new();
    let mut lost = Vec::new();
    let mut keep: Vec<usize> = mine.to_vec();
    for attempt in 0..2 {
        let mut refs: Vec<usize> = keep.iter().map(|&u| units[u].reference).collect();
        refs.sort_unstable();
        refs.dedup();
        let mut batch: Vec<&Item> = refs.iter().map(|&r| &references[r]).collect();
        batch.extend(keep.iter().map(|&u| &items[u]));
        let mut main = String::from("static T: &[(usize, fn() -> String, fn() -> String)] = &[\n");
        for &u in &keep {
            writeln!(main, "({u}, r{}, m{u}),", units[u].reference).unwrap();
        }
        main.push_str(
            "];
fn main() {
    for &(u, r, m) in T {
        let r = std::panic::catch_unwind(r);
        let m = std::panic::catch_unwind(m);
        match (r, m) {
            (Ok(r), Ok(m)) if r != m => println!(\"differs\\t{u}\\t{r:?}\\t{m:?}\"),
            (Ok(_), Ok(_)) | (Err(_), Err(_)) => {}
            (r, _) => println!(\"panics\\t{u}\\t{}\", if r.is_ok() { \"macro\" } else { \"format!\" }),
        }
    }
    println!(\"done\");
}
",
        );
        let name = format!("run{m}");
        let (ok, crash, compiled) = compiler.compile(&name, &batch, Some(&main));
        if ok {
            let exe = compiler.dir.join(&name);
            let out = Command::new(&exe).output().expect("run the program");
            let stdout = String::from_utf8_lossy(&out.stdout);
            assert!(
                stdout.lines().any(|l| l == "done"),
                "{} did not finish: {}\n{}",
                exe.display(),
                out.status,
                String::from_utf8_lossy(&out.stderr)
            );
            for line in stdout.lines() {
                let fields: Vec<&str> = line.split('\t').collect();
                match fields[0] {
                    "differs" => faults.push((
                        fields[1].parse().unwrap(),
                        format!(
                            "the Strings differ\n  format!: {}\n  macro:   {}",
                            fields[2], fields[3]
                        ),
                    )),
                    "panics" => faults.push((
                        fields[1].parse().unwrap(),
                        format!("only {} panics at run time", fields[2]),
                    )),
                    _ => {}
                }
            }
            return (lost, faults);
        }
        // Errors a check did not show, or a crash while building: the
        // functions they belong to are faults, and the rest is built again.
        assert!(
            crash.is_empty() || attempt == 0,
            "rustc crashed building {name}:\n{crash}"
        );
        lost.extend(compiled.unattributed);
        let mut failed = Vec::new();
        for (i, verdict) in compiled.verdicts.iter().enumerate() {
            if let Verdict::Rejects(d) = verdict {
                let text = d.iter().map(|d| d.rendered.clone()).collect::<String>();
                if i < refs.len() {
                    for &u in &keep {
                        if units[u].reference == refs[i] {
                            failed.push((u, format!("format! fails to build:\n{text}")));
                        }
                    }
                } else {
                    let u = keep[i - refs.len()];
                    failed.push((u, format!("the macro fails to build:\n{text}")));
                }
            }
        }
        if !crash.is_empty() {
            for &u in &keep {
                failed.push((u, format!("rustc crashed building the program:\n{crash}")));
            }
            return (lost, failed);
        }
        keep.retain(|u| !failed.iter().any(|(f, _)| f == u));
        faults.extend(failed);
    }
    (lost, faults)
}
