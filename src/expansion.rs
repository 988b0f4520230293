// Trees in, trees out: what the core asks of rustc's tokens, and the
// expansion built from the core's steps. Tokens the core passes through
// are the compiler's own objects, moved, never re-created, so their spans,
// spacing and invisible groups stay as rustc made them. Nothing here
// decides anything and no message is written here but internal faults.
//
// Proc macros run unoptimised in users' dev builds, so this side does as
// little as it can: it describes the input's tokens in one row, answers
// the few questions the core asks (a group's contents, a token's text, a
// new literal), and builds the expansion from the one list of steps the
// core hands back. Every callback gets the invocation's `Host`: no
// thread-local, no closure, no `RefCell`.
#![forbid(unsafe_code)]

use crate::codes;
use crate::ffi::{Mark, Out, Tree};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// A token or a span of the invocation, by number: token n and span n
/// are both `entries[n - 1]`. Entry 1 is the call site, never a token; a
/// span made by `unvell_span_resolved_at` has an entry of its own, without
/// a token.
pub struct Entry {
    /// Taken out when the token goes into the expansion.
    pub tree: Option<TokenTree>,
    pub span: Span,
}

/// Groups open at once while building, beyond which the steps are a
/// fault: each level is a frame of the call stack, and the core nests its
/// groups a couple deep.
const MAX_DEPTH: u32 = 32;

/// Everything of one invocation. Numbers are never reused, so a stale one
/// is caught. Proc macros build at opt-level 0 and every allocation costs
/// hundreds of instructions there, so each Vec is sized once, up front.
pub struct Host {
    pub entries: Vec<Entry>,
    /// The row described last (the input, then each `unvell_group_trees`).
    pub row: Vec<Tree>,
    /// Texts handed to the core, until they are given back: the first one
    /// in a slot of its own (usually the only one), the others after it.
    pub text: String,
    pub texts: Vec<String>,
    pub output: Option<TokenStream>,
    pub fault: Option<String>,
}

impl Host {
    pub fn fault(&mut self, message: String) {
        if self.fault.is_none() {
            self.fault = Some(message);
        }
    }

    pub fn bad(&mut self, what: &str, number: u32) {
        self.fault(format!(
            "unvell: internal fault: {} {} names nothing",
            what, number
        ));
    }

    /// Describes `trees` in `row` and numbers them from the next free
    /// number on, which it returns.
    // A counter, not a `zip`: an adapter is a call per tree at opt-level 0.
    #[allow(clippy::explicit_counter_loop)]
    pub fn describe_all(&mut self, trees: proc_macro::token_stream::IntoIter) -> u32 {
        let count = trees.size_hint().0;
        self.row.clear();
        if self.row.capacity() < count {
            self.row.reserve_exact(count);
        }
        // Room for a new literal and a resolved span besides.
        if self.entries.capacity() - self.entries.len() < count + 2 {
            self.entries.reserve_exact(count + 2);
        }
        let first = self.entries.len() as u32 + 1;
        let mut number = first;
        for tree in trees {
            // Each arm takes the span too: `TokenTree::span` would match
            // on the kind again, a call deeper.
            let (kind, mark, spacing, span) = match &tree {
                TokenTree::Group(group) => (
                    codes::TREE_GROUP,
                    Mark {
                        delimiter: delimiter_code(group.delimiter()),
                    },
                    0,
                    group.span(),
                ),
                TokenTree::Ident(ident) => (codes::TREE_IDENT, Mark::NONE, 0, ident.span()),
                TokenTree::Punct(punct) => (
                    codes::TREE_PUNCT,
                    Mark {
                        character: punct.as_char() as u32,
                    },
                    spacing_code(punct.spacing()),
                    punct.span(),
                ),
                TokenTree::Literal(literal) => (codes::TREE_LITERAL, Mark::NONE, 0, literal.span()),
            };
            self.entries.push(Entry {
                tree: Some(tree),
                span,
            });
            self.row.push(Tree {
                kind,
                mark,
                spacing,
                span: number,
            });
            number += 1;
        }
        first
    }

    pub fn token(&mut self, token: u32) -> Option<&TokenTree> {
        let index = (token as usize).wrapping_sub(1);
        if let Some(Entry { tree: Some(_), .. }) = self.entries.get(index) {
            return self.entries[index].tree.as_ref();
        }
        self.bad("token", token);
        None
    }

