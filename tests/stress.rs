//! Stress tests through the real compiler: huge literals, huge argument
//! lists, deep invisible groups and crates full of invocations. Each case
//! must end in the right value or a clean diagnostic, never in a crashed
//! rustc. Times are printed (run with `--nocapture`), never asserted.

#[path = "stress/harness.rs"]
mod harness;
#[path = "support/rustc_release.rs"]
mod rustc_release;
mod support;

use harness::{assert_same_text, run, scratch, write_source, Compiled, Toolchain};
use std::fmt::Write as _;

/// Bytes of literal text in the big-literal case.
const BIG_LITERAL_BYTES: usize = 50 << 20;

/// Bytes of the big format string on compilers whose `format_args!` takes
/// time quadratic in the string's length (rustc 1.63's does; 50 MiB would
/// outlast the whole suite): big enough to cross every buffer boundary, small enough to finish.
const OLD_FORMAT_BYTES: usize = 1 << 20;

/// Invisible groups around the literal in the nesting case.
const NEST_DEPTH: usize = 1000;

/// Functions, each with its own invocation, in the many-invocations case.
const INVOCATIONS: usize = 3000;

fn report(what: &str, compiled: &Compiled) {
    println!("{}: rustc took {:.2?}", what, compiled.elapsed);
}

// ---- a 50 MiB literal -------------------------------------------------------

/// One line of the big literal after the opening line: its source text as
/// written between the quotes, indentation included, and the text it stands
/// for once unindented and unescaped. The shared indentation is 8 blanks;
/// lines indented by tabs, lines deeper than that, empty lines and blank
/// lines shorter and longer than it are mixed in. In `format` mode some
/// lines also hold brace escapes and a named argument `n`, which is 7.
fn big_line(i: usize, format: bool) -> (String, String) {
    let mut src = format!("{:07} caf\u{e9} \u{1d11e} \\\"q\\\" \\\\ \\t end", i);
    let mut value = format!("{:07} caf\u{e9} \u{1d11e} \"q\" \\ \t end", i);
    if format && i % 1000 == 1 {
        src.push_str(" {{{n}}}");
        value.push_str(" {7}");
    }
    match i % 16 {
        0 => (format!("\t\t\t\t\t\t\t\t{}", src), value),
        5 => (String::new(), String::new()),
        9 => ("   ".to_string(), String::new()),
        13 => ("        \t  ".to_string(), "\t  ".to_string()),
        _ => {
            let extra = " ".repeat(i % 3 * 2);
            (
                format!("        {}{}", extra, src),
                format!("{}{}", extra, value),
            )
        }
    }
}

/// The literal's source text (quotes included), of about `bytes` bytes, and
/// its expected value. In `format` mode the opening line holds `{name}:`,
/// an implicit capture of a variable holding "end".
fn big_literal(format: bool, bytes: usize) -> (String, String) {
    let mut src = String::with_capacity(bytes + (1 << 20));
    let mut value = String::with_capacity(bytes);
    if format {
        src.push_str("\"{name}:\n");
        value.push_str("end:\n");
    } else {
        src.push_str("\"\n");
    }
    let mut i = 0;
    while src.len() < bytes {
        let (line_src, line_value) = big_line(i, format);
        src.push_str(&line_src);
        src.push('\n');
        value.push_str(&line_value);
        value.push('\n');
        i += 1;
    }
    // The closing line is less indented than the rest: blank, it does not
    // count, and it ends up empty.
    src.push_str("    \"");
    (src, value)
}

