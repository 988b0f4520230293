//! The least any macro that rewrites a string literal must ask of the
//! compiler: the literal's text (`to_string`), that text lexed back into a
//! literal (`str::parse::<Literal>`), the old span set on it. The kinds that
//! forward to a standard macro also build `format! { literal, rest }` from
//! the rest of the tokens, as unvell's expansion does. Nothing is
//! unindented: what unvell costs above this is the rewriting itself.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// The literal's text lexed back and put where the old one was. Panics
/// rather than pass a non-literal on: the benchmark feeds literals only,
/// and a floor that silently skipped its work would measure nothing.
fn reparse(tree: TokenTree) -> TokenTree {
    match tree {
        TokenTree::Literal(literal) => {
            #[allow(unused_mut)]
            let mut text = text_of(&literal);
            #[cfg(feature = "rewrite")]
            change_one_letter(&mut text);
            lex_back(&literal, &text)
        }
        other => panic!("the reparse floor expects a literal, got `{}`", other),
    }
}

/// Makes the first lower-case ASCII letter of `text` upper case, in place:
/// the same length, no new allocation, a different literal (the floor is
/// only fed string literals, whose prefix letters `b`, `r` come before the
/// quote and stay as they are).
#[cfg(feature = "rewrite")]
fn change_one_letter(text: &mut String) {
    let quote = text.find('"').map_or(0, |at| at + 1);
    if let Some(at) = text[quote..].find(|c: char| c.is_ascii_lowercase()) {
        let at = quote + at;
        let upper = text[at..at + 1].to_ascii_uppercase();
        text.replace_range(at..at + 1, &upper);
    }
}

/// `text`, the text of `old`, as a new literal at `old`'s place.
// The literal's text by `format!`, as unvell's `text_of` (host/src/host.rs) asks
// for it and for the same reason, so the floor is no easier to beat.
fn text_of(literal: &Literal) -> String {
    format!("{}", literal)
}

fn lex_back(old: &Literal, text: &str) -> TokenTree {
    let mut again: Literal = text.parse().expect("a literal's text lexes back");
    again.set_span(old.span());
    TokenTree::Literal(again)
}

/// `name! { tokens }`, everything at the call site.
fn invoke(name: &str, tokens: Vec<TokenTree>) -> TokenStream {
    [
        TokenTree::Ident(Ident::new(name, Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, tokens.into_iter().collect())),
    ]
    .into_iter()
    .collect()
}

fn is_comma(tree: &TokenTree) -> bool {
    matches!(tree, TokenTree::Punct(punct) if punct.as_char() == ',')
}

/// The format string first, the arguments after it as written.
fn formatting(name: &str, input: TokenStream) -> TokenStream {
    let mut trees = input.into_iter();
    let mut out = Vec::new();
    out.extend(trees.next().map(reparse));
    out.extend(trees);
    invoke(name, out)
}

#[proc_macro]
pub fn unvell(input: TokenStream) -> TokenStream {
    input.into_iter().take(1).map(reparse).collect()
}

#[proc_macro]
pub fn formatvell(input: TokenStream) -> TokenStream {
    formatting("format", input)
}

#[proc_macro]
pub fn printvell(input: TokenStream) -> TokenStream {
    formatting("print", input)
}

#[proc_macro]
pub fn eprintvell(input: TokenStream) -> TokenStream {
    formatting("eprint", input)
}

/// The destination up to its first comma, then the format string.
#[proc_macro]
pub fn writevell(input: TokenStream) -> TokenStream {
    let mut trees = input.into_iter();
    let mut out = Vec::new();
    for tree in trees.by_ref() {
        let comma = is_comma(&tree);
        out.push(tree);
        if comma {
            break;
        }
    }
    out.extend(trees.next().map(reparse));
    out.extend(trees);
    invoke("write", out)
}

/// Every string literal lexed back; other arguments as written. Telling a
/// string from another literal takes its text, as it does in any macro.
#[proc_macro]
pub fn concatvell(input: TokenStream) -> TokenStream {
    let out = input
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Literal(literal) => {
                let text = text_of(&literal);
                if text.starts_with(['"', 'r']) {
                    lex_back(&literal, &text)
                } else {
                    TokenTree::Literal(literal)
                }
            }
            other => other,
        })
        .collect();
    invoke("concat", out)
}
