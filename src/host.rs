// The host of one invocation: what the core asks of rustc's tokens, and
// the expansion built from the core's steps. Tokens the core passes
// through are the compiler's own objects, moved, never re-created, so
// their spans, spacing and invisible groups stay as rustc made them.
// Nothing here decides anything and no message is written here but
// internal faults.
//
// This side runs at opt-level 0 (CONTRIBUTING.md, "Cost at opt-level 0"),
// so it does as little as it can: it describes the input's tokens in one
// row, answers the few questions the core asks (a group's contents, a
// token's text, a new literal), and builds the expansion from the one list
// of steps the core hands back. Each method answers one call of abi.h, named after it,
// with safe values: the shims in `ffi` turn the raw ones into these. Every
// callback gets the invocation's `Host`: no thread-local, no closure, no
// `RefCell`.
#![forbid(unsafe_code)]

use crate::abi::{self, Bytes, Out, Position, Tree, Trees};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// A token or a span of the invocation, by number: token n and span n
/// are both `entries[n - 1]`. Entry 1 is the call site, never a token; a
/// span made by `span_resolved_at` or `span_start` has an entry of its
/// own, without a token.
struct Entry {
    /// Taken out when the token goes into the expansion.
    tree: Option<TokenTree>,
    span: Span,
}

/// Groups open at once while building, beyond which the steps are a
/// fault: each level is a frame of the call stack, and the core nests its
/// groups a couple deep.
const MAX_DEPTH: u32 = 32;

/// Everything of one invocation. Numbers are never reused, so a stale one
/// is caught. Each Vec is sized once, up front (allocations at opt-level 0:
/// CONTRIBUTING.md, "Cost at opt-level 0").
pub struct Host {
    entries: Vec<Entry>,
    /// The row described last (the input, then each `group_trees`).
    row: Vec<Tree>,
    /// Texts handed to the core, until they are given back: the first one
    /// in a slot of its own (usually the only one), the others after it.
    text: String,
    texts: Vec<String>,
    output: Option<TokenStream>,
    fault: Option<String>,
    /// Entry 1's span, where new literals are made, kept apart so that
    /// making one needs no lookup.
    call_site: Span,
}

/// The texts of the steps `Host::emit` is given, by the step's place in
/// them. Reading one goes through the pointer the core wrote, which only
/// the shims may do.
pub trait StepTexts {
    fn text(&self, step: usize) -> &[u8];
}

// The methods a shim calls, and `new`, `outcome` and `push`, are forced
// inline into their one caller (`push` into three): at opt-level 0 that
// saves some 35 instructions per `formatvell!` (callgrind, the expansion
// rows of bench/run.sh), where the forced inlining of `ffi`'s small helpers
// cost more than it saved and is not done.
impl Host {
    /// The host of an invocation of `count` trees at the top level, which
    /// `describe_all` describes next.
    // Made where it is returned: a host moved out of a local, or returned
    // in a tuple with its row, is a copy at opt-level 0.
    #[inline(always)]
    pub fn new(count: usize) -> Host {
        // Room for the call site, the trees, a new literal and a resolved
        // span.
        let call_site = Span::call_site();
        let mut entries = Vec::with_capacity(count + 3);
        entries.push(Entry {
            tree: None,
            span: call_site,
        });
        Host {
            call_site,
            entries,
            row: Vec::with_capacity(count),
            text: String::new(),
            texts: Vec::new(),
            output: None,
            fault: None,
        }
    }

    /// The expansion, once the core has returned, or the message of the
    /// first fault recorded.
    #[inline(always)]
    pub fn outcome(self) -> Result<TokenStream, String> {
        if let Some(message) = self.fault {
            return Err(message);
        }
        match self.output {
            Some(output) => Ok(output),
            None => Err("unvell: internal fault: the core gave no expansion".to_string()),
        }
    }

    /// Records an internal fault; the first one wins.
    pub fn fault(&mut self, message: String) {
        if self.fault.is_none() {
            self.fault = Some(message);
        }
    }

    fn bad(&mut self, what: &str, number: u32) {
        self.fault(format!(
            "unvell: internal fault: {} {} names nothing",
            what, number
        ));
    }

    /// Gives a new entry the next number, which it returns.
    #[inline(always)]
    fn push(&mut self, tree: Option<TokenTree>, span: Span) -> u32 {
        self.entries.push(Entry { tree, span });
        self.entries.len() as u32
    }

