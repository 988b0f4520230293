//! The Rust host names every code of core/abi.h once, in src/codes.rs;
//! this reads the header and checks that each constant there has the
//! header's value, and that every code of the header has its constant.

#[path = "../src/codes.rs"]
mod codes;

use std::collections::BTreeMap;

/// Every `UNVELL_<NAME> = <value>` enumerator of the header.
fn header_codes() -> BTreeMap<String, u32> {
    let header = include_str!("../core/abi.h");
    let mut out = BTreeMap::new();
    for item in header.split([',', '{', '}', '\n']) {
        let mut parts = item.split('=');
        let (name, value) = match (parts.next(), parts.next(), parts.next()) {
            (Some(name), Some(value), None) => (name.trim(), value.trim()),
            _ => continue,
        };
        if let (Some(name), Ok(value)) = (name.strip_prefix("UNVELL_"), value.parse::<u32>()) {
            out.insert(name.to_string(), value);
        }
    }
    out
}

#[test]
fn rust_constants_match_the_header() {
    let rust: &[(&str, u32)] = &[
        ("TREE_GROUP", codes::TREE_GROUP),
        ("TREE_IDENT", codes::TREE_IDENT),
        ("TREE_PUNCT", codes::TREE_PUNCT),
        ("TREE_LITERAL", codes::TREE_LITERAL),
        ("DELIMITER_PARENTHESIS", codes::DELIMITER_PARENTHESIS),
        ("DELIMITER_BRACE", codes::DELIMITER_BRACE),
        ("DELIMITER_BRACKET", codes::DELIMITER_BRACKET),
        ("DELIMITER_NONE", codes::DELIMITER_NONE),
        ("SPACING_JOINT", codes::SPACING_JOINT),
        ("SPACING_ALONE", codes::SPACING_ALONE),
        ("MACRO_UNVELL", codes::MACRO_UNVELL),
        ("MACRO_FORMATVELL", codes::MACRO_FORMATVELL),
        ("MACRO_PRINTVELL", codes::MACRO_PRINTVELL),
        ("MACRO_EPRINTVELL", codes::MACRO_EPRINTVELL),
        ("MACRO_WRITEVELL", codes::MACRO_WRITEVELL),
        ("MACRO_CONCATVELL", codes::MACRO_CONCATVELL),
        ("MACRO_CALLVELL", codes::MACRO_CALLVELL),
        ("MACRO_COUNT", codes::MACRO_COUNT),
        ("SPAN_CALL_SITE", codes::SPAN_CALL_SITE),
        ("OUT_TOKEN", codes::OUT_TOKEN),
        ("OUT_IDENT", codes::OUT_IDENT),
        ("OUT_PUNCT", codes::OUT_PUNCT),
        ("OUT_GROUP", codes::OUT_GROUP),
        ("OUT_END", codes::OUT_END),
        ("OUT_STRING", codes::OUT_STRING),
        ("LAYOUT_BYTES_SIZE", codes::LAYOUT_BYTES_SIZE),
        ("LAYOUT_BYTES_LEN", codes::LAYOUT_BYTES_LEN),
        ("LAYOUT_TREE_SIZE", codes::LAYOUT_TREE_SIZE),
        ("LAYOUT_TREE_SPAN", codes::LAYOUT_TREE_SPAN),
        ("LAYOUT_TREES_SIZE", codes::LAYOUT_TREES_SIZE),
        ("LAYOUT_TREES_FIRST", codes::LAYOUT_TREES_FIRST),
        ("LAYOUT_TREES_COUNT", codes::LAYOUT_TREES_COUNT),
        ("LAYOUT_OUT_SIZE", codes::LAYOUT_OUT_SIZE),
        ("LAYOUT_OUT_SPAN", codes::LAYOUT_OUT_SPAN),
        ("LAYOUT_OUT_TEXT", codes::LAYOUT_OUT_TEXT),
        ("LAYOUT_POSITION_SIZE", codes::LAYOUT_POSITION_SIZE),
        ("LAYOUT_POSITION_FILE", codes::LAYOUT_POSITION_FILE),
    ];
    let header = header_codes();
    for (name, value) in rust {
        assert_eq!(
            header.get(*name),
            Some(value),
            "UNVELL_{} in core/abi.h",
            name
        );
    }
    let named: Vec<&str> = rust.iter().map(|(name, _)| *name).collect();
    for name in header.keys() {
        assert!(
            named.contains(&name.as_str()),
            "UNVELL_{} has no constant in src/codes.rs",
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
            let code = format!("codes::MACRO_{}", name.to_uppercase());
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
    assert_eq!(declared.len() as u32, codes::MACRO_COUNT);
}
