//! Every macro through rust-analyzer's proc-macro server, the one shipped
//! with the toolchain that built the crate. An IDE loads the same dylib into
//! that server and expands with its own implementation of `proc_macro`, so
//! each case is expanded twice: by the server, and by rustc on the same
//! source; the two expansions must be the same tokens.
//!
//! rustc's side comes from `-Zunpretty=expanded` on one generated file in
//! which local `macro_rules!` named `format`, `print`, `eprint`, `write`,
//! `concat` and `compile_error` shadow the standard ones: an expansion such
//! as `format! { "text", 1 }` then prints as `__format("text", 1)` instead of
//! disappearing into std's own expansion. A second module of the same file
//! expands every call at item position, where rustc accepts a macro call
//! only if it is delimited with braces, so rustc itself confirms the `{…}`
//! the server shows.
//!
//! The server speaks line-delimited JSON on stdin and stdout. Token trees
//! travel flattened: arrays of subtrees, literals, puncts and idents, and a
//! table of spans (file, AST anchor, start, end, hygiene context), which is
//! how the test checks that spans survive as well as tokens. Without the
//! server (a toolchain without the rust-analyzer component) the test says
//! that it skips and passes.

mod support;

use std::collections::VecDeque;
use std::env;
use std::ffi::OsString;
use std::fmt::Write as _;
use std::io::{BufRead, BufReader, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Child, ChildStdin, ChildStdout, Command, Stdio};
use std::thread::JoinHandle;

use support::json::{obj, Json};

/// The std macros the expansions call, shadowed on rustc's side.
const CALLED: [&str; 6] = [
    "format",
    "print",
    "eprint",
    "write",
    "concat",
    "compile_error",
];

/// The oldest protocol version whose messages this test writes and reads:
/// 5, the first in which a literal carries its kind and an ident its
/// rawness (four words a literal in the flattened tree, three an ident).
/// rustc 1.85's server speaks 5 and 1.95's speaks 6; every request and
/// reply this test exchanges has the same shape in both.
const API_VERSION: i64 = 5;

// ---- the cases --------------------------------------------------------------

