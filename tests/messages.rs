//! Every message the core can give (tests/support/messages.hpp) is listed in the
//! "Errors" section of each macro that gives it, so that the docs cannot
//! part ways with the core. The fuzz target holds the core to the same
//! list from the other side: every message it gives is in it.

mod support;

use std::fs;
use std::path::Path;

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// The macros each mask name of messages.hpp stands for.
fn macros_of(mask: &str) -> Vec<&'static str> {
    let formatting = [
        "formatvell",
        "printvell",
        "eprintvell",
        "writevell",
        "callvell",
    ];
    let mut out = Vec::new();
    for name in mask.split('|').map(str::trim) {
        match name {
            "kUnvellMacro" => out.push("unvell"),
            "kWriteMacro" => out.push("writevell"),
            "kCallMacro" => out.push("callvell"),
            "kFormattingMacros" => out.extend(formatting),
            "kLiteralMacros" => {
                out.push("unvell");
                out.extend(formatting);
            }
            other => panic!("messages.hpp: unknown set of macros {:?}", other),
        }
    }
    out
}

/// The entries of messages.hpp: first line and macros.
fn messages() -> Vec<(String, Vec<&'static str>)> {
    let text = fs::read_to_string(root().join("tests/support/messages.hpp"))
        .expect("tests/support/messages.hpp");
    let mut out = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if !line.starts_with("{\"") || !line.ends_with("},") {
            continue;
        }
        let body = &line[2..line.len() - 2];
        let quote = body.rfind("\", ").expect("an entry is {\"text\", macros},");
        out.push((
            body[..quote].replace("\\\"", "\""),
            macros_of(&body[quote + 3..]),
        ));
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
            let doc = &docs.iter().find(|(n, _)| n == name).unwrap().1;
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