    /// The trees inside token `group`, described as new tokens.
    #[inline(always)]
    pub fn group_trees(&mut self, group: u32) -> Trees {
        let inner = match self.token(group) {
            Some(TokenTree::Group(group)) => group.stream(),
            Some(_) => {
                self.fault(format!(
                    "unvell: internal fault: token {} is no group",
                    group
                ));
                return Trees::EMPTY;
            }
            None => {
                self.bad("token", group);
                return Trees::EMPTY;
            }
        };
        self.describe_all(inner.into_iter())
    }

    /// The text of `token`, kept until `text_release` is given it.
    #[inline(always)]
    pub fn token_text(&mut self, token: u32) -> Bytes {
        let text = match self.token(token) {
            Some(tree) => text_of(tree),
            None => {
                self.bad("token", token);
                return Bytes::EMPTY;
            }
        };
        // A String's heap buffer does not move when it is moved, so the view
        // stays valid until the text is given back.
        let bytes = Bytes::of(&text);
        if self.text.is_empty() {
            self.text = text;
        } else {
            self.texts.push(text);
        }
        bytes
    }

    /// Frees a text `token_text` gave; only its pointer and length are
    /// compared, never read through.
    #[inline(always)]
    pub fn text_release(&mut self, text: Bytes) {
        if text.len == 0 {
            return;
        }
        // Usually the text is the one in the first slot.
        if self.text.as_ptr() == text.ptr && self.text.len() == text.len {
            self.text = String::new();
            return;
        }
        let is = |kept: &String| kept.as_ptr() == text.ptr && kept.len() == text.len;
        match self.texts.iter().rposition(is) {
            Some(index) => self.texts[index] = String::new(),
            None => self.fault("unvell: internal fault: a text given back twice".to_string()),
        }
    }

    /// `text` lexed as one literal at the call site, as a new token; 0
    /// when it is none.
    #[inline(always)]
    pub fn literal_from_str(&mut self, text: &[u8]) -> u32 {
        let literal = match std::str::from_utf8(text) {
            Ok(text) => match text.parse::<Literal>() {
                Ok(literal) => literal,
                Err(_) => return 0,
            },
            Err(_) => return 0,
        };
        self.push(Some(TokenTree::Literal(literal)), self.call_site)
    }

    #[inline(always)]
    pub fn span_resolved_at(&mut self, span: u32, other: u32) -> u32 {
        match (self.span(span), self.span(other)) {
            (Some(span), Some(other)) => self.push(None, span.resolved_at(other)),
            _ => 0,
        }
    }

    // `Span::start` is behind `unvell_span_position`, which build.rs sets
    // from `kFirstReleaseWithSpanPosition` (core/releases.hpp) on.
    #[allow(clippy::incompatible_msrv)]
    #[inline(always)]
    pub fn span_start(&mut self, span: u32) -> u32 {
        match self.span(span) {
            #[cfg(unvell_span_position)]
            Some(found) => self.push(None, found.start()),
            // Empty spans need `Span::start`: the span itself stands in.
            #[cfg(not(unvell_span_position))]
            Some(_) => span,
            None => 0,
        }
    }

    /// A span over bytes `start..end` of literal `token`'s text:
    /// `Literal::subspan`, a nightly API that build.rs looks for; 0 where
    /// the compiler has none or the bytes are not inside the text.
    #[cfg(unvell_literal_subspan)]
    #[inline(always)]
    pub fn literal_subspan(&mut self, token: u32, start: usize, end: usize) -> u32 {
        let span = match self.token(token) {
            Some(TokenTree::Literal(literal)) => literal.subspan(start..end),
            _ => None,
        };
        match span {
            Some(span) => self.push(None, span),
            None => 0,
        }
    }

    #[cfg(not(unvell_literal_subspan))]
    #[inline(always)]
    pub fn literal_subspan(&mut self, _token: u32, _start: usize, _end: usize) -> u32 {
        0
    }

    /// Where `token` starts, on the releases whose spans tell
    /// (`unvell_span_position`); only when the source text there is the
    /// token's, as it is not for a token a macro made. The file's name
    /// lives as the texts handed out do.
    #[cfg(unvell_span_position)]
    #[allow(clippy::incompatible_msrv)]
    #[inline(always)]
    pub fn token_position(&mut self, token: u32) -> Option<Position> {
        let (span, text) = match self.token(token) {
            Some(tree) => (tree.span(), text_of(tree)),
            None => {
                self.bad("token", token);
                return None;
            }
        };
        if span.source_text().as_deref() != Some(text.as_str()) {
            return None;
        }
        let file = span.file();
        let position = Position {
            line: span.line() as u32,
            column: span.column() as u32,
            file: Bytes::of(&file),
        };
        self.texts.push(file);
        Some(position)
    }

