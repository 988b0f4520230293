// The host of one invocation: the input's tokens by number, and the
// answers to what the core asks of them. Tokens the core passes through
// are the compiler's own objects, kept here until `expansion` moves them
// into the output, never re-created, so their spans, spacing and
// invisible groups stay as rustc made them. Nothing here decides anything
// and no message is written here but internal faults.
//
// This side runs at opt-level 0 (CONTRIBUTING.md, "Cost at opt-level 0"),
// so it does as little as it can: it describes the input's tokens in one
// row and answers the few questions the core asks (a group's contents, a
// token's text, a new literal, a span). Each method answers one call of
// abi.h, named after it, with safe values: the shims in `ffi` turn the raw
// ones into these. Every callback gets the invocation's `Host`: no
// thread-local, no `RefCell`.
#![forbid(unsafe_code)]

use crate::abi::{self, Bytes, Position, Tree, Trees};
use proc_macro::{Delimiter, Literal, Spacing, Span, TokenStream, TokenTree};

/// The `proc_macro` calls that only some compilers have, and the release
/// of the one that loads the macros, as the `unvell` crate's build script
/// found them. That crate fills the table, since only it is compiled after
/// its build script has run; a call the compiler lacks is `None`.
pub struct Compiler {
    /// The release of rustc (1.x), 0 when the build script could not tell.
    pub rustc_minor: u32,
    /// `Span::start`.
    pub span_start: Option<fn(Span) -> Span>,
    /// Where a span starts in its file, and the source text it covers.
    pub place: Option<fn(Span) -> Place>,
    /// `Literal::subspan` over bytes `start..end` of the literal's text.
    pub literal_subspan: Option<Subspan>,
}

/// `Literal::subspan` over bytes `start..end` of the literal's text.
pub type Subspan = fn(&Literal, usize, usize) -> Option<Span>;

/// What `Compiler::place` tells of a span.
pub struct Place {
    /// The source text under the span, when there is one.
    pub source: Option<String>,
    pub line: usize,
    pub column: usize,
    pub file: String,
}

/// A token or a span of the invocation, by number: token n and span n
/// are both `entries[n - 1]`. Entry 1 is the call site, never a token; a
/// span made by `span_resolved_at` or `span_start` has an entry of its
/// own, without a token.
struct Entry {
    /// Taken out when the token goes into the expansion.
    tree: Option<TokenTree>,
    span: Span,
}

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
    compiler: &'static Compiler,
    /// Entry 1's span, where new literals are made, kept apart so that
    /// making one needs no lookup; `None` until `set_call_site`.
    call_site: Option<Span>,
}

// The methods a shim calls, and `new`, `outcome` and `push`, are forced
// inline into their one caller (`push` into three): a call less on every
// callback at opt-level 0 (CONTRIBUTING.md, "Cost at opt-level 0").
impl Host {
    /// The host of an invocation of `count` trees at the top level, on
    /// `compiler`. `set_call_site` gives it entry 1 next, before
    /// `describe_all` describes the trees: making a host asks nothing of
    /// the compiler.
    // Made where it is returned: a host moved out of a local, or returned
    // in a tuple with its row, is a copy at opt-level 0.
    #[inline(always)]
    pub fn new(count: usize, compiler: &'static Compiler) -> Host {
        Host {
            // Room for the call site, the trees, a new literal and a
            // resolved span.
            entries: Vec::with_capacity(count + 3),
            row: Vec::with_capacity(count),
            text: String::new(),
            texts: Vec::new(),
            output: None,
            fault: None,
            compiler,
            call_site: None,
        }
    }

    /// Gives the call site entry 1, where new literals are made.
    #[inline(always)]
    pub fn set_call_site(&mut self, call_site: Span) {
        self.call_site = Some(call_site);
        self.push(None, call_site);
    }

