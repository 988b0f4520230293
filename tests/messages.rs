//! Every message the core can give (core/messages.hpp) is listed in the
//! "Errors" section of each macro that gives it, so that the docs cannot
//! part ways with the core, and the format check's list in
//! src/format_errors.md names nothing else. The fuzz target holds the core
//! to the same table from the other side: every message it gives is in it,
//! and the format check takes its words from it.

mod support;

use std::fs;
use std::path::Path;
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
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

/// Each macro's documentation from src/lib.rs, included files resolved,
/// its words joined by single spaces.
fn docs() -> Vec<(String, String)> {
    let text = fs::read_to_string(root().join("src/lib.rs")).expect("src/lib.rs");
    let mut out = Vec::new();
    let mut doc = String::new();
    for line in text.lines() {
        let line = line.trim();
        if let Some(rest) = line.strip_prefix("///") {
            doc.push(' ');
            doc.push_str(rest);
        } else if let Some(rest) = line.strip_prefix("#[doc = include_str!(\"") {
            let file = rest.split('"').next().unwrap();
            let included = fs::read_to_string(root().join("src").join(file))
                .unwrap_or_else(|e| panic!("src/{}: {}", file, e));
            doc.push(' ');
            doc.push_str(&included);
        } else if let Some(rest) = line.strip_prefix("pub fn ") {
            let name = rest.split('(').next().unwrap().to_string();
            let words: Vec<&str> = doc.split_whitespace().collect();
            out.push((name, words.join(" ")));
            doc.clear();
        } else if !line.starts_with("#[") {
            doc.clear();
        }
    }
    out
}

#[test]
fn every_message_is_in_the_errors_of_each_macro_that_gives_it() {
    let docs = docs();
    for name in support::macro_names() {
        assert!(
            docs.iter().any(|(n, _)| *n == name),
            "no documentation for {} in src/lib.rs",
            name
        );
    }
    let mut missing = Vec::new();
    for (message, macros) in messages() {
        let wanted: String = message.split_whitespace().collect::<Vec<_>>().join(" ");
        for name in macros {
            let doc = &docs.iter().find(|(n, _)| *n == name).unwrap().1;
            let errors = match doc.find("# Errors") {
                Some(at) => &doc[at..],
                None => panic!("{} has no Errors section", name),
            };
            if !errors.contains(&wanted) {
                missing.push(format!("{}!: {}", name, message));
            }
        }
    }
    assert!(
        missing.is_empty(),
        "messages the core gives that the macro's Errors section does not list:\n  {}",
        missing.join("\n  ")
    );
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
        out.push(span.split_whitespace().collect::<Vec<_>>().join(" "));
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

/// The list of the format check's messages in src/format_errors.md names
/// only what the table holds: a message reworded or dropped in the core
/// cannot stay in the documentation under its old words.
#[test]
fn every_message_the_format_docs_list_is_in_the_table() {
    let text =
        fs::read_to_string(root().join("src/format_errors.md")).expect("src/format_errors.md");
    let start = text
        .find("The messages of the check")
        .expect("src/format_errors.md lists the messages of the check");
    let list = &text[start..];
    let list = &list[list.find("\n- ").expect("a list of messages")..];
    let list = &list[..list.find("\n\n").unwrap_or(list.len())];
    let table: Vec<String> = messages()
        .into_iter()
        .map(|(m, _)| m.split_whitespace().collect::<Vec<_>>().join(" "))
        .collect();
    let strays: Vec<String> = code_spans(list)
        .into_iter()
        .filter(|span| !table.contains(span))
        .collect();
    assert!(
        strays.is_empty(),
        "src/format_errors.md lists messages that core/messages.hpp does not hold:\n  {}",
        strays.join("\n  ")
    );
}
