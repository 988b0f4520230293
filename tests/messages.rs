//! Every message the core can give (core/messages.hpp, as
//! tests/messages/table.cpp prints it) is in the docs of each macro that
//! gives it, so that the docs cannot part ways with the core. A macro's
//! "Errors" section lists its own messages, each with an example of that
//! macro alone; the format check's messages, which five
//! macros share, are listed once, in src/format_errors.md under the
//! heading "The format string check" of one page, and each macro that
//! gives them links there from its "Errors" section. That list names
//! nothing the table does not hold, nor a message one of the linking
//! macros never gives. The fuzz target holds the core to the same table
//! from the other side: every message it gives is in it, and the format
//! check takes its words from it.

mod support;

use std::fs;
use std::path::Path;
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};

/// The heading the shared list stands under, and the fragment rustdoc
/// gives it, which a link to the list ends in.
const SHARED_HEADING: &str = "# The format string check";
const SHARED_FRAGMENT: &str = "#the-format-string-check)";
const SHARED_FILE: &str = "format_errors.md";

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// Whitespace runs as single spaces, as Markdown reads them.
fn words(text: &str) -> String {
    text.split_whitespace().collect::<Vec<_>>().join(" ")
}

/// The entries of core/messages.hpp: first line and macros, as
/// tests/messages/table.cpp prints them, built here with `$CXX`.
fn messages() -> Vec<(String, Vec<String>)> {
    // A program of its own for each caller: the tests run side by side.
    static BUILT: AtomicUsize = AtomicUsize::new(0);
    let dir = support::scratch("messages");
    let exe = dir.join(format!("table-{}", BUILT.fetch_add(1, Ordering::Relaxed)));
    let status = support::cxx_command(root())
        .arg(root().join("tests/messages/table.cpp"))
        .arg("-o")
        .arg(&exe)
        .status()
        .expect("run the C++ compiler");
    assert!(status.success(), "building tests/messages/table.cpp failed");
    let output = Command::new(&exe).output().expect("run the table");
    assert!(output.status.success(), "tests/messages/table.cpp failed");
    let names = support::macro_names();
    let mut out = Vec::new();
    for line in String::from_utf8(output.stdout).unwrap().lines() {
        let (bits, text) = line
            .split_once('\t')
            .expect("a row is bits, a tab, the text");
        let bits: u32 = bits.parse().expect("the macros' bits in decimal");
        let macros = (0..names.len())
            .filter(|i| bits >> i & 1 == 1)
            .map(|i| names[i].clone())
            .collect();
        out.push((text.to_string(), macros));
    }
    assert!(out.len() > 20, "messages.hpp lists {} messages", out.len());
    out
}

/// One macro's documentation from src/lib.rs, included files resolved.
struct Page {
    name: String,
    text: String,
    /// The files its `#[doc = include_str!(…)]` lines name.
    includes: Vec<String>,
}

impl Page {
    /// The section under `heading` (a line `# …` outside code blocks), up
    /// to the next such heading; empty when the page has none.
    fn section(&self, heading: &str) -> String {
        let mut out = String::new();
        let mut inside = false;
        let mut fenced = false;
        for line in self.text.lines() {
            let trimmed = line.trim();
            if trimmed.starts_with("```") {
                fenced = !fenced;
            } else if !fenced && trimmed.starts_with("# ") {
                inside = trimmed == heading;
                continue;
            }
            if inside {
                out.push_str(line);
                out.push('\n');
            }
        }
        out
    }
}

fn pages() -> Vec<Page> {
    let text = fs::read_to_string(root().join("src/lib.rs")).expect("src/lib.rs");
    let mut out = Vec::new();
    let mut doc = String::new();
    let mut includes = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if let Some(rest) = line.strip_prefix("///") {
            doc.push_str(rest.strip_prefix(' ').unwrap_or(rest));
            doc.push('\n');
        } else if let Some(rest) = line.strip_prefix("#[doc = include_str!(\"") {
            let file = rest.split('"').next().unwrap();
            let included = fs::read_to_string(root().join("src").join(file))
                .unwrap_or_else(|e| panic!("src/{}: {}", file, e));
            doc.push_str(&included);
            doc.push('\n');
            includes.push(file.to_string());
        } else if let Some(rest) = line.strip_prefix("pub fn ") {
            out.push(Page {
                name: rest.split('(').next().unwrap().to_string(),
                text: std::mem::take(&mut doc),
                includes: std::mem::take(&mut includes),
            });
        } else if !line.starts_with("#[") {
            doc.clear();
            includes.clear();
        }
    }
    for name in support::macro_names() {
        assert!(
            out.iter().any(|p| p.name == name),
            "no documentation for {} in src/lib.rs",
            name
        );
    }
    out
}