    pub fn take(&mut self, token: u32) -> Option<TokenTree> {
        let index = (token as usize).wrapping_sub(1);
        if let Some(Entry {
            tree: tree @ Some(_),
            ..
        }) = self.entries.get_mut(index)
        {
            return tree.take();
        }
        self.bad("token", token);
        None
    }

    pub fn span(&mut self, span: u32) -> Option<Span> {
        match self.entries.get((span as usize).wrapping_sub(1)) {
            Some(entry) => Some(entry.span),
            None => {
                self.bad("span", span);
                None
            }
        }
    }

    /// The span a made token is given: none to set when it is the call
    /// site it was made at.
    pub fn made_span(&mut self, span: u32) -> Result<Option<Span>, ()> {
        if span == 0 || span == codes::SPAN_CALL_SITE {
            return Ok(None);
        }
        self.span(span).map(Some).ok_or(())
    }

    /// Builds the expansion from the core's steps, `trees` trees at the
    /// top level; `None` on a fault.
    pub fn build(&mut self, steps: &[Out], trees: u32) -> Option<TokenStream> {
        if let [step] = steps {
            // One tree, no group: no level to read.
            if trees == 1 && step.op != codes::OUT_GROUP && step.op != codes::OUT_END {
                return self.tree(step).map(TokenStream::from);
            }
        }
        let mut reader = Reader {
            host: self,
            steps,
            at: 0,
        };
        let mut top = Level {
            reader: &mut reader,
            left: trees,
            depth: 0,
            ended: false,
        };
        let stream = top.stream();
        if top.ended {
            Some(stream)
        } else {
            None
        }
    }

    /// The tree of one step that is no group's start or end.
    // Matches, not `?` or `map`: at opt-level 0 each of those costs a call
    // or two, and this runs for every tree of every expansion.
    #[allow(clippy::question_mark, clippy::manual_map)]
    pub fn tree(&mut self, step: &Out) -> Option<TokenTree> {
        match step.op {
            codes::OUT_TOKEN => {
                let mut tree = match self.take(step.token()) {
                    Some(tree) => tree,
                    None => return None,
                };
                if step.span != 0 {
                    match self.span(step.span) {
                        Some(span) => tree.set_span(span),
                        None => return None,
                    }
                }
                Some(tree)
            }
            codes::OUT_IDENT => {
                let span = match self.span(step.span) {
                    Some(span) => span,
                    None => return None,
                };
                let name = step.text();
                match self.ident(name, span) {
                    Some(ident) => Some(TokenTree::Ident(ident)),
                    None => None,
                }
            }
            codes::OUT_PUNCT => {
                let span = match self.made_span(step.span) {
                    Ok(span) => span,
                    Err(()) => return None,
                };
                let mut punct = match (char::from_u32(step.character()), spacing_of(step.spacing()))
                {
                    (Some(ch), Some(spacing)) if is_punct_char(ch) => Punct::new(ch, spacing),
                    _ => {
                        self.fault(format!(
                            "unvell: internal fault: bad punctuation {} {}",
                            step.character(),
                            step.spacing()
                        ));
                        return None;
                    }
                };
                if let Some(span) = span {
                    punct.set_span(span);
                }
                Some(TokenTree::Punct(punct))
            }
            codes::OUT_STRING => {
                let span = match self.made_span(step.span) {
                    Ok(span) => span,
                    Err(()) => return None,
                };
                let text = step.text();
                let mut literal = match std::str::from_utf8(text) {
                    Ok(text) => Literal::string(text),
                    Err(_) => {
                        self.fault("unvell: internal fault: message is not UTF-8".to_string());
                        return None;
                    }
                };
                if let Some(span) = span {
                    literal.set_span(span);
                }
                Some(TokenTree::Literal(literal))
            }
            op => {
                self.fault(format!("unvell: internal fault: bad step {}", op));
                None
            }
        }
    }

