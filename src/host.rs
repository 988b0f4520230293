// The C ABI of core/host.h over real `proc_macro` objects: one arena of
// host objects per invocation, addressed by handle. Tokens the core passes
// through are the compiler's own objects, moved, never re-created, so their
// spans, spacing and invisible groups stay as rustc made them. Nothing here
// decides anything and no message is written here but internal faults.
//
// Proc macros run unoptimised in users' dev builds, so every callback is
// kept to a pointer read and a match: the arena is reached through one
// thread-local pointer set for the invocation, no callback can unwind (the
// one compiler call that can panic is caught), and a bad handle records a
// fault instead.

use crate::codes;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::cell::Cell;
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::ptr;

type Handle = u32;

#[repr(C)]
#[derive(Clone, Copy)]
pub struct Bytes {
    ptr: *const u8,
    len: usize,
}

impl Bytes {
    const EMPTY: Bytes = Bytes {
        ptr: ptr::NonNull::<u8>::dangling().as_ptr(),
        len: 0,
    };

    fn of(text: &str) -> Bytes {
        Bytes {
            ptr: text.as_ptr(),
            len: text.len(),
        }
    }

    /// # Safety
    /// `ptr` and `len` describe memory that is readable while the borrow
    /// lives, as the core promises for every `unvell_bytes` it passes.
    unsafe fn as_slice<'a>(self) -> &'a [u8] {
        if self.len == 0 {
            return &[];
        }
        // SAFETY: the caller's promise above.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }
}

extern "C" {
    fn unvell_expand(kind: u32, input: Handle) -> Handle;
}

enum Slot {
    /// Released or consumed: the handle names nothing from then on.
    Dead,
    Stream(Vec<TokenTree>),
    Tree(TokenTree),
    Iter(std::vec::IntoIter<TokenTree>),
    Span(Span),
}

/// Every host object of one invocation; handle n is slot n - 1. Handles
/// are never reused, so a stale one is always caught. Streams the core
/// builds are vectors of trees and become a `TokenStream` only when rustc
/// needs one, so building costs no compiler calls.
struct Arena {
    slots: Vec<Slot>,
    /// Texts handed to the core; they live until the invocation ends.
    texts: Vec<String>,
    fault: Option<String>,
}

impl Arena {
    fn insert(&mut self, slot: Slot) -> Handle {
        self.slots.push(slot);
        self.slots.len() as Handle
    }

    fn fault(&mut self, message: String) {
        if self.fault.is_none() {
            self.fault = Some(message);
        }
    }

    fn bad<T>(&mut self, handle: Handle, expected: &str) -> Option<T> {
        bad(&mut self.fault, handle, expected)
    }

    fn slot(&mut self, handle: Handle) -> Option<&mut Slot> {
        slot(&mut self.slots, handle)
    }

    fn stream(&mut self, handle: Handle) -> Option<&mut Vec<TokenTree>> {
        match slot(&mut self.slots, handle) {
            Some(Slot::Stream(trees)) => Some(trees),
            _ => bad(&mut self.fault, handle, "stream"),
        }
    }

    fn tree(&mut self, handle: Handle) -> Option<&mut TokenTree> {
        match slot(&mut self.slots, handle) {
            Some(Slot::Tree(tree)) => Some(tree),
            _ => bad(&mut self.fault, handle, "tree"),
        }
    }

    fn iter(&mut self, handle: Handle) -> Option<&mut std::vec::IntoIter<TokenTree>> {
        match slot(&mut self.slots, handle) {
            Some(Slot::Iter(iter)) => Some(iter),
            _ => bad(&mut self.fault, handle, "iterator"),
        }
    }

    fn span(&mut self, handle: Handle) -> Option<Span> {
        match self.slot(handle) {
            Some(Slot::Span(span)) => Some(*span),
            _ => self.bad(handle, "span"),
        }
    }