/// The page of the shared list: the one that includes it, under its
/// heading. Exactly one page does.
fn shared_page(pages: &[Page]) -> &Page {
    let holding: Vec<&Page> = pages
        .iter()
        .filter(|p| p.includes.iter().any(|f| f == SHARED_FILE))
        .collect();
    assert_eq!(
        holding.len(),
        1,
        "src/{} is included on one page, not on {:?}",
        SHARED_FILE,
        holding.iter().map(|p| &p.name).collect::<Vec<_>>()
    );
    let page = holding[0];
    let shared = fs::read_to_string(root().join("src").join(SHARED_FILE)).unwrap();
    assert!(
        page.section(SHARED_HEADING).contains(shared.trim()),
        "{}! includes src/{} outside its section {:?}",
        page.name,
        SHARED_FILE,
        SHARED_HEADING
    );
    page
}

/// Whether `page`'s "Errors" section links to the shared list on
/// `holder`'s page: `(#…)` there, `(holder!#…)` elsewhere.
fn links_to_shared(page: &Page, holder: &Page) -> bool {
    let errors = page.section("# Errors");
    let target = if page.name == holder.name {
        format!("]({}", SHARED_FRAGMENT)
    } else {
        format!("]({}!{}", holder.name, SHARED_FRAGMENT)
    };
    words(&errors).contains(&target)
}

/// The first lines of the shared list's messages, each as written in one
/// code span.
fn shared_messages() -> Vec<String> {
    let text = fs::read_to_string(root().join("src").join(SHARED_FILE)).unwrap();
    let start = text
        .find("The messages of the check")
        .expect("src/format_errors.md lists the messages of the check");
    let list = &text[start..];
    let list = &list[list.find("\n- ").expect("a list of messages")..];
    let list = &list[..list.find("\n\n").unwrap_or(list.len())];
    code_spans(list)
}

#[test]
fn every_message_is_in_the_docs_of_each_macro_that_gives_it() {
    let pages = pages();
    let holder = shared_page(&pages);
    let shared = shared_messages();
    let mut missing = Vec::new();
    for (message, macros) in messages() {
        let wanted = words(&message);
        for name in &macros {
            let page = pages.iter().find(|p| p.name == *name).unwrap();
            let errors = page.section("# Errors");
            assert!(!errors.is_empty(), "{}! has no Errors section", name);
            let listed = words(&errors).contains(&wanted)
                || (shared.contains(&wanted) && links_to_shared(page, holder));
            if !listed {
                missing.push(format!("{}!: {}", name, message));
            }
        }
    }
    assert!(
        missing.is_empty(),
        "messages the core gives that the macro's Errors section neither lists nor links to:\n  {}",
        missing.join("\n  ")
    );
}

/// The list of the format check's messages names only what the table
/// holds, and only what every macro linking to it gives: a message
/// reworded or dropped in the core cannot stay in the documentation under
/// its old words, nor a page claim one its macro never gives.
#[test]
fn every_message_the_shared_list_names_is_one_each_linking_macro_gives() {
    let pages = pages();
    let holder = shared_page(&pages);
    let table: Vec<(String, Vec<String>)> = messages()
        .into_iter()
        .map(|(m, macros)| (words(&m), macros))
        .collect();
    let linking: Vec<&Page> = pages
        .iter()
        .filter(|p| links_to_shared(p, holder))
        .collect();
    assert!(
        !linking.is_empty(),
        "no Errors section links to the shared list"
    );
    let mut strays = Vec::new();
    for span in shared_messages() {
        match table.iter().find(|(m, _)| *m == span) {
            None => strays.push(format!("{} (not in core/messages.hpp)", span)),
            Some((_, macros)) => {
                for page in &linking {
                    if !macros.contains(&page.name) {
                        strays.push(format!("{} (never given by {}!)", span, page.name));
                    }
                }
            }
        }
    }
    assert!(
        strays.is_empty(),
        "src/{} lists messages that are not the linking macros' own:\n  {}",
        SHARED_FILE,
        strays.join("\n  ")
    );
}