#[test]
fn literal_of_50_mib_through_unvell_and_formatvell() {
    let toolchain = harness::current();
    let dir = scratch("big-literal");
    // Full size from 1.70, the release the fragment captures need too.
    let format_bytes =
        if rustc_release::rustc_at_least(1, 70, "formatvell! of 50 MiB (1 MiB instead)") {
            BIG_LITERAL_BYTES
        } else {
            OLD_FORMAT_BYTES
        };
    let (plain_src, plain_want) = big_literal(false, BIG_LITERAL_BYTES);
    let (format_src, format_want) = big_literal(true, format_bytes);

    let program = format!(
        "use std::io::Write;\n\
             fn main() {{\n\
             \x20   let n = 7;\n\
             \x20   let name = \"end\";\n\
             \x20   let plain: &str = unvell::unvell!({plain_src});\n\
             \x20   let formatted: String = unvell::formatvell!({format_src}, n = n);\n\
             \x20   let mut out = std::io::stdout().lock();\n\
             \x20   out.write_all(plain.as_bytes()).unwrap();\n\
             \x20   out.write_all(b\"\\0\").unwrap();\n\
             \x20   out.write_all(formatted.as_bytes()).unwrap();\n\
             }}\n",
        plain_src = plain_src,
        format_src = format_src,
    );

    let source = dir.join("big.rs");
    let exe = dir.join("big");
    write_source(&source, &program);
    let compiled = toolchain.compile(&source, &exe, &[], &[]);
    compiled.assert_success("50 MiB literals");
    report(
        "two 50 MiB literals through unvell! and formatvell!",
        &compiled,
    );

    let stdout = run(&exe).stdout;
    let stdout = String::from_utf8(stdout).expect("the program prints UTF-8");
    let (plain, formatted) = stdout
        .split_once('\0')
        .expect("the program prints two values");
    assert_same_text("unvell! of 50 MiB", plain, &plain_want);
    assert_same_text("formatvell! of 50 MiB", formatted, &format_want);
    let _ = std::fs::remove_dir_all(&dir);
}

// ---- odd shapes at scale -------------------------------------------------

/// Literals of a few MiB each whose shape, not their size alone, is
/// extreme: one endless line, nothing but line breaks, indentation of a
/// million blanks, no line that decides the indentation, hundreds of raw
/// hashes, byte strings, and concatvell! pieces.
fn odd_shapes() -> Vec<(String, Vec<u8>)> {
    const MIB: usize = 1 << 20;
    let mut cases: Vec<(String, Vec<u8>)> = Vec::new();
    let mut add = |expr: String, want: &[u8]| cases.push((expr, want.to_vec()));

    let line = "ab  ".repeat(MIB);
    add(format!("unvell::unvell!(\"{}\")", line), line.as_bytes());

    add(
        format!("unvell::unvell!(\"{}\")", "\n".repeat(MIB)),
        "\n".repeat(MIB - 1).as_bytes(),
    );

    let deep = " ".repeat(MIB);
    add(
        format!("unvell::unvell!(\"\n{deep}x\n{deep}  y\n\")", deep = deep),
        b"x\n  y\n",
    );

    // Only blank lines: nothing decides the indentation, so none is removed.
    let blanks: String = (0..100_000)
        .map(|k| format!("{}\n", " ".repeat(k % 7)))
        .collect();
    add(
        format!("unvell::unvell!(\"\n{}\")", blanks),
        blanks.as_bytes(),
    );

    let hashes = "#".repeat(200);
    let (mut src, mut want) = (String::new(), String::new());
    for k in 0..100_000 {
        let _ = writeln!(src, "    \"#{}\"##", k);
        let _ = writeln!(want, "\"#{}\"##", k);
    }
    add(
        format!("unvell::unvell!(r{h}\"\n{}  \"{h})", src, h = hashes),
        want.as_bytes(),
    );

    let (mut src, mut want) = (String::new(), Vec::new());
    for k in 0..100_000 {
        let _ = writeln!(src, "      byte line {} \\x01\\xff", k);
        src.push_str("        deeper\n");
        want.extend_from_slice(format!("byte line {} ", k).as_bytes());
        want.extend_from_slice(b"\x01\xff\n  deeper\n");
    }
    add(format!("unvell::unvell!(b\"\n{}    \")", src), &want);

    let piece: String = (0..100_000).map(|k| format!("    piece {}\n", k)).collect();
    let unindented: String = (0..100_000).map(|k| format!("piece {}\n", k)).collect();
    add(
        format!("unvell::concatvell!(\"\n{p}\", \"\n{p}\")", p = piece),
        format!("{u}\n{u}", u = unindented).as_bytes(),
    );
    cases
}

