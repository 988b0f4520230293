//! The format string checker (core/format*.cpp) and rustc's `format_args!`
//! agree. Every case, the hand-written ones of tests/format_agree/cases.txt
//! and a few thousand generated here, is compiled as a plain `format!` by
//! rustc, all in one file with one function per case, and run through the
//! checker by tests/format_agree/check.cpp, built here with `$CXX`.
//!
//! The checker must never refuse what rustc accepts, nor accept what it
//! refuses; where both refuse, the message and the place (an offset into the
//! string's value, or the argument at fault) must be rustc's. Where the
//! checker is unsure and rustc refuses, the case is listed as a departure:
//! the crate then leaves the diagnostic to rustc.
//!
//! Errors with an error code (a captured name not in scope, a type that does
//! not fit) come after format_args! and are nobody's business here.
//!
//! Needs nothing but rustc and a C++ compiler:
//!   rustc --edition 2021 --test tests/format_agree.rs -o /tmp/format_agree
//!   /tmp/format_agree --nocapture
//! (run from the repository root; `RUSTC` and `CXX` pick the compilers).

mod support;

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

struct Case {
    /// A Rust string literal as written in source.
    literal: String,
    /// The arguments after the format string, as Rust source; may be empty.
    args: String,
}

#[derive(Debug, PartialEq)]
enum Place {
    Offset(usize),
    Argument(usize),
    Unknown,
}

#[derive(Debug)]
enum Rustc {
    Accepts,
    Rejects(String, Place),
}

#[derive(Debug)]
enum Checker {
    Ok,
    Unsure,
    /// Certainly refused, in words the checker leaves to rustc.
    RustcRefuses,
    Error(String, Place),
}

fn root() -> PathBuf {
    match option_env!("CARGO_MANIFEST_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => env::current_dir().expect("current directory"),
    }
}

/// One line of the table: `"literal" ;; args`, or the literal alone.
fn parse_case(line: &str) -> Case {
    let (literal, args) = match line.find(" ;; ") {
        Some(at) => (&line[..at], &line[at + 4..]),
        None => (line, ""),
    };
    Case {
        literal: literal.trim().to_string(),
        args: args.trim().to_string(),
    }
}

fn hand_cases(root: &Path) -> Vec<Case> {
    let path = root.join("tests/format_agree/cases.txt");
    let text = fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {e}", path.display()));
    text.lines()
        .filter(|l| !l.trim().is_empty() && !l.starts_with('#'))
        .map(parse_case)
        .collect()
}

use support::Rng;

// Pieces as they are written inside a Rust string literal.
const POSITIONS: &[&str] = &[
    "", "0", "1", "2", "3", "a", "b", "x", "n", "w", "_", "r#x", "_x", " ", "0 ", " 0", "x ",
    "70000", "00", "type", "x.y", "x.0", "x=",
];
const FILLS: &[&str] = &[
    "", "x", "-", "+", "0", "1", "<", ">", "^", "}", "{", ":", " ", "#", "$", ".", "*", "?",
    "\\u{e9}", "\\n", "\\\"", "\\\\",
];
const ALIGNS: &[&str] = &["", "<", "^", ">"];
const SIGNS: &[&str] = &["", "+", "-"];
const ALTERNATES: &[&str] = &["", "#"];
const ZEROS: &[&str] = &["", "0"];
const WIDTHS: &[&str] = &[
    "", "5", "0", "00", "65535", "65536", "0$", "1$", "2$", "5$", "w$", "n$", "a$", "_$", "x",
    "1x", "$", "01$",
];
const PRECISIONS: &[&str] = &[
    "", ".3", ".0", ".*", ".0$", ".1$", ".2$", ".5$", ".w$", ".n$", ".a$", ".", ".65536", ".**",
    ".*.*", "..", ".$", ".x",
];
const TRAITS: &[&str] = &[
    "", "?", "x?", "X?", "e", "E", "o", "b", "x", "X", "p", "q", "xx", "x?x", "?#", "?x", "?X",
    "#?", "_", "_1", "ee", "?", "w", "=", "!", "~",
];
const ENDS: &[&str] = &["}", " }", "\\t}", "", "x}", "}}", " x}", "=}"];
const TEXTS: &[&str] = &[
    "", "a", " ", "{{", "}}", "}", "{", "\\u{e9}", "\\n", ":", "%d", "$",
];
const ARG_LISTS: &[&str] = &[
    "",
    "1",
    "1, 2",
    "1, 2, 3",
    "w, 1",
    "1, w",
    "w, n, 1",
    "a = 1",
    "1, a = 2",
    "1, a = 2, b = 3",
    "a = 1, b = 2",
    "a = 1, a = 2",
    "a = 1, 2",
    "w = 3, 1",
    "x",
    "x, 1",
    "1, x",
    "x, y",
    "a, b",
    "1, x = 2",
    "n = 1, w = 2",
    "x, y, 1",
    "a, x = 1",
    "r#x",
    "(x)",
    "x, a = 1, a = 2",
    "1, 2, 3, 4, 5, 6",
];