/// A page's "Errors" section shows its own macro: no example there calls
/// another of the crate's macros.
#[test]
fn each_errors_section_shows_its_own_macro() {
    let pages = pages();
    let names = support::macro_names();
    let mut strays = Vec::new();
    for page in &pages {
        let mut fenced = false;
        for line in page.section("# Errors").lines() {
            if line.trim().starts_with("```") {
                fenced = !fenced;
                continue;
            }
            if !fenced {
                continue;
            }
            for name in &names {
                if *name != page.name && calls(line, name) {
                    strays.push(format!("{}!: {}", page.name, line.trim()));
                }
            }
        }
    }
    assert!(
        strays.is_empty(),
        "examples in an Errors section that call another macro:\n  {}",
        strays.join("\n  ")
    );
}

/// Each page opens with how its macro is called (`name!(…)`), since
/// rustdoc's signature box shows only `name!() { /* proc-macro */ }`.
#[test]
fn each_page_opens_with_its_call() {
    let mut strays = Vec::new();
    for page in &pages() {
        let first = page.text.lines().next().unwrap_or("");
        if !first.starts_with(&format!("`{}!(", page.name)) {
            strays.push(format!("{}!: {}", page.name, first));
        }
    }
    assert!(
        strays.is_empty(),
        "pages whose first line is not their macro's call:\n  {}",
        strays.join("\n  ")
    );
}

/// Whether `line` calls the macro `name` (`name!`, not `othername!`).
fn calls(line: &str, name: &str) -> bool {
    let call = format!("{}!", name);
    let mut from = 0;
    while let Some(found) = line[from..].find(&call) {
        let at = from + found;
        let before = line[..at].chars().next_back();
        if !before.map_or(false, |c| c.is_alphanumeric() || c == '_') {
            return true;
        }
        from = at + call.len();
    }
    false
}

#[test]
fn calls_are_told_from_longer_names() {
    let cases: &[(&str, &str, bool)] = &[
        ("unvell::formatvell!(\"x\")", "formatvell", true),
        ("formatvell!(\"x\")", "formatvell", true),
        ("unvell::eprintvell!(\"x\")", "printvell", false),
        ("unvell::printvell!(\"x\")", "printvell", true),
        ("let formatvell = 1;", "formatvell", false),
        ("eprintvell!(); printvell!()", "printvell", true),
    ];
    for (line, name, want) in cases {
        assert_eq!(calls(line, name), *want, "{:?} calls {}!", line, name);
    }
}

/// The code spans of a Markdown text, each as CommonMark reads it: opened
/// and closed by runs of as many backticks, one blank at each end taken
/// off when both are there.
fn code_spans(text: &str) -> Vec<String> {
    let bytes = text.as_bytes();
    let mut out = Vec::new();
    let mut at = 0;
    while at < bytes.len() {
        if bytes[at] != b'`' {
            at += 1;
            continue;
        }
        let open = at;
        while at < bytes.len() && bytes[at] == b'`' {
            at += 1;
        }
        let fence = &text[open..at];
        let rest = &text[at..];
        let mut search = 0;
        let close = loop {
            match rest[search..].find(fence) {
                None => panic!("an unclosed code span {:?}", &text[open..]),
                Some(found) => {
                    let end = search + found + fence.len();
                    // A longer run of backticks closes nothing.
                    if rest.as_bytes().get(end) == Some(&b'`') {
                        search = end;
                        while rest.as_bytes().get(search) == Some(&b'`') {
                            search += 1;
                        }
                        continue;
                    }
                    break search + found;
                }
            }
        };
        let mut span = &rest[..close];
        if span.len() >= 2 && span.starts_with(' ') && span.ends_with(' ') {
            span = &span[1..span.len() - 1];
        }
        out.push(words(span));
        at += close + fence.len();
    }
    out
}

#[test]
fn code_spans_are_read_as_markdown_does() {
    let cases: &[(&str, &[&str])] = &[
        ("`a` and `b`", &["a", "b"]),
        ("`` x `y` z ``", &["x `y` z"]),
        ("`` `a` ``", &["`a`"]),
        (
            "- ``expected `}` but\n  terminated``",
            &["expected `}` but terminated"],
        ),
        ("no span", &[]),
    ];
    for (text, want) in cases {
        assert_eq!(code_spans(text), *want, "{:?}", text);
    }
}
