//! The Rust host names every code of core/abi.h once, in the `abi` module
//! of unvell-host (host/src/abi.rs), whose `CODES` lists them; this reads
//! the header as text, in the form it states for this test, and holds the
//! one to the other: every code of the header has a constant of its name
//! and value there, and every constant there is a code of the header.

mod support;

use std::collections::BTreeMap;

/// Every `UNVELL_<NAME> = <value>` enumerator of the header, by `<NAME>`.
/// One whose value is no plain number fails: Rust could not be held to it.
fn header_codes() -> BTreeMap<String, u32> {
    let header = include_str!("../core/abi.h");
    let mut out = BTreeMap::new();
    for item in header.split([',', '{', '}', '\n']) {
        let mut parts = item.split('=');
        let (name, value) = match (parts.next(), parts.next(), parts.next()) {
            (Some(name), Some(value), None) => (name.trim(), value.trim()),
            _ => continue,
        };
        let name = match name.strip_prefix("UNVELL_") {
            Some(name) => name,
            None => continue,
        };
        let value: u32 = match value.parse() {
            Ok(value) => value,
            Err(_) => panic!(
                "core/abi.h gives UNVELL_{} as no plain number: {}",
                name, value
            ),
        };
        let earlier = out.insert(name.to_string(), value);
        assert!(earlier.is_none(), "core/abi.h names UNVELL_{} twice", name);
    }
    out
}

#[test]
fn rust_constants_are_the_headers_codes() {
    let header = header_codes();
    let rust = support::rust_codes();
    // A header without codes, or a reading that finds none, would pass
    // the loops below unseen.
    assert!(header.contains_key("OUT_TOKEN"), "{:?}", header);
    for (name, value) in &header {
        assert_eq!(
            rust.get(name),
            Some(value),
            "UNVELL_{} of core/abi.h in unvell_host::abi",
            name
        );
    }
    for (name, value) in &rust {
        assert_eq!(
            header.get(name),
            Some(value),
            "{} of unvell_host::abi in core/abi.h",
            name
        );
    }
}

/// The crate declares one macro per kind, in the header's order, each
/// expanding with its own kind.
#[test]
fn macros_are_declared_in_kind_order() {
    let lib = include_str!("../src/lib.rs");
    let mut declared = Vec::new();
    let mut lines = lib.lines();
    while let Some(line) = lines.next() {
        if line.trim() == "#[proc_macro]" {
            let signature = lines.next().unwrap_or("");
            let name = signature
                .trim_start_matches("pub fn ")
                .split('(')
                .next()
                .unwrap_or("");
            let body = lines.next().unwrap_or("");
            let code = format!("abi::MACRO_{}", name.to_uppercase());
            assert!(
                body.contains(&code),
                "{} expands with {}: {}",
                name,
                code,
                body.trim()
            );
            declared.push(name.to_uppercase());
        }
    }
    let header = header_codes();
    let mut kinds: Vec<(u32, String)> = header
        .iter()
        .filter_map(|(name, value)| {
            let kind = name.strip_prefix("MACRO_")?;
            (kind != "COUNT").then(|| (*value, kind.to_string()))
        })
        .collect();
    kinds.sort();
    let kinds: Vec<String> = kinds.into_iter().map(|(_, kind)| kind).collect();
    assert_eq!(declared, kinds);
    assert_eq!(Some(&(declared.len() as u32)), header.get("MACRO_COUNT"));
}