/// What reaches the macro through a `macro_rules!` fragment, and so inside
/// an invisible group: `$f:literal` or `$f:expr`, and its source text.
#[derive(Clone, Copy)]
enum Fragment {
    None,
    Literal(&'static str),
    Expr(&'static str),
}

/// Where a misuse is reported: the expansion is `compile_error! {…}` with
/// the span of the argument at this index (a fragment counts as one), or
/// of the call site.
#[derive(Clone, Copy, PartialEq)]
enum Blame {
    Nothing,
    Argument(usize),
    CallSite,
}

struct Case {
    what: &'static str,
    mac: &'static str,
    /// The arguments, or those before the fragment.
    before: &'static str,
    fragment: Fragment,
    /// The arguments after the fragment.
    after: &'static str,
    /// The values of the string literals of the expansion, in order.
    strings: &'static [&'static str],
    blame: Blame,
}

const NOT_A_STRING: &str = "argument must be a single string literal";
const WRITE_USAGE: &str =
    "requires a destination and format arguments, like `writevell!(dest, \\\"format string\\\", args...)`";

const CASES: &[Case] = &[
    Case {
        what: "unvell: a plain literal",
        mac: "unvell",
        before: "\"\n        first\n          second\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &["first\n  second\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "unvell: a raw literal keeps its hashes",
        mac: "unvell",
        before: "r#\"\n        say \"hi\"\n        \"#",
        fragment: Fragment::None,
        after: "",
        strings: &["say \"hi\"\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "unvell: a byte string, escapes as written",
        mac: "unvell",
        before: "b\"\n        GET / \\x41\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &["GET / \\x41\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "unvell: out of a literal fragment",
        mac: "unvell",
        before: "",
        fragment: Fragment::Literal("\"\n        from a fragment\n        \""),
        after: "",
        strings: &["from a fragment\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "unvell: out of an expr fragment",
        mac: "unvell",
        before: "",
        fragment: Fragment::Expr("\"\n        from an\n          expression\n        \""),
        after: "",
        strings: &["from an\n  expression\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "unvell: a number",
        mac: "unvell",
        before: "42",
        fragment: Fragment::None,
        after: "",
        strings: &[NOT_A_STRING],
        blame: Blame::Argument(0),
    },
    Case {
        what: "formatvell: positional, named and captured arguments",
        mac: "formatvell",
        before: "\"\n        {} and {name}\n          {x}\n        \", 1 + 2, x = 3",
        fragment: Fragment::None,
        after: "",
        strings: &["{} and {name}\n  {x}\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "formatvell: out of a literal fragment",
        mac: "formatvell",
        before: "",
        fragment: Fragment::Literal("\"\n        {name}: {}\n        \""),
        after: ", 1",
        strings: &["{name}: {}\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "formatvell: a number",
        mac: "formatvell",
        before: "42",
        fragment: Fragment::None,
        after: "",
        strings: &[NOT_A_STRING],
        blame: Blame::Argument(0),
    },
    Case {
        what: "formatvell: a char out of a literal fragment",
        mac: "formatvell",
        before: "",
        fragment: Fragment::Literal("'c'"),
        after: "",
        strings: &[NOT_A_STRING],
        blame: Blame::Argument(0),
    },
    Case {
        what: "printvell: a capture",
        mac: "printvell",
        before: "\"\n        {count} files\n          checked\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &["{count} files\n  checked\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "printvell: out of an expr fragment",
        mac: "printvell",
        before: "",
        fragment: Fragment::Expr("\"\n        {}\n        \""),
        after: ", 5",
        strings: &["{}\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "printvell: punctuation",
        mac: "printvell",
        before: "+",
        fragment: Fragment::None,
        after: "",
        strings: &[NOT_A_STRING],
        blame: Blame::Argument(0),
    },
    Case {
        what: "eprintvell: a raw literal with an argument",
        mac: "eprintvell",
        before: "r\"\n        warning: {} skipped\n        \", 1",
        fragment: Fragment::None,
        after: "",
        strings: &["warning: {} skipped\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "eprintvell: out of a literal fragment",
        mac: "eprintvell",
        before: "",
        fragment: Fragment::Literal("\"\n        oops\n        \""),
        after: "",
        strings: &["oops\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "eprintvell: a byte string",
        mac: "eprintvell",
        before: "b\"x\"",
        fragment: Fragment::None,
        after: "",
        strings: &["byte strings are not supported in formatting macros"],
        blame: Blame::Argument(0),
    },
    Case {
        what: "writevell: destination and argument",
        mac: "writevell",
        before: "out, \"\n        [section]\n          key = {}\n        \", 7",
        fragment: Fragment::None,
        after: "",
        strings: &["[section]\n  key = {}\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "writevell: a destination with commas in generic arguments",
        mac: "writevell",
        before: "out.pick::<(u8, u8), 2>(), \"\n        x\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &["x\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "writevell: out of a literal fragment",
        mac: "writevell",
        before: "out, ",
        fragment: Fragment::Literal("\"\n        {}\n        \""),
        after: ", 1",
        strings: &["{}\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "writevell: no format string",
        mac: "writevell",
        before: "out",
        fragment: Fragment::None,
        after: "",
        strings: &[WRITE_USAGE],
        blame: Blame::CallSite,
    },
    Case {
        what: "writevell: no destination",
        mac: "writevell",
        before: "\"\n        x\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &[WRITE_USAGE],
        blame: Blame::CallSite,
    },
    Case {
        what: "concatvell: literals and numbers",
        mac: "concatvell",
        before: "\"\n        version \", 1, \".\", 2, \"\n        see the manual\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &["version ", ".", "\nsee the manual\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "concatvell: out of a literal fragment",
        mac: "concatvell",
        before: "\"a\", ",
        fragment: Fragment::Literal("\"\n        b\n        \""),
        after: ", 1",
        strings: &["a", "\nb\n"],
        blame: Blame::Nothing,
    },
    Case {
        what: "concatvell: a byte string is passed on as written",
        mac: "concatvell",
        before: "\"a\", b\"\n        bytes\n        \"",
        fragment: Fragment::None,
        after: "",
        strings: &["a", "\n        bytes\n        "],
        blame: Blame::Nothing,
    },
];

impl Case {
    /// Whether rustc expands this case to a call of a std macro (or
    /// `compile_error!`), which may stand at item position.
    fn expands_to_a_call(&self) -> bool {
        self.mac != "unvell" || self.blame != Blame::Nothing
    }

    fn fragment_kind_and_text(&self) -> Option<(&'static str, &'static str)> {
        match self.fragment {
            Fragment::None => None,
            Fragment::Literal(text) => Some(("literal", text)),
            Fragment::Expr(text) => Some(("expr", text)),
        }
    }
}

// ---- the test ---------------------------------------------------------------

#[test]
fn every_macro_expands_under_rust_analyzer() {
    let rustc = support::rustc();
    let server = match server_path(&rustc) {
        Some(path) => path,
        None => return,
    };
    let dylib = support::find_proc_macro();
    let mut server = Server::start(&server);

    let version = server.request(&obj(vec![("ApiVersionCheck", obj(vec![]))]));
    let version = version.get("ApiVersionCheck").as_i64();
    assert!(
        version >= API_VERSION,
        "the server speaks version {}, older than {}, the first whose messages this test speaks",
        version,
        API_VERSION
    );
    let config = obj(vec![("span_mode", Json::Str("RustAnalyzer".into()))]);
    let reply = server.request(&obj(vec![("SetConfig", config)]));
    assert_eq!(
        reply.get("SetConfig").get("span_mode").as_str(),
        "RustAnalyzer",
        "the server refused spans of rust-analyzer's kind"
    );

    let dylib_text = dylib
        .to_str()
        .expect("the dylib's path is UTF-8")
        .to_string();
    let reply = server.request(&obj(vec![(
        "ListMacros",
        obj(vec![("dylib_path", Json::Str(dylib_text.clone()))]),
    )]));
    let listed: Vec<(String, String)> = ok(reply.get("ListMacros"), "ListMacros")
        .as_arr()
        .iter()
        .map(|pair| {
            let pair = pair.as_arr();
            (pair[0].as_str().to_string(), pair[1].as_str().to_string())
        })
        .collect();
    // The macros in declaration order, as the server must list them.
    let expected: Vec<(String, String)> = support::macro_names()
        .into_iter()
        .map(|name| (name, "FuncLike".to_string()))
        .collect();
    assert_eq!(
        listed,
        expected,
        "the macros the server found in {}",
        dylib.display()
    );

    let expected = rustc_expansions(&rustc, &dylib);
    let mut failures = Vec::new();
    for (index, case) in CASES.iter().enumerate() {
        let input = Input::of(case);
        let output = server.expand(&dylib_text, case.mac, &input.trees);
        if let Err(why) = check(case, &input, &output, &expected[index]) {
            failures.push(format!(
                "{} ({}!({}{}{}))\n  {}",
                case.what,
                case.mac,
                case.before,
                case.fragment_kind_and_text().map_or("", |(_, text)| text),
                case.after,
                why.replace('\n', "\n  ")
            ));
        }
    }
    // A CR alone before a line feed (bytes `a\r\r\nb` in a file, which an
    // IDE may hand on as read or with its CR LF made LF): rustc reports
    // the bare CR and the macro hands the literal on; under the server, no
    // macro may fail either. rustc's side cannot join in, as its run fails.
    for mac in support::macro_names() {
        for text in ["\"a\r\r\nb\"", "\"a\r\nb\"", "\"\n    a\r\n    b\n    \""] {
            let args = match mac.as_str() {
                "writevell" => format!("out, {}", text),
                "callvell" => format!("println, {}", text),
                _ => text.to_string(),
            };
            let trees = lex(&args, CALLER_FILE, CALLER_CTX);
            match server.try_expand(&dylib_text, &mac, &trees) {
                Ok(output) if render(&output).contains("compile_error") => failures.push(format!(
                    "{}!({:?}) under the server: {}",
                    mac,
                    args,
                    render(&output)
                )),
                Ok(_) => {}
                Err(reply) => {
                    failures.push(format!("{}!({:?}) under the server: {}", mac, args, reply))
                }
            }
        }
    }
    server.finish();
    assert!(
        failures.is_empty(),
        "{} of {} cases differ under rust-analyzer's server:\n{}",
        failures.len(),
        CASES.len(),
        failures.join("\n")
    );
}

/// The server beside the compiler, or None (after a note) when this
/// toolchain has none.
fn server_path(rustc: &OsString) -> Option<PathBuf> {
    let output = Command::new(rustc)
        .args(["--print", "sysroot"])
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?} --print sysroot: {}", rustc, e));
    assert!(
        output.status.success(),
        "{:?} --print sysroot failed",
        rustc
    );
    let sysroot = String::from_utf8(output.stdout).expect("the sysroot is UTF-8");
    let path = Path::new(sysroot.trim()).join("libexec").join(format!(
        "rust-analyzer-proc-macro-srv{}",
        env::consts::EXE_SUFFIX
    ));
    if path.is_file() {
        return Some(path);
    }
    // Written past the test harness's capture, so that the skip shows.
    let _ = writeln!(
        std::io::stderr(),
        "ide: skipped: no rust-analyzer proc-macro server at {} (the toolchain's rust-analyzer component has it)",
        path.display()
    );
    None
}

/// Compares the server's expansion of `case` with rustc's and with the
/// values and spans the case expects.
fn check(case: &Case, input: &Input, output: &[Tree], rustc: &[Tree]) -> Result<(), String> {
    let server = call_shape(output);
    if !same_tokens(&server, rustc) {
        return Err(format!(
            "tokens differ\n  server: {}\n  rustc:  {}",
            render(&server),
            render(rustc)
        ));
    }
    let strings = string_literals(output);
    let values: Vec<&str> = strings.iter().map(|(value, _)| value.as_str()).collect();
    if values != case.strings {
        return Err(format!(
            "string values {:?}, expected {:?}",
            values, case.strings
        ));
    }

    // Spans: the rewritten literals keep the caller's, the macro a call
    // site's, a diagnostic the one of the token at fault.
    let head = output.first().map(|tree| tree.span);
    match case.blame {
        Blame::Nothing => {
            if case.mac != "unvell" && head != Some(CALL_SITE) {
                return Err(format!(
                    "the called macro's span is {:?}, not the call site",
                    head
                ));
            }
            let want: Vec<Span> = input.literal_spans();
            let got: Vec<Span> = strings.iter().map(|(_, span)| *span).collect();
            if got != want {
                return Err(format!("literal spans {:?}, expected {:?}", got, want));
            }
        }
        Blame::Argument(_) | Blame::CallSite => {
            let at = match case.blame {
                // Out of a fragment, the token the caller wrote in it.
                Blame::Argument(index) => match &input.trees[index].token {
                    Token::Group(Delimiter::None, inner) => inner[0].span,
                    _ => input.trees[index].span,
                },
                _ => CALL_SITE,
            };
            let message = strings.first().map(|(_, span)| *span);
            if head != Some(at) || message != Some(at) {
                return Err(format!(
                    "compile_error! at {:?}, its message at {:?}, expected both at {:?}",
                    head, message, at
                ));
            }
        }
    }
    Ok(())
}

/// `name ! { … }`, with a name rustc's side shadows, as rustc's side prints
/// it: `__name(…)`. Any other delimiter stays as it is and cannot match.
fn call_shape(trees: &[Tree]) -> Vec<Tree> {
    let mut out = Vec::new();
    let mut i = 0;
    while i < trees.len() {
        if let (
            Token::Ident(name),
            Some(Token::Punct('!', _)),
            Some(Token::Group(Delimiter::Brace, inner)),
        ) = (
            &trees[i].token,
            trees.get(i + 1).map(|t| &t.token),
            trees.get(i + 2).map(|t| &t.token),
        ) {
            if CALLED.contains(&name.as_str()) {
                out.push(Tree::new(
                    Token::Ident(format!("__{}", name)),
                    trees[i].span,
                ));
                out.push(Tree::new(
                    Token::Group(Delimiter::Parenthesis, inner.clone()),
                    trees[i + 2].span,
                ));
                i += 3;
                continue;
            }
        }
        out.push(trees[i].clone());
        i += 1;
    }
    out
}

/// Token for token, spacing and spans aside: rustc's side is re-lexed from
/// pretty-printed text, which keeps neither.
fn same_tokens(a: &[Tree], b: &[Tree]) -> bool {
    a.len() == b.len()
        && a.iter().zip(b).all(|(x, y)| match (&x.token, &y.token) {
            (Token::Ident(p), Token::Ident(q)) | (Token::Literal(p), Token::Literal(q)) => p == q,
            (Token::Punct(p, _), Token::Punct(q, _)) => p == q,
            (Token::Group(d, xs), Token::Group(e, ys)) => d == e && same_tokens(xs, ys),
            _ => false,
        })
}

/// The value (the text between the quotes, as written) and span of every
/// string and byte string literal, depth first.
fn string_literals(trees: &[Tree]) -> Vec<(String, Span)> {
    let mut out = Vec::new();
    for tree in trees {
        match &tree.token {
            Token::Literal(text) => {
                let literal = LiteralParts::of(text);
                if matches!(
                    literal.kind,
                    LIT_STR | LIT_STR_RAW | LIT_BYTE_STR | LIT_BYTE_STR_RAW
                ) {
                    out.push((literal.symbol, tree.span));
                }
            }
            Token::Group(_, inner) => out.extend(string_literals(inner)),
            _ => {}
        }
    }
    out
}

fn render(trees: &[Tree]) -> String {
    let mut out = String::new();
    for tree in trees {
        if !out.is_empty() {
            out.push(' ');
        }
        match &tree.token {
            Token::Ident(name) => out.push_str(name),
            Token::Punct(ch, _) => out.push(*ch),
            Token::Literal(text) => out.push_str(&text.escape_debug().to_string()),
            Token::Group(delimiter, inner) => {
                let (open, close) = match delimiter {
                    Delimiter::Parenthesis => ("(", ")"),
                    Delimiter::Brace => ("{", "}"),
                    Delimiter::Bracket => ("[", "]"),
                    Delimiter::None => ("⟦", "⟧"),
                };
                let _ = write!(out, "{}{}{}", open, render(inner), close);
            }
        }
    }
    out
}

// ---- spans ------------------------------------------------------------------

/// A span as the server's table holds it. The file word carries the edition
/// in its high bits; an AST anchor of 0 marks a span that no syntax node of
/// a real file backs, which is what these made-up sources are.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
struct Span {
    file: u32,
    ast: u32,
    start: u32,
    end: u32,
    ctx: u32,
}

const EDITION_2021: u32 = 2 << 23;

/// The calling file, where the macro is invoked and fragments are written.
const CALLER_FILE: u32 = EDITION_2021;
/// The file of the `macro_rules!` that passes the fragment on.
const RULES_FILE: u32 = EDITION_2021 | 1;
const CALLER_CTX: u32 = 0;
const RULES_CTX: u32 = 1;

const CALL_SITE: Span = Span {
    file: CALLER_FILE,
    ast: 0,
    start: 0,
    end: 1000,
    ctx: 2,
};
const DEF_SITE: Span = Span {
    file: RULES_FILE,
    ast: 0,
    start: 0,
    end: 0,
    ctx: 3,
};
const MIXED_SITE: Span = Span {
    file: CALLER_FILE,
    ast: 0,
    start: 0,
    end: 1000,
    ctx: 4,
};
/// Where `$f` stands in the body of the `macro_rules!`: the location of the
/// invisible group around a fragment.
const FRAGMENT_GROUP: Span = Span {
    file: RULES_FILE,
    ast: 0,
    start: 60,
    end: 62,
    ctx: RULES_CTX,
};

/// A case's arguments as the server receives them.
struct Input {
    trees: Vec<Tree>,
}

impl Input {
    fn of(case: &Case) -> Input {
        // Tokens around a fragment come from the rules' body, the fragment
        // from the caller.
        let (file, ctx) = match case.fragment {
            Fragment::None => (CALLER_FILE, CALLER_CTX),
            _ => (RULES_FILE, RULES_CTX),
        };
        let mut trees = lex(case.before, file, ctx);
        if let Some((_, text)) = case.fragment_kind_and_text() {
            let inner = lex(text, CALLER_FILE, CALLER_CTX);
            trees.push(Tree::new(
                Token::Group(Delimiter::None, inner),
                FRAGMENT_GROUP,
            ));
            trees.extend(lex(case.after, file, ctx));
        }
        Input { trees }
    }

    /// Where each string literal of the expansion must point, in order: at
    /// the literal, also for one out of a fragment (where the caller wrote
    /// it, and where names in a format string resolve, as `format!` given
    /// the same fragment shows and resolves them).
    fn literal_spans(&self) -> Vec<Span> {
        let mut out = Vec::new();
        for tree in &self.trees {
            match &tree.token {
                Token::Literal(_) => out.extend(
                    string_literals(std::slice::from_ref(tree))
                        .iter()
                        .map(|(_, s)| *s),
                ),
                Token::Group(Delimiter::None, inner) => {
                    out.extend(string_literals(inner).iter().map(|(_, s)| *s));
                }
                _ => {}
            }
        }
        out
    }
}

// ---- tokens -----------------------------------------------------------------

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
enum Delimiter {
    None,
    Parenthesis,
    Brace,
    Bracket,
}

#[derive(Clone, Debug)]
enum Token {
    /// Raw identifiers keep their `r#`.
    Ident(String),
    /// The character and whether the next punct joins it.
    Punct(char, bool),
    /// The literal's source text.
    Literal(String),
    Group(Delimiter, Vec<Tree>),
}

#[derive(Clone, Debug)]
struct Tree {
    token: Token,
    span: Span,
}

impl Tree {
    fn new(token: Token, span: Span) -> Tree {
        Tree { token, span }
    }
}

/// Lexes the little Rust the cases and rustc's pretty printer write: no
/// comments, lifetimes or shebangs. Spans are byte ranges of `source` in
/// `file`.
fn lex(source: &str, file: u32, ctx: u32) -> Vec<Tree> {
    let mut lexer = Lexer::new(source, file, ctx);
    let mut trees = Vec::new();
    while let Some(tree) = lexer.tree() {
        trees.push(tree);
    }
    lexer.blanks();
    assert!(
        lexer.at == source.len(),
        "unbalanced `{}` at byte {} of {:?}",
        lexer.peek(0) as char,
        lexer.at,
        source
    );
    trees
}

struct Lexer<'a> {
    src: &'a [u8],
    at: usize,
    file: u32,
    ctx: u32,
}

impl<'a> Lexer<'a> {
    fn new(source: &'a str, file: u32, ctx: u32) -> Lexer<'a> {
        Lexer {
            src: source.as_bytes(),
            at: 0,
            file,
            ctx,
        }
    }

    fn span(&self, start: usize, end: usize) -> Span {
        Span {
            file: self.file,
            ast: 0,
            start: start as u32,
            end: end as u32,
            ctx: self.ctx,
        }
    }

    fn peek(&self, ahead: usize) -> u8 {
        self.src.get(self.at + ahead).copied().unwrap_or(0)
    }

    fn blanks(&mut self) {
        while self.peek(0).is_ascii_whitespace() {
            self.at += 1;
        }
    }

    /// The next tree, or None at the end or before a closing delimiter.
    fn tree(&mut self) -> Option<Tree> {
        self.blanks();
        let start = self.at;
        let c = self.peek(0);
        if c == 0 || matches!(c, b')' | b']' | b'}') {
            return None;
        }
        let group = match c {
            b'(' => Some((Delimiter::Parenthesis, b')')),
            b'[' => Some((Delimiter::Bracket, b']')),
            b'{' => Some((Delimiter::Brace, b'}')),
            _ => None,
        };
        let token = if let Some((delimiter, close)) = group {
            self.at += 1;
            let mut inner = Vec::new();
            while let Some(tree) = self.tree() {
                inner.push(tree);
            }
            self.blanks();
            assert!(
                self.peek(0) == close,
                "unclosed `{}` at byte {}",
                c as char,
                start
            );
            self.at += 1;
            Token::Group(delimiter, inner)
        } else if let Some(end) = self.literal_end() {
            self.at = end;
            Token::Literal(self.text(start))
        } else if c == b'_' || c.is_ascii_alphabetic() {
            if c == b'r' && self.peek(1) == b'#' {
                self.at += 2;
            }
            while self.peek(0) == b'_' || self.peek(0).is_ascii_alphanumeric() {
                self.at += 1;
            }
            Token::Ident(self.text(start))
        } else {
            assert!(
                c.is_ascii_punctuation(),
                "unexpected {:?} at byte {}",
                c as char,
                start
            );
            self.at += 1;
            let next = self.peek(0);
            let joint = next.is_ascii_punctuation()
                && !matches!(next, b'(' | b')' | b'[' | b']' | b'{' | b'}' | b'"' | b'\'');
            Token::Punct(c as char, joint)
        };
        Some(Tree::new(token, self.span(start, self.at)))
    }

    fn text(&self, start: usize) -> String {
        String::from_utf8(self.src[start..self.at].to_vec())
            .expect("tokens split at character boundaries")
    }

    /// The end of the literal starting here, suffix included, if one does.
    fn literal_end(&self) -> Option<usize> {
        let rest = &self.src[self.at..];
        let mut i = 0;
        if rest.first()?.is_ascii_digit() {
            while i < rest.len()
                && (rest[i] == b'_'
                    || rest[i].is_ascii_alphanumeric()
                    || (rest[i] == b'.' && rest.get(i + 1).map_or(false, u8::is_ascii_digit)))
            {
                i += 1;
            }
            return Some(self.at + i);
        }
        if matches!(rest[i], b'b' | b'c') {
            i += 1;
        }
        let raw = rest.get(i) == Some(&b'r') && matches!(rest.get(i + 1), Some(b'"') | Some(b'#'));
        if raw {
            i += 1;
            let hashes = rest[i..].iter().take_while(|&&b| b == b'#').count();
            i += hashes;
            if rest.get(i) != Some(&b'"') {
                return None;
            }
            let closing: Vec<u8> = std::iter::once(b'"')
                .chain(std::iter::repeat(b'#').take(hashes))
                .collect();
            let body = i + 1;
            let close = rest[body..]
                .windows(closing.len())
                .position(|w| w == closing.as_slice())?;
            i = body + close + closing.len();
        } else {
            let quote = *rest.get(i)?;
            if quote != b'"' && quote != b'\'' {
                return None;
            }
            i += 1;
            while i < rest.len() && rest[i] != quote {
                i += if rest[i] == b'\\' { 2 } else { 1 };
            }
            if i >= rest.len() {
                return None;
            }
            i += 1;
        }
        while i < rest.len() && (rest[i] == b'_' || rest[i].is_ascii_alphanumeric()) {
            i += 1;
        }
        Some(self.at + i)
    }
}

// ---- literals as the server holds them ----------------------------------------

const LIT_ERR: u32 = 0;
const LIT_BYTE: u32 = 1;
const LIT_CHAR: u32 = 2;
const LIT_INTEGER: u32 = 3;
const LIT_FLOAT: u32 = 4;
const LIT_STR: u32 = 5;
const LIT_STR_RAW: u32 = 6;
const LIT_BYTE_STR: u32 = 7;
const LIT_BYTE_STR_RAW: u32 = 8;
const LIT_C_STR: u32 = 9;
const LIT_C_STR_RAW: u32 = 10;

/// A literal as the server's tables hold it: kind, the text between the
/// quotes as written (the symbol), and the suffix. A raw kind keeps its
/// number of hashes in the bits above the low byte.
#[derive(Debug, PartialEq)]
struct LiteralParts {
    kind: u32,
    hashes: u32,
    symbol: String,
    suffix: String,
}

impl LiteralParts {
    /// Splits a literal's source text; numbers are decimal, as every case
    /// writes them.
    fn of(text: &str) -> LiteralParts {
        if text.starts_with(|c: char| c.is_ascii_digit()) {
            let end = text
                .find(|c: char| !(c.is_ascii_digit() || c == '_' || c == '.'))
                .unwrap_or(text.len());
            let symbol = &text[..end];
            return LiteralParts {
                kind: if symbol.contains('.') {
                    LIT_FLOAT
                } else {
                    LIT_INTEGER
                },
                hashes: 0,
                symbol: symbol.to_string(),
                suffix: text[end..].to_string(),
            };
        }
        let prefix_len = text.find(['"', '\'', '#']).expect("a quoted literal");
        let prefix = &text[..prefix_len];
        let hashes = text[prefix_len..]
            .bytes()
            .take_while(|&b| b == b'#')
            .count();
        let quote = text.as_bytes()[prefix_len + hashes] as char;
        let kind = match (prefix, quote) {
            ("", '"') => LIT_STR,
            ("r", '"') => LIT_STR_RAW,
            ("b", '"') => LIT_BYTE_STR,
            ("br", '"') => LIT_BYTE_STR_RAW,
            ("c", '"') => LIT_C_STR,
            ("cr", '"') => LIT_C_STR_RAW,
            ("", '\'') => LIT_CHAR,
            ("b", '\'') => LIT_BYTE,
            _ => LIT_ERR,
        };
        // A suffix holds neither quotes nor hashes, so the closing quote is
        // the last one.
        let closing = format!("{}{}", quote, "#".repeat(hashes));
        let open = prefix_len + hashes + 1;
        let close = text
            .rfind(&closing)
            .filter(|&at| at >= open)
            .expect("a closing quote");
        LiteralParts {
            kind,
            hashes: hashes as u32,
            symbol: text[open..close].to_string(),
            suffix: text[close + closing.len()..].to_string(),
        }
    }

    fn text(&self) -> String {
        let (prefix, quote) = match self.kind {
            LIT_STR => ("", '"'),
            LIT_STR_RAW => ("r", '"'),
            LIT_BYTE_STR => ("b", '"'),
            LIT_BYTE_STR_RAW => ("br", '"'),
            LIT_C_STR => ("c", '"'),
            LIT_C_STR_RAW => ("cr", '"'),
            LIT_CHAR => ("", '\''),
            LIT_BYTE => ("b", '\''),
            _ => return format!("{}{}", self.symbol, self.suffix),
        };
        let hashes = "#".repeat(self.hashes as usize);
        format!(
            "{}{}{}{}{}{}{}",
            prefix, hashes, quote, self.symbol, quote, hashes, self.suffix
        )
    }

    /// The kind word of the server's literal table.
    fn kind_word(&self) -> u32 {
        self.kind | self.hashes << 8
    }
}

// ---- the flattened trees of the protocol ------------------------------------

/// The kinds of a subtree, and the tags of the token-tree array.
fn delimiter_word(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::None => 0,
        Delimiter::Parenthesis => 1,
        Delimiter::Brace => 2,
        Delimiter::Bracket => 3,
    }
}

const TAG_SUBTREE: u32 = 0;
const TAG_LITERAL: u32 = 1;
const TAG_PUNCT: u32 = 2;
const TAG_IDENT: u32 = 3;

/// Flattens `trees` into the request's tree and span table. Subtrees are
/// numbered breadth first, the root (an invisible group at the call site)
/// first, and each one's children are a run of the token-tree array.
#[derive(Default)]
struct Flat {
    subtree: Vec<u32>,
    literal: Vec<u32>,
    punct: Vec<u32>,
    ident: Vec<u32>,
    token_tree: Vec<u32>,
    text: Vec<String>,
    spans: Vec<Span>,
}

impl Flat {
    fn span(&mut self, span: Span) -> u32 {
        match self.spans.iter().position(|&s| s == span) {
            Some(index) => index as u32,
            None => {
                self.spans.push(span);
                (self.spans.len() - 1) as u32
            }
        }
    }

    fn text(&mut self, text: &str) -> u32 {
        self.text.push(text.to_string());
        (self.text.len() - 1) as u32
    }

    fn encode(trees: &[Tree]) -> Flat {
        let mut flat = Flat::default();
        // The global spans come first, so that their indices are known.
        for span in [DEF_SITE, CALL_SITE, MIXED_SITE] {
            flat.span(span);
        }
        let root = flat.span(CALL_SITE);
        flat.subtree
            .extend([root, root, delimiter_word(Delimiter::None), 0, 0]);
        let mut queue: VecDeque<(usize, &[Tree])> = VecDeque::new();
        queue.push_back((0, trees));
        while let Some((index, children)) = queue.pop_front() {
            let first = flat.token_tree.len() as u32;
            for tree in children {
                let span = flat.span(tree.span);
                let entry = match &tree.token {
                    Token::Group(delimiter, inner) => {
                        let sub = flat.subtree.len() / 5;
                        flat.subtree
                            .extend([span, span, delimiter_word(*delimiter), 0, 0]);
                        queue.push_back((sub, inner));
                        (sub as u32) << 2 | TAG_SUBTREE
                    }
                    Token::Literal(text) => {
                        let parts = LiteralParts::of(text);
                        let symbol = flat.text(&parts.symbol);
                        let suffix = if parts.suffix.is_empty() {
                            u32::MAX
                        } else {
                            flat.text(&parts.suffix)
                        };
                        flat.literal
                            .extend([span, symbol, parts.kind_word(), suffix]);
                        ((flat.literal.len() / 4 - 1) as u32) << 2 | TAG_LITERAL
                    }
                    Token::Punct(ch, joint) => {
                        flat.punct.extend([span, *ch as u32, *joint as u32]);
                        ((flat.punct.len() / 3 - 1) as u32) << 2 | TAG_PUNCT
                    }
                    Token::Ident(name) => {
                        let (name, raw) = match name.strip_prefix("r#") {
                            Some(bare) => (bare, 1),
                            None => (name.as_str(), 0),
                        };
                        let text = flat.text(name);
                        flat.ident.extend([span, text, raw]);
                        ((flat.ident.len() / 3 - 1) as u32) << 2 | TAG_IDENT
                    }
                };
                flat.token_tree.push(entry);
            }
            flat.subtree[index * 5 + 3] = first;
            flat.subtree[index * 5 + 4] = flat.token_tree.len() as u32;
        }
        flat
    }

    fn tree_json(&self) -> Json {
        let numbers = |v: &[u32]| Json::Arr(v.iter().map(|&n| Json::Num(n as i64)).collect());
        obj(vec![
            ("subtree", numbers(&self.subtree)),
            ("literal", numbers(&self.literal)),
            ("punct", numbers(&self.punct)),
            ("ident", numbers(&self.ident)),
            ("token_tree", numbers(&self.token_tree)),
            (
                "text",
                Json::Arr(self.text.iter().map(|t| Json::Str(t.clone())).collect()),
            ),
        ])
    }

    fn span_table_json(&self) -> Json {
        Json::Arr(
            self.spans
                .iter()
                .flat_map(|s| [s.file, s.ast, s.start, s.end, s.ctx])
                .map(|n| Json::Num(n as i64))
                .collect(),
        )
    }
}

/// The trees of an expansion, out of the reply's tree and span table.
fn decode(tree: &Json, table: &Json) -> Vec<Tree> {
    let numbers = |json: &Json| -> Vec<u32> { json.as_arr().iter().map(Json::as_u32).collect() };
    let flat = Unflatten {
        subtree: numbers(tree.get("subtree")),
        literal: numbers(tree.get("literal")),
        punct: numbers(tree.get("punct")),
        ident: numbers(tree.get("ident")),
        token_tree: numbers(tree.get("token_tree")),
        text: tree
            .get("text")
            .as_arr()
            .iter()
            .map(|t| t.as_str().to_string())
            .collect(),
        spans: numbers(table),
    };
    flat.children(0)
}

struct Unflatten {
    subtree: Vec<u32>,
    literal: Vec<u32>,
    punct: Vec<u32>,
    ident: Vec<u32>,
    token_tree: Vec<u32>,
    text: Vec<String>,
    spans: Vec<u32>,
}

impl Unflatten {
    fn span(&self, index: u32) -> Span {
        let at = index as usize * 5;
        let s = self
            .spans
            .get(at..at + 5)
            .unwrap_or_else(|| panic!("span {} is not in the table", index));
        Span {
            file: s[0],
            ast: s[1],
            start: s[2],
            end: s[3],
            ctx: s[4],
        }
    }

    fn children(&self, subtree: usize) -> Vec<Tree> {
        let (first, end) = (self.subtree[subtree * 5 + 3], self.subtree[subtree * 5 + 4]);
        (first..end)
            .map(|i| self.tree(self.token_tree[i as usize]))
            .collect()
    }

    fn tree(&self, entry: u32) -> Tree {
        let at = (entry >> 2) as usize;
        match entry & 3 {
            TAG_SUBTREE => {
                let s = &self.subtree[at * 5..at * 5 + 5];
                let delimiter = match s[2] {
                    0 => Delimiter::None,
                    1 => Delimiter::Parenthesis,
                    2 => Delimiter::Brace,
                    3 => Delimiter::Bracket,
                    other => panic!("subtree kind {}", other),
                };
                Tree::new(Token::Group(delimiter, self.children(at)), self.span(s[0]))
            }
            TAG_LITERAL => {
                let l = &self.literal[at * 4..at * 4 + 4];
                let parts = LiteralParts {
                    kind: l[2] & 0xff,
                    hashes: l[2] >> 8,
                    symbol: self.text[l[1] as usize].clone(),
                    suffix: match l[3] {
                        u32::MAX => String::new(),
                        suffix => self.text[suffix as usize].clone(),
                    },
                };
                Tree::new(Token::Literal(parts.text()), self.span(l[0]))
            }
            TAG_PUNCT => {
                let p = &self.punct[at * 3..at * 3 + 3];
                let ch = char::from_u32(p[1]).expect("a punct is a character");
                Tree::new(Token::Punct(ch, p[2] == 1), self.span(p[0]))
            }
            _ => {
                let i = &self.ident[at * 3..at * 3 + 3];
                let name = &self.text[i[1] as usize];
                let name = if i[2] == 1 {
                    format!("r#{}", name)
                } else {
                    name.clone()
                };
                Tree::new(Token::Ident(name), self.span(i[0]))
            }
        }
    }
}

// ---- the server -------------------------------------------------------------

struct Server {
    child: Child,
    stdin: Option<ChildStdin>,
    stdout: BufReader<ChildStdout>,
    stderr: Option<JoinHandle<String>>,
}

impl Server {
    fn start(path: &Path) -> Server {
        let mut child = Command::new(path)
            // Any value unlocks it; it says so when the variable is unset.
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is unstable")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .unwrap_or_else(|e| panic!("cannot start {}: {}", path.display(), e));
        let stdin = child.stdin.take();
        let stdout = BufReader::new(child.stdout.take().expect("a piped stdout"));
        let mut stderr = child.stderr.take().expect("a piped stderr");
        let stderr = std::thread::spawn(move || {
            let mut text = String::new();
            let _ = stderr.read_to_string(&mut text);
            text
        });
        Server {
            child,
            stdin,
            stdout,
            stderr: Some(stderr),
        }
    }

    /// Sends one request and reads its reply; a server that dies on it
    /// fails the test with what it said.
    fn request(&mut self, request: &Json) -> Json {
        let mut line = request.to_string();
        line.push('\n');
        let sent = self
            .stdin
            .as_mut()
            .expect("the server's stdin")
            .write_all(line.as_bytes());
        let mut reply = String::new();
        let read = sent.and_then(|()| self.stdout.read_line(&mut reply));
        if read.map_or(true, |n| n == 0) {
            let said = self.finish();
            panic!("the server died on {}\nit said: {}", line.trim(), said);
        }
        Json::parse(&reply).unwrap_or_else(|e| panic!("the server replied {:?}: {}", reply, e))
    }

    fn expand(&mut self, dylib: &str, name: &str, args: &[Tree]) -> Vec<Tree> {
        match self.try_expand(dylib, name, args) {
            Ok(trees) => trees,
            Err(reply) => panic!("{}: the server answered {}", name, reply),
        }
    }

    /// The expansion, or the server's answer when it is no `Ok` (a panic
    /// of the macro's, for one).
    fn try_expand(&mut self, dylib: &str, name: &str, args: &[Tree]) -> Result<Vec<Tree>, String> {
        let flat = Flat::encode(args);
        let request = obj(vec![(
            "ExpandMacro",
            obj(vec![
                ("lib", Json::Str(dylib.to_string())),
                ("env", Json::Arr(vec![])),
                ("current_dir", Json::Null),
                ("macro_body", flat.tree_json()),
                ("macro_name", Json::Str(name.to_string())),
                ("attributes", Json::Null),
                (
                    "has_global_spans",
                    obj(vec![
                        ("def_site", Json::Num(0)),
                        ("call_site", Json::Num(1)),
                        ("mixed_site", Json::Num(2)),
                    ]),
                ),
                ("span_data_table", flat.span_table_json()),
            ]),
        )]);
        let reply = self.request(&request);
        let reply = reply.get("ExpandMacroExtended");
        match reply.try_get("Ok") {
            Some(expansion) => Ok(decode(
                expansion.get("tree"),
                expansion.get("span_data_table"),
            )),
            None => Err(reply.to_string()),
        }
    }

    /// Closes the server's input, waits for it, and returns its stderr.
    fn finish(&mut self) -> String {
        drop(self.stdin.take());
        let _ = self.child.wait();
        self.stderr
            .take()
            .map(|t| t.join().unwrap_or_default())
            .unwrap_or_default()
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        if self.stdin.is_some() {
            let _ = self.child.kill();
            let _ = self.child.wait();
        }
    }
}

/// The `Ok` of a reply, or a failure naming what was asked.
fn ok<'a>(reply: &'a Json, what: &str) -> &'a Json {
    match reply.try_get("Ok") {
        Some(value) => value,
        None => panic!("{}: the server answered {}", what, reply),
    }
}

// ---- rustc's side -----------------------------------------------------------

/// rustc's expansion of every case, re-lexed from `-Zunpretty=expanded`.
fn rustc_expansions(rustc: &OsString, dylib: &Path) -> Vec<Vec<Tree>> {
    let source = rustc_source();
    let mut extern_arg = OsString::from("unvell=");
    extern_arg.push(dylib);
    let mut dependency_arg = OsString::from("dependency=");
    dependency_arg.push(support::deps_dir());
    let mut child = Command::new(rustc)
        // -Zunpretty is unstable; this is the only use of it.
        .env("RUSTC_BOOTSTRAP", "1")
        .args([
            "--edition",
            "2021",
            "--crate-type",
            "lib",
            "--crate-name",
            "ide_cases",
        ])
        .args(["--cap-lints", "allow", "-Zunpretty=expanded", "--extern"])
        .arg(extern_arg)
        .arg("-L")
        .arg(dependency_arg)
        .arg("-")
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", rustc, e));
    let mut stdin = child.stdin.take().expect("a piped stdin");
    let writer = std::thread::spawn(move || stdin.write_all(source.as_bytes()));
    let output = child.wait_with_output().expect("rustc's output");
    writer
        .join()
        .expect("the source is written")
        .expect("rustc reads its source");
    let stdout = String::from_utf8(output.stdout).expect("rustc prints UTF-8");
    assert!(
        output.status.success(),
        "rustc failed on the cases:\n{}\n{}",
        String::from_utf8_lossy(&output.stderr),
        rustc_source()
    );
    (0..CASES.len())
        .map(|index| {
            let marker = format!("__case_{}", index);
            // The last one: the call, not the stub defined before it.
            let at = stdout
                .rfind(&format!("{}(", marker))
                .unwrap_or_else(|| panic!("no {} in rustc's expansion:\n{}", marker, stdout));
            let mut lexer = Lexer::new(&stdout[at + marker.len()..], 0, 0);
            match lexer.tree().map(|tree| tree.token) {
                Some(Token::Group(Delimiter::Parenthesis, inner)) => inner,
                other => panic!("{} is followed by {:?}", marker, other),
            }
        })
        .collect()
}

/// One file with every case twice: in an expression, whose expansion
/// rustc prints, and at item position, where only a brace-delimited call
/// is accepted.
fn rustc_source() -> String {
    let mut out = String::new();
    for name in CALLED {
        let _ = writeln!(
            out,
            "macro_rules! {} {{ ($($t:tt)*) => {{ __{}($($t)*) }} }}",
            name, name
        );
        let _ = writeln!(out, "fn __{}() {{}}", name);
    }
    for (index, case) in CASES.iter().enumerate() {
        let _ = writeln!(out, "fn __case_{}() {{}}", index);
        // Every name a case captures, for the captures handed on as
        // `name = name` arguments to resolve.
        let _ = writeln!(
            out,
            "pub fn case_{}(out: (), name: (), x: (), count: ()) {{",
            index
        );
        let invocation = match case.fragment_kind_and_text() {
            None => format!("unvell::{}!({})", case.mac, case.before),
            Some((kind, text)) => {
                let _ = writeln!(
                    out,
                    "    macro_rules! fragment {{ ($f:{}) => {{ unvell::{}!({}$f{}) }} }}",
                    kind, case.mac, case.before, case.after
                );
                format!("fragment!({})", text)
            }
        };
        let _ = writeln!(out, "    __case_{}({})\n}}", index, invocation);
    }
    out.push_str("mod items {\n");
    for name in CALLED {
        let _ = writeln!(
            out,
            "    macro_rules! {} {{ ($($t:tt)*) => {{ const _: () = (); }} }}",
            name
        );
    }
    for case in CASES.iter().filter(|c| c.expands_to_a_call()) {
        if let Fragment::None = case.fragment {
            let _ = writeln!(out, "    unvell::{}!({});", case.mac, case.before);
        }
    }
    out.push_str("}\n");
    out
}