#[test]
fn odd_shapes_at_scale() {
    let toolchain = harness::current();
    let dir = scratch("odd-shapes");
    let cases = odd_shapes();
    let mut program = String::from(
        "use std::io::Write;\n\
         fn main() {\n\
         \x20   let mut out = std::io::stdout().lock();\n",
    );
    for (expr, _) in &cases {
        let _ = writeln!(
            program,
            "    out.write_all(b\"\\0\").unwrap();\n    out.write_all({}.as_ref()).unwrap();",
            expr
        );
    }
    program.push_str("}\n");
    let source = dir.join("odd.rs");
    let exe = dir.join("odd");
    write_source(&source, &program);
    let compiled = toolchain.compile(&source, &exe, &[], &[]);
    compiled.assert_success("odd shapes at scale");
    report("odd shapes at scale", &compiled);

    let stdout = run(&exe).stdout;
    let mut got = stdout.split(|&b| b == 0);
    assert_eq!(got.next(), Some(&b""[..]));
    for (index, (_, want)) in cases.iter().enumerate() {
        let got = got
            .next()
            .unwrap_or_else(|| panic!("case {}: nothing printed", index));
        assert_same_text(&format!("odd shape {}", index), got, want);
    }
    assert!(got.next().is_none(), "more printed than asked for");
    let _ = std::fs::remove_dir_all(&dir);
}

// ---- thousands of tokens after the format string ---------------------------

/// Builds a program printing one value per macro, each after a NUL, and
/// the values it must print.
#[derive(Default)]
struct Sections {
    items: String,
    body: String,
    want: Vec<String>,
}

impl Sections {
    /// `expr` evaluates to something `Display`.
    fn add(&mut self, expr: String, want: String) {
        let _ = writeln!(self.body, "    print!(\"\\0{{}}\", {});", expr);
        self.want.push(want);
    }

    fn program(&self) -> String {
        format!("{}\nfn main() {{\n{}}}\n", self.items, self.body)
    }
}

/// `rows` lines of `per_row` copies of `placeholder` each, indented by 8 or
/// 10 blanks, as the source of a literal; and the line each row becomes,
/// given the value of each placeholder in turn.
fn placeholder_rows(
    rows: usize,
    per_row: usize,
    placeholder: impl Fn(usize) -> String,
    value: impl Fn(usize) -> String,
) -> (String, String) {
    let mut src = String::from("\"\n");
    let mut want = String::new();
    for row in 0..rows {
        let extra = if row % 2 == 1 { "  " } else { "" };
        src.push_str("        ");
        src.push_str(extra);
        want.push_str(extra);
        for k in row * per_row..(row + 1) * per_row {
            let _ = write!(src, "<{}>", placeholder(k));
            let _ = write!(want, "<{}>", value(k));
        }
        src.push('\n');
        want.push('\n');
    }
    src.push_str("        \"");
    (src, want)
}