    /// Takes the object out of its slot, which dies; `None` (and a fault)
    /// when the handle names nothing live or a span, which is a value.
    fn take(&mut self, handle: Handle, expected: &str) -> Option<Slot> {
        match self.slot(handle) {
            Some(slot) if !matches!(slot, Slot::Dead | Slot::Span(_)) => {
                Some(std::mem::replace(slot, Slot::Dead))
            }
            _ => self.bad(handle, expected),
        }
    }

    fn take_stream(&mut self, handle: Handle) -> Option<Vec<TokenTree>> {
        match self.take(handle, "stream")? {
            Slot::Stream(trees) => Some(trees),
            other => self.wrong_kind(handle, other, "stream"),
        }
    }

    fn take_tree(&mut self, handle: Handle) -> Option<TokenTree> {
        match self.take(handle, "tree")? {
            Slot::Tree(tree) => Some(tree),
            other => self.wrong_kind(handle, other, "tree"),
        }
    }

    /// Puts back an object taken for the wrong kind: a call that faults
    /// consumes nothing.
    fn wrong_kind<T>(&mut self, handle: Handle, slot: Slot, expected: &str) -> Option<T> {
        if let Some(place) = self.slot(handle) {
            *place = slot;
        }
        self.bad(handle, expected)
    }

