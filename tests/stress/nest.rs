//! Test-only proc macro: puts tokens inside any number of invisible groups,
//! which `macro_rules!` cannot do (it wraps a fragment once and never nests
//! the wrappers).
//!
//! `nest!(DEPTH, [PAYLOAD], TEMPLATE)` expands to TEMPLATE with every
//! identifier `__nested` in it replaced by PAYLOAD wrapped in DEPTH groups
//! with `Delimiter::None`. The payload goes in brackets so that it can also
//! be empty or several tokens.
//!
//! Built by tests/stress.rs with plain `rustc --crate-type proc-macro`; it
//! has no dependencies.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, TokenStream, TokenTree};

#[proc_macro]
pub fn nest(input: TokenStream) -> TokenStream {
    let mut trees = input.into_iter();
    let depth: usize = match trees.next() {
        Some(TokenTree::Literal(depth)) => {
            depth.to_string().parse().expect("nest!: depth is a number")
        }
        _ => panic!("nest!: expected the depth first"),
    };
    expect_comma(trees.next());
    let payload = match trees.next() {
        Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Bracket => group,
        _ => panic!("nest!: expected the payload in brackets"),
    };
    expect_comma(trees.next());

    let mut nested = TokenTree::Group(Group::new(Delimiter::None, payload.stream()));
    for _ in 1..depth {
        nested = TokenTree::Group(Group::new(Delimiter::None, nested.into()));
    }
    replace(trees.collect(), &nested)
}

fn expect_comma(tree: Option<TokenTree>) {
    match tree {
        Some(TokenTree::Punct(comma)) if comma.as_char() == ',' => {}
        _ => panic!("nest!: expected a comma"),
    }
}

fn replace(stream: TokenStream, nested: &TokenTree) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Ident(ident) if ident.to_string() == "__nested" => nested.clone(),
            TokenTree::Group(group) => {
                let mut copy = Group::new(group.delimiter(), replace(group.stream(), nested));
                copy.set_span(group.span());
                TokenTree::Group(copy)
            }
            other => other,
        })
        .collect()
}