#[test]
fn thousands_of_tokens_after_the_format_string() {
    let toolchain = harness::current();
    let dir = scratch("many-arguments");
    let mut sections = Sections::default();

    // Positional: 5,000 arguments and their commas. The arguments are
    // typed: thousands of untyped integers cost rustc's inference far more
    // than anything the macro does.
    let (literal, want) = placeholder_rows(100, 50, |_| "{}".into(), |k| k.to_string());
    let args: String = (0..5000).map(|k| format!(", {}u32", k)).collect();
    sections.add(format!("unvell::formatvell!({}{})", literal, args), want);

    // Named, used in the reverse of the order they are given in.
    let (literal, want) = placeholder_rows(
        60,
        50,
        |k| format!("{{a{}}}", 2999 - k),
        |k| (2999 - k).to_string(),
    );
    let args: String = (0..3000).map(|k| format!(", a{} = {}", k, k)).collect();
    sections.add(format!("unvell::formatvell!({}{})", literal, args), want);

    // printvell! and eprintvell! print themselves; the section they would
    // print into stays empty.
    let (literal, print_want) = placeholder_rows(100, 50, |_| "{}".into(), |k| format!("p{}", k));
    let args: String = (0..5000).map(|k| format!(", \"p{}\"", k)).collect();
    sections.add(
        format!("{{ unvell::printvell!({}{}); \"\" }}", literal, args),
        String::new(),
    );
    let (literal, eprint_want) = placeholder_rows(
        100,
        50,
        |_| "{:?}".into(),
        |k| format!("'{}'", (b'a' + (k % 26) as u8) as char),
    );
    let args: String = (0..5000)
        .map(|k| format!(", '{}'", (b'a' + (k % 26) as u8) as char))
        .collect();
    sections.add(
        format!("{{ unvell::eprintvell!({}{}); \"\" }}", literal, args),
        String::new(),
    );

    // writevell! behind a destination of 20,000 tokens, commas inside
    // generic arguments included, then 3,000 arguments.
    sections.items.push_str(
        "use std::fmt::Write;\n\
         trait Pick { fn pick<A, B>(&mut self) -> &mut Self { self } }\n\
         impl Pick for String {}\n",
    );
    let destination: String = (0..2000).map(|_| ".pick::<u8, (u16, u32)>()").collect();
    let (literal, want) = placeholder_rows(60, 50, |_| "{:x}".into(), |k| format!("{:x}", k));
    let args: String = (0..3000).map(|k| format!(", {}u32", k)).collect();
    sections.add(
        format!(
            "{{ let mut out = String::new(); unvell::writevell!(out{}, {}{}).unwrap(); out }}",
            destination, literal, args
        ),
        want,
    );

    // concatvell! with 6,000 arguments: every literal is unindented on its
    // own, and every one after the first keeps its leading line break.
    let mut args = Vec::new();
    let mut want = String::new();
    for k in 0..3000 {
        args.push(format!("\"\n        x{}\n          y\n        \"", k));
        want.push_str(if k == 0 { "" } else { "\n" });
        let _ = write!(want, "x{}\n  y\n", k);
        args.push(k.to_string());
        want.push_str(&k.to_string());
    }
    sections.add(format!("unvell::concatvell!({})", args.join(", ")), want);

    let source = dir.join("many.rs");
    let exe = dir.join("many");
    write_source(&source, &sections.program());
    let compiled = toolchain.compile(&source, &exe, &[], &[]);
    compiled.assert_success("thousands of arguments");
    report("thousands of tokens after the format string", &compiled);

    let output = run(&exe);
    let stdout = String::from_utf8(output.stdout).expect("the program prints UTF-8");
    let mut printed = stdout.split('\0');
    assert_same_text("printvell! output", printed.next().unwrap(), "");
    let mut got: Vec<&str> = printed.collect();
    // printvell! runs before its section's NUL is printed, so its text
    // ends the section before.
    let before = got[1]
        .strip_suffix(print_want.as_str())
        .expect("printvell! output follows the named section");
    got[1] = before;
    assert_eq!(got.len(), sections.want.len(), "one section per macro");
    for (index, (got, want)) in got.iter().zip(&sections.want).enumerate() {
        assert_same_text(&format!("section {}", index), got, want);
    }
    assert_same_text("eprintvell! output", &output.stderr, &eprint_want);
    let _ = std::fs::remove_dir_all(&dir);
}

// ---- a literal inside 1,000 invisible groups -------------------------------

/// `nest!` wrapping `payload` (written without its brackets) in
/// NEST_DEPTH invisible groups, in place of `__nested` in `template`.
fn nested(payload: &str, template: &str) -> String {
    format!("nest::nest!({}, [{}], {})", NEST_DEPTH, payload, template)
}