    fn text(&mut self, text: String) -> Bytes {
        self.texts.push(text);
        // A String's heap buffer does not move when `texts` grows, so the
        // view stays valid until the invocation ends.
        self.texts
            .last()
            .map_or(Bytes::EMPTY, |text| Bytes::of(text))
    }
}

fn slot(slots: &mut [Slot], handle: Handle) -> Option<&mut Slot> {
    let index = (handle as usize).checked_sub(1)?;
    slots.get_mut(index)
}

/// Records that the core passed a handle naming no live object of the kind
/// it needed; the first fault wins.
fn bad<T>(fault: &mut Option<String>, handle: Handle, expected: &str) -> Option<T> {
    if fault.is_none() {
        *fault = Some(format!(
            "unvell: internal fault: handle {} is no live {}",
            handle, expected
        ));
    }
    None
}

thread_local! {
    /// The arena of the invocation running on this thread; null between
    /// invocations. Each invocation runs start to end on one thread.
    static CURRENT: Cell<*mut Arena> = const { Cell::new(ptr::null_mut()) };
}

/// The running invocation's arena, or `None` when a callback comes outside
/// one (then the call does nothing and there is no one to tell).
fn arena<'a>() -> Option<&'a mut Arena> {
    let current = CURRENT.with(Cell::get);
    // SAFETY: `expand` sets the pointer to an arena it owns for exactly
    // the duration of `unvell_expand`, and the core calls back one call at
    // a time, so no two of these borrows are ever alive together.
    unsafe { current.as_mut() }
}

/// Runs the core on one invocation. A recorded internal fault becomes a
/// panic here, after the core has returned, so rustc reports a bug in the
/// macro rather than the user's code.
pub fn expand(kind: u32, input: TokenStream) -> TokenStream {
    let mut arena = Arena {
        slots: Vec::new(),
        texts: Vec::new(),
        fault: None,
    };
    let input = arena.insert(Slot::Stream(input.into_iter().collect()));

    /// Clears the arena pointer on every path, a panic included.
    struct Current;
    impl Drop for Current {
        fn drop(&mut self) {
            CURRENT.with(|current| current.set(ptr::null_mut()));
        }
    }
    let previous = CURRENT.with(|current| current.replace(&mut arena));
    if !previous.is_null() {
        panic!("unvell: internal fault: an invocation began inside another");
    }
    let current = Current;
    // SAFETY: `unvell_expand` is the core's entry; it is built without
    // exceptions, returns normally, and calls back only into the functions
    // below, none of which unwinds.
    let output = unsafe { unvell_expand(kind, input) };
    drop(current);

    if let Some(message) = arena.fault.take() {
        panic!("{}", message);
    }
    match arena.take(output, "stream") {
        Some(Slot::Stream(trees)) => trees.into_iter().collect(),
        _ => panic!("unvell: internal fault: the expansion is not a token stream"),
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

/// The characters `Punct::new` accepts; anything else would panic in it.
fn is_punct_char(ch: char) -> bool {
    "=<>!~+-*/%^&|@.,;:#$?'".contains(ch)
}

#[no_mangle]
extern "C" fn unvell_fault(message: Bytes) {
    // SAFETY: the core passes a view of its own message, live for the call.
    let text = String::from_utf8_lossy(unsafe { message.as_slice() }).into_owned();
    if let Some(arena) = arena() {
        arena.fault(text);
    }
}

#[no_mangle]
extern "C" fn unvell_release(handle: Handle) {
    if let (Some(arena), true) = (arena(), handle != 0) {
        arena.take(handle, "stream, tree or iterator");
    }
}

#[no_mangle]
extern "C" fn unvell_stream_new() -> Handle {
    arena().map_or(0, |arena| arena.insert(Slot::Stream(Vec::new())))
}

#[no_mangle]
extern "C" fn unvell_stream_clone(stream: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.stream(stream).map(|trees| trees.clone()) {
        Some(copy) => arena.insert(Slot::Stream(copy)),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_stream_push(stream: Handle, tree: Handle) {
    if let Some(arena) = arena() {
        if arena.stream(stream).is_some() {
            if let Some(tree) = arena.take_tree(tree) {
                if let Some(trees) = arena.stream(stream) {
                    trees.push(tree);
                }
            }
        }
    }
}

#[no_mangle]
extern "C" fn unvell_stream_extend(stream: Handle, other: Handle) {
    if let Some(arena) = arena() {
        if arena.stream(stream).is_some() {
            if let Some(other) = arena.take_stream(other) {
                if let Some(trees) = arena.stream(stream) {
                    trees.extend(other);
                }
            }
        }
    }
}

#[no_mangle]
extern "C" fn unvell_stream_extend_iter(stream: Handle, iter: Handle) {
    if let Some(arena) = arena() {
        if arena.stream(stream).is_some() {
            if let Some(rest) = arena.iter(iter).map(|iter| iter.collect::<Vec<_>>()) {
                if let Some(trees) = arena.stream(stream) {
                    trees.extend(rest);
                }
            }
        }
    }
}

#[no_mangle]
extern "C" fn unvell_stream_into_iter(stream: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.take_stream(stream) {
        Some(trees) => arena.insert(Slot::Iter(trees.into_iter())),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_iter_next(iter: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.iter(iter).and_then(Iterator::next) {
        Some(tree) => arena.insert(Slot::Tree(tree)),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_tree_kind(tree: Handle) -> u32 {
    match arena().and_then(|arena| arena.tree(tree)) {
        Some(TokenTree::Group(_)) => codes::TREE_GROUP,
        Some(TokenTree::Ident(_)) => codes::TREE_IDENT,
        Some(TokenTree::Punct(_)) => codes::TREE_PUNCT,
        Some(TokenTree::Literal(_)) => codes::TREE_LITERAL,
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_tree_span(tree: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.tree(tree).map(|tree| tree.span()) {
        Some(span) => arena.insert(Slot::Span(span)),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_tree_set_span(tree: Handle, span: Handle) {
    if let Some(arena) = arena() {
        if let Some(span) = arena.span(span) {
            if let Some(tree) = arena.tree(tree) {
                tree.set_span(span);
            }
        }
    }
}

#[no_mangle]
extern "C" fn unvell_tree_to_string(tree: Handle) -> Bytes {
    let arena = match arena() {
        Some(arena) => arena,
        None => return Bytes::EMPTY,
    };
    match arena.tree(tree).map(|tree| tree.to_string()) {
        Some(text) => arena.text(text),
        None => Bytes::EMPTY,
    }
}

#[no_mangle]
extern "C" fn unvell_span_call_site() -> Handle {
    arena().map_or(0, |arena| arena.insert(Slot::Span(Span::call_site())))
}

#[no_mangle]
extern "C" fn unvell_span_resolved_at(span: Handle, other: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match (arena.span(span), arena.span(other)) {
        (Some(span), Some(other)) => arena.insert(Slot::Span(span.resolved_at(other))),
        _ => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_ident_new(name: Bytes, span: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    // SAFETY: the core passes a view of its own text, live for the call.
    let name = unsafe { name.as_slice() };
    let span = match arena.span(span) {
        Some(span) => span,
        None => return 0,
    };
    let name = match std::str::from_utf8(name) {
        Ok(name) => name,
        Err(_) => {
            arena.fault("unvell: internal fault: identifier is not UTF-8".to_string());
            return 0;
        }
    };
    // `Ident::new` panics on a name that is no identifier; the core only
    // makes fixed names, so a panic here is a fault, never an unwind.
    match catch_unwind(AssertUnwindSafe(|| Ident::new(name, span))) {
        Ok(ident) => arena.insert(Slot::Tree(TokenTree::Ident(ident))),
        Err(_) => {
            arena.fault(format!(
                "unvell: internal fault: `{}` is no identifier",
                name
            ));
            0
        }
    }
}

#[no_mangle]
extern "C" fn unvell_punct_new(ch: u32, spacing: u32) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match (
        char::from_u32(ch).filter(|&ch| is_punct_char(ch)),
        spacing_of(spacing),
    ) {
        (Some(ch), Some(spacing)) => {
            arena.insert(Slot::Tree(TokenTree::Punct(Punct::new(ch, spacing))))
        }
        _ => {
            arena.fault(format!(
                "unvell: internal fault: bad punctuation {} {}",
                ch, spacing
            ));
            0
        }
    }
}

#[no_mangle]
extern "C" fn unvell_punct_char(tree: Handle) -> u32 {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.tree(tree) {
        Some(TokenTree::Punct(punct)) => punct.as_char() as u32,
        Some(_) => arena.bad(tree, "punctuation").unwrap_or(0),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_punct_spacing(tree: Handle) -> u32 {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.tree(tree) {
        Some(TokenTree::Punct(punct)) => spacing_code(punct.spacing()),
        Some(_) => arena.bad(tree, "punctuation").unwrap_or(0),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_group_new(delimiter: u32, stream: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    let delimiter = match delimiter_of(delimiter) {
        Some(delimiter) => delimiter,
        None => {
            arena.fault(format!(
                "unvell: internal fault: bad delimiter {}",
                delimiter
            ));
            return 0;
        }
    };
    match arena.take_stream(stream) {
        Some(trees) => {
            let group = Group::new(delimiter, trees.into_iter().collect());
            arena.insert(Slot::Tree(TokenTree::Group(group)))
        }
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_group_delimiter(tree: Handle) -> u32 {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    match arena.tree(tree) {
        Some(TokenTree::Group(group)) => delimiter_code(group.delimiter()),
        Some(_) => arena.bad(tree, "group").unwrap_or(0),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_group_stream(tree: Handle) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    let inner = match arena.tree(tree) {
        Some(TokenTree::Group(group)) => group.stream(),
        Some(_) => return arena.bad(tree, "group").unwrap_or(0),
        None => return 0,
    };
    arena.insert(Slot::Stream(inner.into_iter().collect()))
}

#[no_mangle]
extern "C" fn unvell_literal_from_str(text: Bytes) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    // SAFETY: the core passes a view of its own text, live for the call.
    let text = unsafe { text.as_slice() };
    match std::str::from_utf8(text)
        .ok()
        .and_then(|text| text.parse::<Literal>().ok())
    {
        Some(literal) => arena.insert(Slot::Tree(TokenTree::Literal(literal))),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_literal_string(text: Bytes) -> Handle {
    let arena = match arena() {
        Some(arena) => arena,
        None => return 0,
    };
    // SAFETY: the core passes a view of its own text, live for the call.
    let text = unsafe { text.as_slice() };
    match std::str::from_utf8(text) {
        Ok(text) => arena.insert(Slot::Tree(TokenTree::Literal(Literal::string(text)))),
        Err(_) => {
            arena.fault("unvell: internal fault: message is not UTF-8".to_string());
            0
        }
    }
}
