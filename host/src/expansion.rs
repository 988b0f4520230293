// The expansion, built from the one list of steps the core hands back:
// each passed-through token is moved out of the host as rustc made it,
// each made token is made here, and a step that breaks the ABI's rules is
// a fault recorded in the host, never a panic in the compiler's bridge.
#![forbid(unsafe_code)]

use crate::abi::{self, Out};
use crate::host::Host;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Groups open at once while building, beyond which the steps are a
/// fault: each level is a frame of the call stack, and the core nests its
/// groups a couple deep.
const MAX_DEPTH: u32 = 32;

/// The texts of the steps `emit` is given, by the step's place in them;
/// `None` when the core's view is of no memory. Reading one goes through
/// the pointer the core wrote, which only the shims may do.
pub trait StepTexts {
    fn text(&self, step: usize) -> Option<&[u8]>;
}

/// Takes the expansion into `host`: `steps`, whose texts `texts` reads,
/// making `trees` trees at the top level.
#[inline(always)]
pub fn emit(host: &mut Host, steps: &[Out], texts: &dyn StepTexts, trees: u32) {
    if host.expanded() {
        host.fault(fault_text!("a second expansion").to_string());
        return;
    }
    let output = build(host, steps, texts, trees);
    host.set_output(output);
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
                let name = match self.texts.text(self.at - 1) {
                    Some(name) => name,
                    None => return no_view(host),
                };
                match ident(host, name, span) {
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
                            fault_text!("bad punctuation {} {}"),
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
                let text = match self.texts.text(self.at - 1) {
                    Some(text) => text,
                    None => return no_view(host),
                };
                let mut literal = match std::str::from_utf8(text) {
                    Ok(text) => Literal::string(text),
                    Err(_) => {
                        host.fault(fault_text!("message is not UTF-8").to_string());
                        return None;
                    }
                };
                if let Some(span) = span {
                    literal.set_span(span);
                }
                Some(TokenTree::Literal(literal))
            }
            op => {
                host.fault(format!(fault_text!("bad step {}"), op));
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
            .fault(fault_text!("a count of trees is wrong").to_string());
        None
    }

    /// The group a GROUP step opens, up to its END.
    fn group(&mut self, step: &Out) -> Option<TokenTree> {
        let delimiter = match delimiter_of(step.subject) {
            Some(delimiter) => delimiter,
            None => {
                self.reader
                    .host
                    .fault(format!(fault_text!("bad delimiter {}"), step.subject));
                return None;
            }
        };
        if self.depth == MAX_DEPTH {
            self.reader
                .host
                .fault(fault_text!("groups nested too deep").to_string());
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
                        .fault(fault_text!("a group is never ended").to_string());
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
                    .fault(fault_text!("a group ends twice").to_string());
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

fn no_view(host: &mut Host) -> Option<TokenTree> {
    host.fault(fault_text!("a step's text is no view of memory").to_string());
    None
}

/// `name` as an identifier at `span`, or `None` with a fault recorded.
fn ident(host: &mut Host, name: &[u8], span: Span) -> Option<Ident> {
    // `Ident::new` panics on a name that is no identifier. The core
    // makes fixed ASCII names, checked here without the cost of
    // catching an unwind, and names a format string captures, which
    // may hold any letter: only those pay for the catch.
    // A keyword the core captures comes as `r#name`, the raw form
    // `Ident::new` refuses; the path keywords have none.
    let made = match std::str::from_utf8(name) {
        Ok(text) if is_ascii_ident(name) => Some(Ident::new(text, span)),
        Ok(text) if is_raw_ident(name) => Some(Ident::new_raw(&text[2..], span)),
        Ok(text) if !text.is_ascii() => std::panic::catch_unwind(|| Ident::new(text, span)).ok(),
        _ => None,
    };
    if made.is_none() {
        host.fault(format!(
            fault_text!("`{}` is no identifier"),
            String::from_utf8_lossy(name)
        ));
    }
    made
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