    pub fn ident(&mut self, name: &[u8], span: Span) -> Option<Ident> {
        // `Ident::new` panics on a name that is no identifier. The core
        // makes fixed ASCII names, checked here without the cost of
        // catching an unwind, and names a format string captures, which
        // may hold any letter: only those pay for the catch.
        // A keyword the core captures comes as `r#name`, the raw form
        // `Ident::new` refuses; the path keywords have none.
        let made = match std::str::from_utf8(name) {
            Ok(text) if is_ascii_ident(name) => Some(Ident::new(text, span)),
            Ok(text) if is_raw_ident(name) => Some(Ident::new_raw(&text[2..], span)),
            Ok(text) if !text.is_ascii() => {
                std::panic::catch_unwind(|| Ident::new(text, span)).ok()
            }
            _ => None,
        };
        if made.is_none() {
            self.fault(format!(
                "unvell: internal fault: `{}` is no identifier",
                String::from_utf8_lossy(name)
            ));
        }
        made
    }
}

/// The core's steps and how far they are read.
struct Reader<'a> {
    host: &'a mut Host,
    steps: &'a [Out],
    at: usize,
}

/// The trees of one level of the expansion, the top or a group's inside,
/// made as they are read: each goes straight into its stream, with no
/// list in between. `TokenStream`'s `FromIterator` sizes the stream by
/// the size hint, which is exact: the core says how many trees each level
/// holds, and a step that disagrees is a fault. A fault, recorded in the
/// host, ends the iteration early with `ended` false.
struct Level<'r, 'a> {
    reader: &'r mut Reader<'a>,
    /// Trees still to come at this level, as the core counted them.
    left: u32,
    depth: u32,
    /// Whether the level's end was read where the count said.
    ended: bool,
}

impl Level<'_, '_> {
    /// The level's trees as one stream; one tree needs no list.
    fn stream(&mut self) -> TokenStream {
        if self.left != 1 {
            return self.collect();
        }
        match self.next() {
            // Reading on reads the level's end, or records a fault: no
            // tree comes after the one the count allows.
            Some(tree) if self.next().is_none() => TokenStream::from(tree),
            _ => TokenStream::new(),
        }
    }

    fn miscounted(&mut self) -> Option<TokenTree> {
        self.reader
            .host
            .fault("unvell: internal fault: a count of trees is wrong".to_string());
        None
    }

    /// The group a GROUP step opens, up to its END.
    fn group(&mut self, step: &Out) -> Option<TokenTree> {
        let delimiter = match delimiter_of(step.delimiter()) {
            Some(delimiter) => delimiter,
            None => {
                self.reader.host.fault(format!(
                    "unvell: internal fault: bad delimiter {}",
                    step.delimiter()
                ));
                return None;
            }
        };
        if self.depth == MAX_DEPTH {
            self.reader
                .host
                .fault("unvell: internal fault: groups nested too deep".to_string());
            return None;
        }
        let span = self.reader.host.made_span(step.span).ok()?;
        let mut inner = Level {
            reader: &mut *self.reader,
            left: step.trees(),
            depth: self.depth + 1,
            ended: false,
        };
        let stream = inner.stream();
        if !inner.ended {
            return None;
        }
        let mut group = Group::new(delimiter, stream);
        if let Some(span) = span {
            group.set_span(span);
        }
        Some(TokenTree::Group(group))
    }
}

impl Iterator for Level<'_, '_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        let steps = self.reader.steps;
        let step = match steps.get(self.reader.at) {
            Some(step) => step,
            None => {
                if self.depth != 0 {
                    self.reader
                        .host
                        .fault("unvell: internal fault: a group is never ended".to_string());
                    return None;
                }
                if self.left != 0 {
                    return self.miscounted();
                }
                self.ended = true;
                return None;
            }
        };
        self.reader.at += 1;
        if step.op == codes::OUT_END {
            if self.depth == 0 {
                self.reader
                    .host
                    .fault("unvell: internal fault: a group ends twice".to_string());
                return None;
            }
            if self.left != 0 {
                return self.miscounted();
            }
            self.ended = true;
            return None;
        }
        if self.left == 0 {
            return self.miscounted();
        }
        self.left -= 1;
        if step.op == codes::OUT_GROUP {
            self.group(step)
        } else {
            self.reader.host.tree(step)
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let left = self.left as usize;
        (left, Some(left))
    }
}

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => codes::DELIMITER_PARENTHESIS,
        Delimiter::Brace => codes::DELIMITER_BRACE,
        Delimiter::Bracket => codes::DELIMITER_BRACKET,
        Delimiter::None => codes::DELIMITER_NONE,
    }
}