/// What may follow the `:` of a placeholder, piece by piece as written.
#[derive(Default, Clone, Copy)]
struct Options<'a> {
    fill: &'a str,
    align: &'a str,
    sign: &'a str,
    alternate: &'a str,
    zero: &'a str,
    width: &'a str,
    precision: &'a str,
    trait_: &'a str,
}

fn placeholder(position: &str, options: Option<Options>, end: &str) -> String {
    let mut s = format!("{{{position}");
    if let Some(p) = options {
        s.push(':');
        for part in [
            p.fill,
            p.align,
            p.sign,
            p.alternate,
            p.zero,
            p.width,
            p.precision,
            p.trait_,
        ] {
            s.push_str(part);
        }
    }
    s.push_str(end);
    s
}

fn generated_cases() -> Vec<Case> {
    let mut cases = Vec::new();
    let mut add = |value: String, args: &str| {
        cases.push(Case {
            literal: format!("\"{value}\""),
            args: args.to_string(),
        })
    };
    let mut rng = Rng(0x5eed);
    let none = Options::default();
    let debug = Options {
        trait_: "?",
        ..none
    };

    // Each options component on its own, under a few argument lists.
    for args in ["1", "w, 1", "1, a = 2", ""] {
        for p in POSITIONS {
            add(placeholder(p, None, "}"), args);
            add(placeholder(p, Some(debug), "}"), args);
        }
        for fill in FILLS {
            for align in ALIGNS {
                add(
                    placeholder(
                        "",
                        Some(Options {
                            fill,
                            align,
                            width: "5",
                            ..none
                        }),
                        "}",
                    ),
                    args,
                );
            }
        }
        for sign in SIGNS {
            for alternate in ALTERNATES {
                for zero in ZEROS {
                    add(
                        placeholder(
                            "",
                            Some(Options {
                                sign,
                                alternate,
                                zero,
                                trait_: "x",
                                ..none
                            }),
                            "}",
                        ),
                        args,
                    );
                    add(
                        placeholder(
                            "",
                            Some(Options {
                                sign,
                                alternate,
                                zero,
                                width: "8",
                                ..none
                            }),
                            "}",
                        ),
                        args,
                    );
                }
            }
        }
        for width in WIDTHS {
            for zero in ZEROS {
                add(
                    placeholder(
                        "",
                        Some(Options {
                            zero,
                            width,
                            ..none
                        }),
                        "}",
                    ),
                    args,
                );
            }
        }
        for precision in PRECISIONS {
            add(
                placeholder("", Some(Options { precision, ..none }), "}"),
                args,
            );
            add(
                placeholder(
                    "0",
                    Some(Options {
                        precision,
                        trait_: "e",
                        ..none
                    }),
                    "}",
                ),
                args,
            );
        }
        for trait_ in TRAITS {
            add(placeholder("", Some(Options { trait_, ..none }), "}"), args);
        }
        for end in ENDS {
            add(placeholder("x", None, end), args);
            add(placeholder("", Some(debug), end), args);
        }
    }

    // Components at random, one to three placeholders with text between.
    // FORMAT_AGREE_SCALE=N runs N times as many random cases, for a longer
    // hunt than the default run.
    let scale: usize = env::var("FORMAT_AGREE_SCALE")
        .ok()
        .and_then(|s| s.parse().ok())
        .unwrap_or(1);
    for _ in 0..2500 * scale {
        let mut value = String::new();
        for _ in 0..1 + rng.below(3) {
            value.push_str(rng.pick(TEXTS));
            let options = if rng.below(4) == 0 {
                None
            } else {
                Some(Options {
                    fill: rng.pick(FILLS),
                    align: rng.pick(ALIGNS),
                    sign: rng.pick(SIGNS),
                    alternate: rng.pick(ALTERNATES),
                    zero: rng.pick(ZEROS),
                    width: rng.pick(WIDTHS),
                    precision: rng.pick(PRECISIONS),
                    trait_: rng.pick(TRAITS),
                })
            };
            let position = rng.pick(POSITIONS);
            let end = if rng.below(6) == 0 {
                rng.pick(ENDS)
            } else {
                "}"
            };
            value.push_str(&placeholder(position, options, end));
        }
        value.push_str(rng.pick(TEXTS));
        let args = rng.pick(ARG_LISTS);
        add(value, args);
    }

    // Strings the grammar allows, with every argument used: rustc must
    // accept them all, and so must the checker.
    const VALID_POSITIONS: &[&str] =
        &["", "0", "1", "2", "x", "n", "_x", "type", "0 ", " ", "x\\t"];
    const VALID_FILLS: &[&str] = &[
        "x",
        "-",
        "0",
        "}",
        "{",
        ":",
        " ",
        "<",
        "\\u{e9}",
        "\\u{65e5}",
    ];
    const VALID_WIDTHS: &[&str] = &["", "5", "0", "65535", "1$", "2$", "w$", "n$", "0$"];
    const VALID_PRECISIONS: &[&str] = &["", ".3", ".*", ".1$", ".w$", ".n$", ".", ".0$", ".65535"];
    const VALID_TRAITS: &[&str] = &["", "?", "x?", "X?", "e", "E", "o", "b", "x", "X"];
    const VALID_ENDS: &[&str] = &["}", " }", "\\t}", "\\u{3000}}"];
    const VALID_TEXTS: &[&str] = &["", "a", " ", "{{", "}}", "\\u{e9}", "\\n", ":", "}}{{"];
    for _ in 0..1000 * scale {
        let mut value = String::new();
        let mut implicit = 0;
        for _ in 0..rng.below(4) {
            value.push_str(rng.pick(VALID_TEXTS));
            let position = rng.pick(VALID_POSITIONS);
            if position.trim().is_empty() {
                implicit += 1;
            }
            let options = if rng.below(3) == 0 {
                None
            } else {
                let align = rng.pick(ALIGNS);
                let precision = rng.pick(VALID_PRECISIONS);
                if precision == ".*" {
                    implicit += 1;
                }
                Some(Options {
                    fill: if align.is_empty() {
                        ""
                    } else {
                        rng.pick(VALID_FILLS)
                    },
                    align,
                    sign: rng.pick(SIGNS),
                    alternate: rng.pick(ALTERNATES),
                    zero: rng.pick(ZEROS),
                    width: rng.pick(VALID_WIDTHS),
                    precision,
                    trait_: rng.pick(VALID_TRAITS),
                })
            };
            value.push_str(&placeholder(position, options, rng.pick(VALID_ENDS)));
        }
        value.push_str(rng.pick(VALID_TEXTS));
        let positional = implicit.max(3);
        let mut args: Vec<String> = Vec::new();
        for i in 0..positional {
            args.push("1".to_string());
            value.push_str(&format!("{{{i}}}"));
        }
        args.push("n = 2".to_string());
        value.push_str("{n}");
        add(value, &args.join(", "));
    }

    // Strings of the grammar's characters in any order: most are wrong in
    // some way, and the checker must still never refuse a right one.
    const ALPHABET: &[&str] = &[
        "{",
        "}",
        "{",
        "}",
        ":",
        ".",
        "*",
        "$",
        "<",
        "^",
        ">",
        "+",
        "-",
        "#",
        "0",
        "1",
        "2",
        "x",
        "?",
        "_",
        "a",
        "n",
        "w",
        "=",
        " ",
        "e",
        "r",
        "\\u{e9}",
        ",",
        "r#",
        "0$",
        "x.y",
        "\\t",
        "\\u{3000}",
        "\\u{a0}",
        "!",
        "{}",
        "{:",
    ];
    for _ in 0..3000 * scale {
        let mut value = String::new();
        for _ in 0..1 + rng.below(9) {
            value.push_str(rng.pick(ALPHABET));
        }
        let args = rng.pick(ARG_LISTS);
        add(value, args);
    }
    cases
}