#[test]
fn literal_inside_a_thousand_invisible_groups() {
    let toolchain = harness::current();
    let dir = scratch("nested");
    let nest = toolchain.build_nest(&dir);
    let externs = [("nest", nest.as_path())];

    let cases: &[(&str, &str, &str)] = &[
        (
            "\"\n    a\n      b\n    \"",
            "unvell::unvell!(__nested)",
            r#""a\n  b\n""#,
        ),
        (
            "r#\"\n      \"r\"\n    #\n    \"#",
            "unvell::unvell!(__nested,)",
            r##""  \"r\"\n#\n""##,
        ),
        (
            "b\"\n    x\n     y\n    \"",
            "std::str::from_utf8(unvell::unvell!(__nested)).unwrap()",
            r#""x\n y\n""#,
        ),
        (
            "\"\n    {} and {x}\n    \"",
            "unvell::formatvell!(__nested, 1, x = 2)",
            r#""1 and 2\n""#,
        ),
        (
            "\"\n    w{}\n    \"",
            "{ let mut out = String::new(); unvell::writevell!(out, __nested, 3).unwrap(); out }",
            r#""w3\n""#,
        ),
        // The destination nested instead of the format string.
        (
            "out",
            "{ let mut out = String::new(); unvell::writevell!(__nested, \"\n        d\n        \").unwrap(); out }",
            r#""d\n""#,
        ),
        (
            "\"\n    c\n    \"",
            "unvell::concatvell!(__nested, 5, __nested)",
            r#""c\n5\nc\n""#,
        ),
    ];
    let mut program = String::from("use std::fmt::Write;\nfn main() {\n");
    let mut want = String::new();
    for (payload, template, value) in cases {
        let _ = writeln!(
            program,
            "    println!(\"{{:?}}\", {});",
            nested(payload, template)
        );
        want.push_str(value);
        want.push('\n');
    }
    program.push_str("}\n");
    let source = dir.join("nested.rs");
    let exe = dir.join("nested");
    write_source(&source, &program);
    let compiled = toolchain.compile(&source, &exe, &externs, &[]);
    compiled.assert_success("literals in 1,000 invisible groups");
    report("literals in 1,000 invisible groups", &compiled);
    assert_same_text("values from nested groups", run(&exe).stdout, &want);

    const FORMAT_BYTES: &str = "byte strings are not supported in formatting macros";
    const NOT_A_STRING: &str = "argument must be a single string literal";
    let refused: &[(&str, &str, &str)] = &[
        (
            "b\"\n    x\n    \"",
            "unvell::formatvell!(__nested)",
            FORMAT_BYTES,
        ),
        (
            "br\"\n    x\n    \"",
            "unvell::printvell!(__nested, 1)",
            FORMAT_BYTES,
        ),
        ("b\"x\"", "unvell::eprintvell!(__nested)", FORMAT_BYTES),
        ("b\"x\"", "unvell::writevell!(out, __nested)", FORMAT_BYTES),
        ("name", "unvell::unvell!(__nested)", NOT_A_STRING),
        ("42", "unvell::formatvell!(__nested)", NOT_A_STRING),
        ("'x'", "unvell::unvell!(__nested)", NOT_A_STRING),
        ("\"a\" \"b\"", "unvell::unvell!(__nested)", NOT_A_STRING),
        ("", "unvell::unvell!(__nested)", NOT_A_STRING),
        ("(\"a\")", "unvell::unvell!(__nested)", NOT_A_STRING),
        // concatvell! leaves a byte string to concat!, which refuses it.
        (
            "b\"x\"",
            "unvell::concatvell!(__nested)",
            "cannot concatenate a byte string literal",
        ),
    ];
    for (index, (payload, template, message)) in refused.iter().enumerate() {
        let what = format!("{} in {}", payload, template);
        let source = dir.join(format!("refused{}.rs", index));
        write_source(
            &source,
            &format!(
                "#![allow(unused)]\nuse std::fmt::Write;\nfn main() {{\n    let mut out = String::new();\n    let _ = {};\n}}\n",
                nested(payload, template)
            ),
        );
        let compiled = toolchain.compile(
            &source,
            &dir.join(format!("refused{}", index)),
            &externs,
            &[],
        );
        compiled.assert_error(&what, message);
    }
    let _ = std::fs::remove_dir_all(&dir);
}