    #[cfg(not(unvell_span_position))]
    #[inline(always)]
    pub fn token_position(&mut self, _token: u32) -> Option<Position> {
        None
    }

    /// Takes the expansion: `steps`, whose texts `texts` reads, making
    /// `trees` trees at the top level.
    #[inline(always)]
    pub fn emit(&mut self, steps: &[Out], texts: &dyn StepTexts, trees: u32) {
        if self.output.is_some() {
            self.fault("unvell: internal fault: a second expansion".to_string());
            return;
        }
        self.output = build(self, steps, texts, trees);
    }

    /// Describes `trees`, the input's or a group's, in the row the core
    /// reads, and numbers them from the next free number on.
    // A counter, not a `zip` (CONTRIBUTING.md, "Cost at opt-level 0").
    #[allow(clippy::explicit_counter_loop)]
    pub fn describe_all(&mut self, trees: proc_macro::token_stream::IntoIter) -> Trees {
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
            let (kind, detail, spacing, span) = match &tree {
                TokenTree::Group(group) => (
                    abi::TREE_GROUP,
                    delimiter_code(group.delimiter()),
                    0,
                    group.span(),
                ),
                TokenTree::Ident(ident) => (abi::TREE_IDENT, 0, 0, ident.span()),
                TokenTree::Punct(punct) => (
                    abi::TREE_PUNCT,
                    punct.as_char() as u32,
                    spacing_code(punct.spacing()),
                    punct.span(),
                ),
                TokenTree::Literal(literal) => (abi::TREE_LITERAL, 0, 0, literal.span()),
            };
            self.entries.push(Entry {
                tree: Some(tree),
                span,
            });
            self.row.push(Tree {
                kind,
                detail,
                spacing,
                span: number,
            });
            number += 1;
        }
        Trees::of(&self.row, first)
    }

    /// Token `token`, while it is in the host; the caller records the
    /// fault when it is not, after this borrow ends: one lookup, where
    /// recording it here would need a second, on every token the core reads
    /// (CONTRIBUTING.md, "Cost at opt-level 0").
    fn token(&self, token: u32) -> Option<&TokenTree> {
        match self.entries.get((token as usize).wrapping_sub(1)) {
            Some(Entry {
                tree: Some(tree), ..
            }) => Some(tree),
            _ => None,
        }
    }

    fn take(&mut self, token: u32) -> Option<TokenTree> {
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

    fn span(&mut self, span: u32) -> Option<Span> {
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
    fn made_span(&mut self, span: u32) -> Result<Option<Span>, ()> {
        if span == 0 || span == abi::SPAN_CALL_SITE {
            return Ok(None);
        }
        self.span(span).map(Some).ok_or(())
    }

    fn ident(&mut self, name: &[u8], span: Span) -> Option<Ident> {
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

/// A token's text as rustc writes it. `format!` and not `to_string`: the
/// generic `to_string` is compiled into this crate, at opt-level 0 with
/// std's debug checks on in every user's build, while `format!` hands the
/// writing to std's own optimised copy (some 1,500 instructions less per
/// string literal).
fn text_of(tree: &TokenTree) -> String {
    format!("{}", tree)
}

/// Builds the expansion from the core's steps, `trees` trees at the top
/// level; `None` on a fault.
fn build(host: &mut Host, steps: &[Out], texts: &dyn StepTexts, trees: u32) -> Option<TokenStream> {
    if let [step] = steps {
        // One tree, no group: no level to read.
        if trees == 1 && step.op != abi::OUT_GROUP && step.op != abi::OUT_END {
            let mut reader = Reader {
                host,
                steps,
                texts,
                at: 1,
            };
            return reader.tree(step).map(TokenStream::from);
        }
    }
    let mut reader = Reader {
        host,
        steps,
        texts,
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

/// The core's steps and how far they are read.
struct Reader<'a> {
    host: &'a mut Host,
    steps: &'a [Out],
    texts: &'a dyn StepTexts,
    at: usize,
}

impl Reader<'_> {
    /// The tree of `step`, the one read last (at `at - 1`), when it is no
    /// group's start or end.
    // Matches, not `?` or `map` (CONTRIBUTING.md, "Cost at opt-level 0"):
    // this runs for every tree of every expansion.
    #[allow(clippy::question_mark, clippy::manual_map)]
    fn tree(&mut self, step: &Out) -> Option<TokenTree> {
        let host = &mut *self.host;
        match step.op {
            abi::OUT_TOKEN => {
                let mut tree = match host.take(step.subject) {
                    Some(tree) => tree,
                    None => return None,
                };
                if step.span != 0 {
                    match host.span(step.span) {
                        Some(span) => tree.set_span(span),
                        None => return None,
                    }
                }
                Some(tree)
            }
            abi::OUT_IDENT => {
                let span = match host.span(step.span) {
                    Some(span) => span,
                    None => return None,
                };
                let name = self.texts.text(self.at - 1);
                match host.ident(name, span) {
                    Some(ident) => Some(TokenTree::Ident(ident)),
                    None => None,
                }
            }
            abi::OUT_PUNCT => {
                let span = match host.made_span(step.span) {
                    Ok(span) => span,
                    Err(()) => return None,
                };
                let (character, spacing) = (step.subject, step.modifier);
                let mut punct = match (char::from_u32(character), spacing_of(spacing)) {
                    (Some(ch), Some(spacing)) if is_punct_char(ch) => Punct::new(ch, spacing),
                    _ => {
                        host.fault(format!(
                            "unvell: internal fault: bad punctuation {} {}",
                            character, spacing
                        ));
                        return None;
                    }
                };
                if let Some(span) = span {
                    punct.set_span(span);
                }
                Some(TokenTree::Punct(punct))
            }
            abi::OUT_STRING => {
                let span = match host.made_span(step.span) {
                    Ok(span) => span,
                    Err(()) => return None,
                };
                let text = self.texts.text(self.at - 1);
                let mut literal = match std::str::from_utf8(text) {
                    Ok(text) => Literal::string(text),
                    Err(_) => {
                        host.fault("unvell: internal fault: message is not UTF-8".to_string());
                        return None;
                    }
                };
                if let Some(span) = span {
                    literal.set_span(span);
                }
                Some(TokenTree::Literal(literal))
            }
            op => {
                host.fault(format!("unvell: internal fault: bad step {}", op));
                None
            }
        }
    }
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
        let delimiter = match delimiter_of(step.subject) {
            Some(delimiter) => delimiter,
            None => {
                self.reader.host.fault(format!(
                    "unvell: internal fault: bad delimiter {}",
                    step.subject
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
            left: step.modifier,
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
        if step.op == abi::OUT_END {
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
        if step.op == abi::OUT_GROUP {
            self.group(step)
        } else {
            self.reader.tree(step)
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        let left = self.left as usize;
        (left, Some(left))
    }
}

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => abi::DELIMITER_PARENTHESIS,
        Delimiter::Brace => abi::DELIMITER_BRACE,
        Delimiter::Bracket => abi::DELIMITER_BRACKET,
        Delimiter::None => abi::DELIMITER_NONE,
    }
}

fn delimiter_of(code: u32) -> Option<Delimiter> {
    match code {
        abi::DELIMITER_PARENTHESIS => Some(Delimiter::Parenthesis),
        abi::DELIMITER_BRACE => Some(Delimiter::Brace),
        abi::DELIMITER_BRACKET => Some(Delimiter::Bracket),
        abi::DELIMITER_NONE => Some(Delimiter::None),
        _ => None,
    }
}

fn spacing_code(spacing: Spacing) -> u32 {
    match spacing {
        Spacing::Joint => abi::SPACING_JOINT,
        Spacing::Alone => abi::SPACING_ALONE,
    }
}

fn spacing_of(code: u32) -> Option<Spacing> {
    match code {
        abi::SPACING_JOINT => Some(Spacing::Joint),
        abi::SPACING_ALONE => Some(Spacing::Alone),
        _ => None,
    }
}

/// Whether `name` is an identifier of ASCII letters, digits and `_` that
/// `Ident::new` accepts: not empty, no digit first, not `_` alone.
fn is_ascii_ident(name: &[u8]) -> bool {
    if let [] | [b'_'] | [b'0'..=b'9', ..] = name {
        return false;
    }
    // A plain loop and a pattern, no iterator adapter or `is_ascii_*`
    // (CONTRIBUTING.md, "Cost at opt-level 0").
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
/// A mask, not a search of a string (CONTRIBUTING.md, "Cost at
/// opt-level 0").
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