/// Where the source characters of a literal's value begin: for each value
/// character, its char index within the literal and its byte offset in the
/// value; then the closing quote and the value's length.
fn literal_map(literal: &str) -> Vec<(usize, usize)> {
    let chars: Vec<char> = literal.chars().collect();
    let mut map = Vec::new();
    let mut offset = 0;
    if chars[0] == 'r' {
        let hashes = chars[1..].iter().take_while(|&&c| c == '#').count();
        let content = 2 + hashes;
        for (i, c) in chars[content..chars.len() - 1 - hashes].iter().enumerate() {
            map.push((content + i, offset));
            offset += c.len_utf8();
        }
        map.push((chars.len() - 1 - hashes, offset));
        return map;
    }
    let mut i = 1;
    while i < chars.len() - 1 {
        map.push((i, offset));
        if chars[i] != '\\' {
            offset += chars[i].len_utf8();
            i += 1;
            continue;
        }
        match chars[i + 1] {
            'x' => {
                offset += 1;
                i += 4;
            }
            'u' => {
                let close = i + chars[i..].iter().position(|&c| c == '}').unwrap();
                let hex: String = chars[i + 3..close].iter().collect();
                let c = char::from_u32(u32::from_str_radix(&hex, 16).unwrap()).unwrap();
                offset += c.len_utf8();
                i = close + 1;
            }
            _ => {
                offset += 1;
                i += 2;
            }
        }
    }
    map.push((chars.len() - 1, offset));
    map
}