// ---- thousands of invocations, one and eight compiler threads --------------

/// One function per invocation, of every macro in turn, each with its own
/// text and indentation; and the value each returns.
fn many_invocations() -> (String, String) {
    let mut program = String::from(
        "use std::fmt::Write;\n\
         fn bytes(b: &[u8]) -> String { String::from_utf8(b.to_vec()).unwrap() }\n",
    );
    let mut want = String::new();
    for i in 0..INVOCATIONS {
        let ind = " ".repeat(4 + i % 5);
        let (body, value) = match i % 6 {
            0 => (format!("unvell::unvell!(\"\n{ind}v{i}\n{ind}  w\n    \").to_string()", ind = ind, i = i), format!("v{}\n  w\n", i)),
            1 => (
                format!("unvell::formatvell!(\"\n{ind}f{{}}\n{ind}  {{n}}\n\", {i}, n = {i} * 2)", ind = ind, i = i),
                format!("f{}\n  {}\n", i, i * 2),
            ),
            2 => (
                format!(
                    "let mut s = String::new(); unvell::writevell!(s, \"\n{ind}  w{{:03}}\n{ind}x\n\", {i} % 1000).unwrap(); s",
                    ind = ind,
                    i = i
                ),
                format!("  w{:03}\nx\n", i % 1000),
            ),
            3 => (
                format!("unvell::concatvell!(\"\n{ind}c{i}\n\", {i}, \"\n{ind}d\n\").to_string()", ind = ind, i = i),
                format!("c{i}\n{i}\nd\n", i = i),
            ),
            4 => (format!("bytes(unvell::unvell!(b\"\n{ind}b{i}\n{ind} \\x41\n\"))", ind = ind, i = i), format!("b{}\n A\n", i)),
            _ => (
                format!("unvell::unvell!(r#\"\n{ind}\"r{i}\"\n\n{ind}  #\n  \"#).to_string()", ind = ind, i = i),
                format!("\"r{}\"\n\n  #\n", i),
            ),
        };
        let _ = writeln!(program, "fn f{}() -> String {{ {} }}", i, body);
        let _ = writeln!(want, "{}", value.escape_debug());
    }
    program.push_str("fn main() {\n");
    for i in 0..INVOCATIONS {
        let _ = writeln!(program, "    println!(\"{{}}\", f{}().escape_debug());", i);
    }
    program.push_str("}\n");
    (program, want)
}

fn build_and_run(
    toolchain: &Toolchain,
    dir: &std::path::Path,
    name: &str,
    extra: &[&str],
    want: &str,
) -> String {
    let exe = dir.join(name);
    let compiled = toolchain.compile(&dir.join("many.rs"), &exe, &[], extra);
    let what = format!(
        "{} invocations, {} {}",
        INVOCATIONS,
        toolchain.name,
        extra.join(" ")
    );
    compiled.assert_success(&what);
    report(&what, &compiled);
    let got = String::from_utf8(run(&exe).stdout).expect("the program prints UTF-8");
    assert_same_text(&what, &got, want);
    got
}

#[test]
fn thousands_of_invocations_with_one_and_eight_compiler_threads() {
    let dir = scratch("many-invocations");
    let (program, want) = many_invocations();
    write_source(&dir.join("many.rs"), &program);

    build_and_run(&harness::current(), &dir, "current", &[], &want);

    if let Some(nightly) = harness::nightly() {
        let one = build_and_run(&nightly, &dir, "threads1", &["-Zthreads=1"], &want);
        let eight = build_and_run(&nightly, &dir, "threads8", &["-Zthreads=8"], &want);
        assert_eq!(one, eight, "-Zthreads=8 changed a value");
    }
    let _ = std::fs::remove_dir_all(&dir);
}