fn delimiter_of(code: u32) -> Option<Delimiter> {
    match code {
        codes::DELIMITER_PARENTHESIS => Some(Delimiter::Parenthesis),
        codes::DELIMITER_BRACE => Some(Delimiter::Brace),
        codes::DELIMITER_BRACKET => Some(Delimiter::Bracket),
        codes::DELIMITER_NONE => Some(Delimiter::None),
        _ => None,
    }
}

fn spacing_code(spacing: Spacing) -> u32 {
    match spacing {
        Spacing::Joint => codes::SPACING_JOINT,
        Spacing::Alone => codes::SPACING_ALONE,
    }
}

fn spacing_of(code: u32) -> Option<Spacing> {
    match code {
        codes::SPACING_JOINT => Some(Spacing::Joint),
        codes::SPACING_ALONE => Some(Spacing::Alone),
        _ => None,
    }
}

/// Whether `name` is an identifier of ASCII letters, digits and `_` that
/// `Ident::new` accepts: not empty, no digit first, not `_` alone.
fn is_ascii_ident(name: &[u8]) -> bool {
    if let [] | [b'_'] | [b'0'..=b'9', ..] = name {
        return false;
    }
    // A plain loop and a pattern: at opt-level 0 every iterator adapter
    // and `is_ascii_*` is a call.
    let (mut at, len) = (0, name.len());
    while at < len {
        if !matches!(name[at], b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' | b'_') {
            return false;
        }
        at += 1;
    }
    true
}

/// Whether `name` is `r#` and an ASCII identifier that `Ident::new_raw`
/// accepts: none of `_`, `self`, `Self`, `super`, `crate`.
fn is_raw_ident(name: &[u8]) -> bool {
    match name {
        [b'r', b'#', rest @ ..] => {
            is_ascii_ident(rest) && !matches!(rest, b"self" | b"Self" | b"super" | b"crate")
        }
        _ => false,
    }
}

/// Bit n is set for every ASCII character n that `Punct::new` accepts.
const PUNCT_CHARS: u128 = {
    let chars = b"=<>!~+-*/%^&|@.,;:#$?'";
    let mut mask = 0;
    let mut at = 0;
    while at < chars.len() {
        mask |= 1 << chars[at];
        at += 1;
    }
    mask
};

/// The characters `Punct::new` accepts; anything else would panic in it.
/// A mask, not a search of a string: a search is a chain of calls at
/// opt-level 0.
fn is_punct_char(ch: char) -> bool {
    (ch as u32) < 128 && (PUNCT_CHARS >> (ch as u32)) & 1 == 1
}

#[cfg(test)]
mod tests {
    use super::{is_ascii_ident, is_punct_char, is_raw_ident};

    /// What the checks before `Ident::new` and `Punct::new` let through:
    /// anything they let by that the constructor refuses would panic in
    /// the compiler's bridge instead of becoming a fault.
    #[test]
    fn names_and_characters_the_constructors_accept() {
        let idents: &[(&str, bool)] = &[
            ("concat", true),
            ("format", true),
            ("_x", true),
            ("x_1", true),
            ("Self", true),
            ("", false),
            ("_", false),
            ("1x", false),
            ("a b", false),
            ("r#a", false),
            ("a-b", false),
            ("é", false),
            ("a\0", false),
        ];
        for &(name, want) in idents {
            assert_eq!(is_ascii_ident(name.as_bytes()), want, "{:?}", name);
        }
        let raw: &[(&str, bool)] = &[
            ("r#type", true),
            ("r#await", true),
            ("r#x", true),
            ("r#self", false),
            ("r#Self", false),
            ("r#super", false),
            ("r#crate", false),
            ("r#_", false),
            ("r#", false),
            ("r#1", false),
            ("r#é", false),
            ("type", false),
            ("r#a#b", false),
        ];
        for &(name, want) in raw {
            assert_eq!(is_raw_ident(name.as_bytes()), want, "{:?}", name);
        }
        for ch in "=<>!~+-*/%^&|@.,;:#$?'".chars() {
            assert!(is_punct_char(ch), "{:?}", ch);
        }
        // '¡' (U+00A1) and U+0E21 are '!' plus a multiple of 128:
        // the mask must not wrap.
        for ch in [
            'a', 'Z', '0', '_', '"', '(', ')', '[', ']', '{', '}', '\\', '`', ' ', '\0', '\u{7f}',
            '¡', '\u{e21}', '\u{2212}',
        ] {
            assert!(!is_punct_char(ch), "{:?}", ch);
        }
    }
}