/// Char ranges of the arguments within `args`, split at top-level commas.
fn argument_ranges(args: &str) -> Vec<(usize, usize)> {
    let chars: Vec<char> = args.chars().collect();
    let mut ranges = Vec::new();
    let (mut start, mut depth, mut in_string) = (0, 0i32, false);
    let mut i = 0;
    while i <= chars.len() {
        let c = chars.get(i).copied();
        if in_string {
            if c == Some('\\') {
                i += 1;
            } else if c == Some('"') {
                in_string = false;
            }
        } else {
            match c {
                Some('"') => in_string = true,
                Some('(' | '[' | '{') => depth += 1,
                Some(')' | ']' | '}') => depth -= 1,
                Some(',') | None if depth == 0 => {
                    let mut b = start;
                    let mut e = i;
                    while b < e && chars[b] == ' ' {
                        b += 1;
                    }
                    while e > b && chars[e - 1] == ' ' {
                        e -= 1;
                    }
                    if b < e {
                        ranges.push((b, e));
                    }
                    start = i + 1;
                }
                _ => {}
            }
        }
        i += 1;
    }
    ranges
}

const PRELUDE: &[&str] = &[
    "#![allow(unused)]",
    "struct V;",
    "macro_rules! every_trait { ($($t:ident)*) => { $(impl std::fmt::$t for V {",
    "    fn fmt(&self, _: &mut std::fmt::Formatter) -> std::fmt::Result { Ok(()) } })* } }",
    "every_trait!(Display Debug LowerExp UpperExp Octal Binary LowerHex UpperHex Pointer);",
];
const CASE_PREFIX: &str = "let (a, b, c, x, y, z) = (V, V, V, V, V, V); \
                           let (w, n) = (1usize, 2usize); let _ = format!(";