    #[inline(always)]
    pub fn rustc_minor(&self) -> u32 {
        self.compiler.rustc_minor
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
            None => Err(fault_text!("the core gave no expansion").to_string()),
        }
    }

    /// Records an internal fault; the first one wins.
    pub fn fault(&mut self, message: String) {
        if self.fault.is_none() {
            self.fault = Some(message);
        }
    }

    /// Records the fault of a number the core passed, of `what` (a token
    /// or a span), that names no entry.
    pub fn bad(&mut self, what: &str, number: u32) {
        self.fault(format!(fault_text!("{} {} names nothing"), what, number));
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
                self.fault(format!(fault_text!("token {} is no group"), group));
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
            None => self.fault(fault_text!("a text given back twice").to_string()),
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
        match self.call_site {
            Some(call_site) => self.push(Some(TokenTree::Literal(literal)), call_site),
            None => {
                self.fault(fault_text!("a host without a call site").to_string());
                0
            }
        }
    }

    #[inline(always)]
    pub fn span_resolved_at(&mut self, span: u32, other: u32) -> u32 {
        match (self.span(span), self.span(other)) {
            (Some(span), Some(other)) => self.push(None, span.resolved_at(other)),
            _ => 0,
        }
    }

    #[inline(always)]
    pub fn span_start(&mut self, span: u32) -> u32 {
        match (self.span(span), self.compiler.span_start) {
            (Some(found), Some(start)) => self.push(None, start(found)),
            // Empty spans need `Span::start`: the span itself stands in.
            (Some(_), None) => span,
            (None, _) => 0,
        }
    }

    /// A span over bytes `start..end` of literal `token`'s text; 0 where
    /// the compiler has no `Literal::subspan` or the bytes are not inside
    /// the text.
    #[inline(always)]
    pub fn literal_subspan(&mut self, token: u32, start: usize, end: usize) -> u32 {
        let subspan = match self.compiler.literal_subspan {
            Some(subspan) => subspan,
            None => return 0,
        };
        let span = match self.token(token) {
            Some(TokenTree::Literal(literal)) => subspan(literal, start, end),
            _ => None,
        };
        match span {
            Some(span) => self.push(None, span),
            None => 0,
        }
    }

    /// Where `token` starts, on the compilers whose spans tell; only when
    /// the source text there is the token's, as it is not for a token a
    /// macro made. The file's name lives as the texts handed out do.
    // A match, not `?` (CONTRIBUTING.md, "Cost at opt-level 0").
    #[allow(clippy::question_mark)]
    #[inline(always)]
    pub fn token_position(&mut self, token: u32) -> Option<Position> {
        let place = match self.compiler.place {
            Some(place) => place,
            None => return None,
        };
        let (span, text) = match self.token(token) {
            Some(tree) => (tree.span(), text_of(tree)),
            None => {
                self.bad("token", token);
                return None;
            }
        };
        let found = place(span);
        if found.source.as_deref() != Some(text.as_str()) {
            return None;
        }
        let position = Position {
            line: found.line as u32,
            column: found.column as u32,
            file: Bytes::of(&found.file),
        };
        self.texts.push(found.file);
        Some(position)
    }

    /// Whether the expansion was taken already.
    #[inline(always)]
    pub fn expanded(&self) -> bool {
        self.output.is_some()
    }

    /// Takes the expansion, or `None` after a fault.
    #[inline(always)]
    pub fn set_output(&mut self, output: Option<TokenStream>) {
        self.output = output;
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
        if span == 0 || span == abi::SPAN_CALL_SITE {
            return Ok(None);
        }
        self.span(span).map(Some).ok_or(())
    }
}

/// A token's text as rustc writes it. `format!` and not `to_string`: the
/// generic `to_string` is compiled into this crate, at opt-level 0 with
/// std's debug checks on in every user's build, while `format!` hands the
/// writing to std's own optimised copy.
fn text_of(tree: &TokenTree) -> String {
    format!("{}", tree)
}

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => abi::DELIMITER_PARENTHESIS,
        Delimiter::Brace => abi::DELIMITER_BRACE,
        Delimiter::Bracket => abi::DELIMITER_BRACKET,
        Delimiter::None => abi::DELIMITER_NONE,
    }
}

fn spacing_code(spacing: Spacing) -> u32 {
    match spacing {
        Spacing::Joint => abi::SPACING_JOINT,
        Spacing::Alone => abi::SPACING_ALONE,
    }
}