/// rustc's verdict on every case: the first error without an error code
/// whose primary span lies on the case's line.
fn run_rustc(cases: &[Case], dir: &Path) -> Vec<Rustc> {
    let mut source = PRELUDE.join("\n");
    source.push('\n');
    let fn_prefix = |i: usize| format!("fn f{i}() {{ {CASE_PREFIX}");
    for (i, case) in cases.iter().enumerate() {
        let comma = if case.args.is_empty() { "" } else { ", " };
        writeln!(
            source,
            "{}{}{comma}{}); }}",
            fn_prefix(i),
            case.literal,
            case.args
        )
        .unwrap();
    }
    let file = dir.join("cases.rs");
    fs::write(&file, &source).unwrap();
    let out = Command::new(support::rustc())
        .args([
            "--edition",
            "2021",
            "--crate-type",
            "lib",
            "--emit=metadata",
            "--color=never",
        ])
        .arg("-o")
        .arg(dir.join("cases.rmeta"))
        .arg(&file)
        .output()
        .expect("run rustc");
    let stderr = String::from_utf8_lossy(&out.stderr);
    assert!(
        !stderr.contains("internal compiler error") && !stderr.contains("panicked"),
        "rustc crashed:\n{stderr}"
    );

    let mut verdicts: Vec<Rustc> = cases.iter().map(|_| Rustc::Accepts).collect();
    let lines: Vec<&str> = stderr.lines().collect();
    let file_name = file.to_string_lossy().to_string();
    for (j, line) in lines.iter().enumerate() {
        // Warnings, notes, errors with a code, and lines of other files
        // carry no verdict. (No let-else: the tests build on rustc 1.63.)
        let message = match line.strip_prefix("error: ") {
            Some(message) => message,
            None => continue,
        };
        let location = match lines
            .get(j + 1)
            .and_then(|l| l.trim_start().strip_prefix("--> "))
        {
            Some(location) => location,
            None => continue,
        };
        let rest = match location
            .strip_prefix(&file_name)
            .and_then(|r| r.strip_prefix(':'))
        {
            Some(rest) => rest,
            None => continue,
        };
        let mut parts = rest.split(':');
        let line_no: usize = parts.next().unwrap().parse().unwrap();
        let col: usize = parts.next().unwrap().parse().unwrap();
        let index = match line_no.checked_sub(PRELUDE.len() + 1) {
            Some(index) => index,
            None => continue,
        };
        if index >= cases.len() || !matches!(verdicts[index], Rustc::Accepts) {
            continue;
        }
        let case = &cases[index];
        let at = col - 1;
        let literal_start = fn_prefix(index).chars().count();
        let literal_len = case.literal.chars().count();
        let args_start = literal_start + literal_len + 2;
        let place = if at >= literal_start && at < literal_start + literal_len {
            literal_map(&case.literal)
                .iter()
                .find(|&&(char_at, _)| char_at == at - literal_start)
                .map_or(Place::Unknown, |&(_, offset)| Place::Offset(offset))
        } else if at >= args_start {
            argument_ranges(&case.args)
                .iter()
                .position(|&(b, e)| at - args_start >= b && at - args_start < e)
                .map_or(Place::Unknown, Place::Argument)
        } else {
            Place::Unknown
        };
        verdicts[index] = Rustc::Rejects(message.to_string(), place);
    }
    verdicts
}

fn run_checker(cases: &[Case], root: &Path, dir: &Path, rustc_minor: u32) -> Vec<Checker> {
    let exe = dir.join("check");
    let status = support::cxx_command(&root.join("core"))
        .arg(root.join("core/format.cpp"))
        .arg(root.join("core/format_parse.cpp"))
        .arg(root.join("core/format_words.cpp"))
        .arg(root.join("core/unicode.cpp"))
        .arg(root.join("tests/format_agree/check.cpp"))
        .arg("-o")
        .arg(&exe)
        .status()
        .expect("run the C++ compiler");
    assert!(status.success(), "building check.cpp failed");
    let table = dir.join("table.txt");
    let mut text = String::new();
    for case in cases {
        if case.args.is_empty() {
            writeln!(text, "{}", case.literal).unwrap();
        } else {
            writeln!(text, "{} ;; {}", case.literal, case.args).unwrap();
        }
    }
    fs::write(&table, text).unwrap();
    let out = Command::new(&exe)
        .arg(&table)
        .arg(rustc_minor.to_string())
        .output()
        .expect("run check");
    assert!(
        out.status.success(),
        "check failed: {}",
        String::from_utf8_lossy(&out.stderr)
    );
    let place = |offset: &str, argument: &str| match (offset.parse(), argument.parse()) {
        (Ok(o), _) => Place::Offset(o),
        (_, Ok(a)) => Place::Argument(a),
        _ => Place::Unknown,
    };
    let verdicts: Vec<Checker> = String::from_utf8(out.stdout)
        .unwrap()
        .lines()
        .map(|line| {
            let fields: Vec<&str> = line.splitn(4, '\t').collect();
            match fields[0] {
                "ok" => Checker::Ok,
                "unsure" => Checker::Unsure,
                "rustc-refuses" => Checker::RustcRefuses,
                _ => Checker::Error(fields[3].to_string(), place(fields[1], fields[2])),
            }
        })
        .collect();
    assert_eq!(verdicts.len(), cases.len(), "one verdict per case");
    verdicts
}

#[test]
fn checker_agrees_with_format_args() {
    let root = root();
    // The checker speaks the words of the rustc the UI tests are recorded
    // with; older compilers word the same verdicts otherwise.
    let recorded = std::fs::read_to_string(root.join("tests/ui/RUSTC_VERSION")).unwrap_or_default();
    let compiler = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let running = std::process::Command::new(&compiler)
        .arg("--version")
        .output()
        .map(|out| String::from_utf8_lossy(&out.stdout).trim().to_string())
        .unwrap_or_default();
    let release = |version: &str| version.split_whitespace().nth(1).unwrap_or("").to_string();
    // Another release words some errors otherwise: there only the verdicts
    // must agree, each checked as that release decides.
    let wording = release(&running) == release(recorded.trim());
    if !wording {
        println!(
            "format_agree: {} words its errors otherwise than {}: verdicts only",
            running,
            recorded.trim()
        );
    }
    let minor: u32 = release(&running)
        .split('.')
        .nth(1)
        .and_then(|m| m.parse().ok())
        .unwrap_or(0);
    let dir = support::scratch("format-agree");
    let mut cases = hand_cases(&root);
    let hand = cases.len();
    cases.extend(generated_cases());
    let rustc = run_rustc(&cases, &dir);
    let checker = run_checker(&cases, &root, &dir, minor);

    let mut faults = Vec::new();
    let mut departures = Vec::new();
    let (mut agree_ok, mut agree_error, mut unsure_ok) = (0, 0, 0);
    for (i, case) in cases.iter().enumerate() {
        let shown = if case.args.is_empty() {
            format!("format!({})", case.literal)
        } else {
            format!("format!({}, {})", case.literal, case.args)
        };
        match (&rustc[i], &checker[i]) {
            (Rustc::Accepts, Checker::Ok) => agree_ok += 1,
            (Rustc::Accepts, Checker::Unsure) => unsure_ok += 1,
            (Rustc::Accepts, Checker::RustcRefuses) => {
                faults.push(format!("{shown}: rustc accepts, checker says it refuses"))
            }
            (Rustc::Rejects(..), Checker::RustcRefuses) => agree_error += 1,
            (Rustc::Accepts, Checker::Error(m, p)) => {
                faults.push(format!("{shown}: rustc accepts, checker says {m} at {p:?}"))
            }
            (Rustc::Rejects(m, p), Checker::Ok) => {
                faults.push(format!("{shown}: rustc says {m} at {p:?}, checker accepts"))
            }
            (Rustc::Rejects(m, _), Checker::Unsure) => departures.push(format!("{shown}: {m}")),
            (Rustc::Rejects(rm, rp), Checker::Error(cm, cp)) => {
                if wording && (rm != cm || (*rp != Place::Unknown && rp != cp)) {
                    faults.push(format!(
                        "{shown}: rustc says {rm} at {rp:?}, checker {cm} at {cp:?}"
                    ));
                } else {
                    agree_error += 1;
                }
            }
        }
    }
    println!(
        "{} cases ({hand} by hand): {agree_ok} accepted by both, {agree_error} refused alike, \
         {unsure_ok} accepted by rustc where the checker is unsure, {} refused by rustc where \
         the checker is unsure, {} disagreements",
        cases.len(),
        departures.len(),
        faults.len()
    );
    if !departures.is_empty() {
        println!("unsure where rustc refuses:");
        for d in &departures {
            println!("  {d}");
        }
    }
    let _ = fs::remove_dir_all(&dir);
    assert!(faults.is_empty(), "disagreements:\n{}", faults.join("\n"));
}
