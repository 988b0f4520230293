#![doc = include_str!("../../README.md")]
#![forbid(unsafe_op_in_unsafe_fn)]

// The crate root is the rustc host: the six macros, and the C ABI of
// `src/host/host.h` implemented over real `proc_macro` objects. Every rule
// of the system lives in the C++ core; this file only hands tokens back and
// forth. Tokens the core passes through are the compiler's own objects,
// moved, never re-created, so their spans, spacing and invisible groups
// stay as rustc made them.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::cell::RefCell;
use std::panic::{catch_unwind, AssertUnwindSafe};

/// Unindents a string or byte string literal, plain or raw.
///
/// ```
/// let text = unvell::unvell!("
///     first
///       second
///     ");
/// assert_eq!(text, "first\n  second\n");
/// ```
#[proc_macro]
pub fn unvell(input: TokenStream) -> TokenStream {
    expand(MacroKind::Plain, input)
}

/// `format!` with an unindented format string; arguments, implicit
/// captures included, work as in `format!`.
///
/// ```
/// let name = "world";
/// let text = unvell::formatvell!("
///     hello {name}
///       and {}
///     ", 42);
/// assert_eq!(text, "hello world\n  and 42\n");
/// ```
#[proc_macro]
pub fn formatvell(input: TokenStream) -> TokenStream {
    expand(MacroKind::Format, input)
}

/// `print!` with an unindented format string.
///
/// ```
/// unvell::printvell!("
///     printed to {}
///     ", "standard output");
/// ```
#[proc_macro]
pub fn printvell(input: TokenStream) -> TokenStream {
    expand(MacroKind::Print, input)
}

/// `eprint!` with an unindented format string.
///
/// ```
/// unvell::eprintvell!("
///     printed to {}
///     ", "standard error");
/// ```
#[proc_macro]
pub fn eprintvell(input: TokenStream) -> TokenStream {
    expand(MacroKind::Eprint, input)
}

/// `write!` with an unindented format string: destination, comma, format
/// string, arguments.
///
/// ```
/// use std::fmt::Write;
/// let mut out = String::new();
/// unvell::writevell!(out, "
///     a = {}
///       b
///     ", 1).unwrap();
/// assert_eq!(out, "a = 1\n  b\n");
/// ```
#[proc_macro]
pub fn writevell(input: TokenStream) -> TokenStream {
    expand(MacroKind::Write, input)
}

/// `concat!` in which every argument that is a single string literal is
/// unindented on its own; every other argument is passed on as written.
///
/// ```
/// const TEXT: &str = unvell::concatvell!("
///     first
///     ", 2, "
///     third
///     ");
/// assert_eq!(TEXT, "first\n2\nthird\n");
/// ```
#[proc_macro]
pub fn concatvell(input: TokenStream) -> TokenStream {
    expand(MacroKind::Concat, input)
}

/// Which macro is expanded; the numbers are the core's.
#[derive(Clone, Copy)]
#[repr(u32)]
enum MacroKind {
    Plain = 0,
    Format = 1,
    Print = 2,
    Eprint = 3,
    Write = 4,
    Concat = 5,
}

type Handle = u32;

#[repr(C)]
#[derive(Clone, Copy)]
struct Bytes {
    ptr: *const u8,
    len: usize,
}

impl Bytes {
    const EMPTY: Bytes = Bytes { ptr: std::ptr::NonNull::<u8>::dangling().as_ptr(), len: 0 };

    fn of(text: &str) -> Bytes {
        Bytes { ptr: text.as_ptr(), len: text.len() }
    }

    /// # Safety
    /// `ptr` and `len` describe readable memory for the duration of the
    /// borrow, as the core promises for every `unvell_bytes` it passes.
    unsafe fn as_slice<'a>(self) -> &'a [u8] {
        if self.len == 0 {
            return &[];
        }
        // SAFETY: the core passes views of its own live buffers.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }
}

extern "C" {
    fn unvell_expand(kind: u32, input: Handle) -> Handle;
}

// ---- the invocation's arena ---------------------------------------------

enum Slot {
    Free,
    Stream(Vec<TokenTree>),
    Tree(TokenTree),
    Iter(std::vec::IntoIter<TokenTree>),
    Span(Span),
}

/// Every host object of one invocation, by handle (index + 1). Streams the
/// core builds are kept as vectors of trees and become a `TokenStream` only
/// when rustc needs one, so building costs no compiler calls.
#[derive(Default)]
struct Arena {
    slots: Vec<Slot>,
    free: Vec<usize>,
    /// Texts handed to the core; they live until the invocation ends.
    texts: Vec<String>,
    fault: Option<String>,
}

impl Arena {
    fn clear(&mut self) {
        self.slots.clear();
        self.free.clear();
        self.texts.clear();
        self.fault = None;
    }

    fn fault(&mut self, message: String) {
        if self.fault.is_none() {
            self.fault = Some(message);
        }
    }

    fn insert(&mut self, slot: Slot) -> Handle {
        let index = match self.free.pop() {
            Some(index) => {
                self.slots[index] = slot;
                index
            }
            None => {
                self.slots.push(slot);
                self.slots.len() - 1
            }
        };
        (index + 1) as Handle
    }

    fn slot(&mut self, handle: Handle) -> Option<&mut Slot> {
        live_slot(&mut self.slots, handle)
    }

    fn take(&mut self, handle: Handle) -> Option<Slot> {
        let slot = std::mem::replace(self.slot(handle)?, Slot::Free);
        self.free.push(handle as usize - 1);
        Some(slot)
    }

    fn bad(&mut self, what: &str, handle: Handle) {
        record_bad::<()>(&mut self.fault, what, handle);
    }

    fn stream(&mut self, handle: Handle, what: &str) -> Option<&mut Vec<TokenTree>> {
        match live_slot(&mut self.slots, handle) {
            Some(Slot::Stream(trees)) => Some(trees),
            _ => record_bad(&mut self.fault, what, handle),
        }
    }

    fn take_stream(&mut self, handle: Handle, what: &str) -> Option<Vec<TokenTree>> {
        if matches!(self.slot(handle), Some(Slot::Stream(_))) {
            if let Some(Slot::Stream(trees)) = self.take(handle) {
                return Some(trees);
            }
        }
        self.bad(what, handle);
        None
    }

    fn tree(&mut self, handle: Handle, what: &str) -> Option<&mut TokenTree> {
        match live_slot(&mut self.slots, handle) {
            Some(Slot::Tree(tree)) => Some(tree),
            _ => record_bad(&mut self.fault, what, handle),
        }
    }

    fn take_tree(&mut self, handle: Handle, what: &str) -> Option<TokenTree> {
        if matches!(self.slot(handle), Some(Slot::Tree(_))) {
            if let Some(Slot::Tree(tree)) = self.take(handle) {
                return Some(tree);
            }
        }
        self.bad(what, handle);
        None
    }

    fn iter(&mut self, handle: Handle, what: &str) -> Option<&mut std::vec::IntoIter<TokenTree>> {
        match live_slot(&mut self.slots, handle) {
            Some(Slot::Iter(iter)) => Some(iter),
            _ => record_bad(&mut self.fault, what, handle),
        }
    }

    fn span(&mut self, handle: Handle, what: &str) -> Option<Span> {
        match live_slot(&mut self.slots, handle) {
            Some(Slot::Span(span)) => Some(*span),
            _ => record_bad(&mut self.fault, what, handle),
        }
    }

    fn text(&mut self, text: String) -> Bytes {
        self.texts.push(text);
        let text = self.texts.last().map(String::as_str).unwrap_or("");
        // The String's heap buffer does not move when `texts` grows, so the
        // view stays valid until `clear`.
        Bytes::of(text)
    }
}

fn live_slot(slots: &mut [Slot], handle: Handle) -> Option<&mut Slot> {
    let index = (handle as usize).checked_sub(1)?;
    match slots.get_mut(index) {
        Some(Slot::Free) | None => None,
        Some(slot) => Some(slot),
    }
}

/// Records that the core passed a handle that names no live object of the
/// kind `what` needs; the first fault wins.
fn record_bad<T>(fault: &mut Option<String>, what: &str, handle: Handle) -> Option<T> {
    if fault.is_none() {
        *fault = Some(format!("unvell: internal fault: {} given bad handle {}", what, handle));
    }
    None
}

thread_local! {
    static ARENA: RefCell<Arena> = RefCell::new(Arena::default());
}

/// Runs `f` on this thread's arena. Never unwinds: a panic inside `f` (a
/// compiler call refusing its arguments) or a reentrant call is recorded
/// as a fault, and `fallback` is returned.
fn with_arena<R>(what: &str, fallback: R, f: impl FnOnce(&mut Arena) -> R) -> R {
    let outcome = catch_unwind(AssertUnwindSafe(|| {
        ARENA.with(|arena| match arena.try_borrow_mut() {
            Ok(mut arena) => Ok(f(&mut arena)),
            Err(_) => Err(()),
        })
    }));
    match outcome {
        Ok(Ok(value)) => value,
        Ok(Err(())) => fallback,
        Err(_) => {
            let message = format!("unvell: internal fault: the compiler refused {}", what);
            let _ = catch_unwind(AssertUnwindSafe(|| {
                ARENA.with(|arena| {
                    if let Ok(mut arena) = arena.try_borrow_mut() {
                        arena.fault(message);
                    }
                })
            }));
            fallback
        }
    }
}

/// Empties the arena when the invocation ends, on every path.
struct ArenaGuard;

impl Drop for ArenaGuard {
    fn drop(&mut self) {
        let _ = ARENA.try_with(|arena| {
            if let Ok(mut arena) = arena.try_borrow_mut() {
                arena.clear();
            }
        });
    }
}

fn expand(kind: MacroKind, input: TokenStream) -> TokenStream {
    let _guard = ArenaGuard;
    let input = ARENA.with(|arena| {
        let mut arena = arena.borrow_mut();
        arena.clear();
        arena.insert(Slot::Stream(input.into_iter().collect()))
    });
    // SAFETY: `unvell_expand` is the core's entry; it is built without
    // exceptions, so it returns normally, and it only calls back into the
    // functions below, none of which unwinds.
    let output = unsafe { unvell_expand(kind as u32, input) };
    let (fault, trees) = ARENA.with(|arena| {
        let mut arena = arena.borrow_mut();
        let fault = arena.fault.take();
        let trees = match arena.take(output) {
            Some(Slot::Stream(trees)) => Some(trees),
            _ => None,
        };
        (fault, trees)
    });
    match (fault, trees) {
        (None, Some(trees)) => trees.into_iter().collect(),
        (Some(message), _) => panic!("{}", message),
        (None, None) => panic!("unvell: internal fault: the expansion is not a token stream"),
    }
}

// ---- the C ABI over the arena ---------------------------------------------

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => 1,
        Delimiter::Brace => 2,
        Delimiter::Bracket => 3,
        Delimiter::None => 4,
    }
}

fn spacing_code(spacing: Spacing) -> u32 {
    match spacing {
        Spacing::Joint => 1,
        Spacing::Alone => 2,
    }
}

#[no_mangle]
extern "C" fn unvell_fault(message: Bytes) {
    // SAFETY: the core passes a view of its own message, live for the call.
    let text = String::from_utf8_lossy(unsafe { message.as_slice() }).into_owned();
    with_arena("unvell_fault", (), |arena| arena.fault(text));
}

#[no_mangle]
extern "C" fn unvell_release(handle: Handle) {
    if handle == 0 {
        return;
    }
    with_arena("unvell_release", (), |arena| {
        if arena.take(handle).is_none() {
            arena.bad("unvell_release", handle);
        }
    })
}

#[no_mangle]
extern "C" fn unvell_stream_new() -> Handle {
    with_arena("unvell_stream_new", 0, |arena| arena.insert(Slot::Stream(Vec::new())))
}

#[no_mangle]
extern "C" fn unvell_stream_clone(stream: Handle) -> Handle {
    with_arena("unvell_stream_clone", 0, |arena| {
        match arena.stream(stream, "unvell_stream_clone").map(|trees| trees.clone()) {
            Some(copy) => arena.insert(Slot::Stream(copy)),
            None => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_stream_push(stream: Handle, tree: Handle) {
    with_arena("unvell_stream_push", (), |arena| {
        if let Some(tree) = arena.take_tree(tree, "unvell_stream_push") {
            if let Some(trees) = arena.stream(stream, "unvell_stream_push") {
                trees.push(tree);
            }
        }
    })
}

#[no_mangle]
extern "C" fn unvell_stream_extend(stream: Handle, other: Handle) {
    with_arena("unvell_stream_extend", (), |arena| {
        if let Some(other) = arena.take_stream(other, "unvell_stream_extend") {
            if let Some(trees) = arena.stream(stream, "unvell_stream_extend") {
                trees.extend(other);
            }
        }
    })
}

#[no_mangle]
extern "C" fn unvell_stream_extend_iter(stream: Handle, iter: Handle) {
    with_arena("unvell_stream_extend_iter", (), |arena| {
        let rest: Vec<TokenTree> = match arena.iter(iter, "unvell_stream_extend_iter") {
            Some(iter) => iter.collect(),
            None => return,
        };
        if let Some(trees) = arena.stream(stream, "unvell_stream_extend_iter") {
            trees.extend(rest);
        }
    })
}

#[no_mangle]
extern "C" fn unvell_stream_into_iter(stream: Handle) -> Handle {
    with_arena("unvell_stream_into_iter", 0, |arena| {
        match arena.take_stream(stream, "unvell_stream_into_iter") {
            Some(trees) => arena.insert(Slot::Iter(trees.into_iter())),
            None => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_iter_next(iter: Handle) -> Handle {
    with_arena("unvell_iter_next", 0, |arena| {
        match arena.iter(iter, "unvell_iter_next").and_then(Iterator::next) {
            Some(tree) => arena.insert(Slot::Tree(tree)),
            None => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_tree_kind(tree: Handle) -> u32 {
    with_arena("unvell_tree_kind", 0, |arena| match arena.tree(tree, "unvell_tree_kind") {
        Some(TokenTree::Group(_)) => 1,
        Some(TokenTree::Ident(_)) => 2,
        Some(TokenTree::Punct(_)) => 3,
        Some(TokenTree::Literal(_)) => 4,
        None => 0,
    })
}

#[no_mangle]
extern "C" fn unvell_tree_span(tree: Handle) -> Handle {
    with_arena("unvell_tree_span", 0, |arena| {
        match arena.tree(tree, "unvell_tree_span").map(|tree| tree.span()) {
            Some(span) => arena.insert(Slot::Span(span)),
            None => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_tree_set_span(tree: Handle, span: Handle) {
    with_arena("unvell_tree_set_span", (), |arena| {
        if let Some(span) = arena.span(span, "unvell_tree_set_span") {
            if let Some(tree) = arena.tree(tree, "unvell_tree_set_span") {
                tree.set_span(span);
            }
        }
    })
}

#[no_mangle]
extern "C" fn unvell_tree_to_string(tree: Handle) -> Bytes {
    with_arena("unvell_tree_to_string", Bytes::EMPTY, |arena| {
        match arena.tree(tree, "unvell_tree_to_string").map(|tree| tree.to_string()) {
            Some(text) => arena.text(text),
            None => Bytes::EMPTY,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_span_call_site() -> Handle {
    with_arena("unvell_span_call_site", 0, |arena| arena.insert(Slot::Span(Span::call_site())))
}

#[no_mangle]
extern "C" fn unvell_span_resolved_at(span: Handle, other: Handle) -> Handle {
    with_arena("unvell_span_resolved_at", 0, |arena| {
        let span = arena.span(span, "unvell_span_resolved_at");
        let other = arena.span(other, "unvell_span_resolved_at");
        match (span, other) {
            (Some(span), Some(other)) => arena.insert(Slot::Span(span.resolved_at(other))),
            _ => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_ident_new(name: Bytes, span: Handle) -> Handle {
    // SAFETY: the core passes a view of its own text, live for the call.
    let name = unsafe { name.as_slice() };
    with_arena("unvell_ident_new", 0, |arena| {
        let span = match arena.span(span, "unvell_ident_new") {
            Some(span) => span,
            None => return 0,
        };
        match std::str::from_utf8(name) {
            Ok(name) => arena.insert(Slot::Tree(TokenTree::Ident(Ident::new(name, span)))),
            Err(_) => {
                arena.fault("unvell: internal fault: identifier is not UTF-8".to_string());
                0
            }
        }
    })
}

#[no_mangle]
extern "C" fn unvell_punct_new(ch: u32, spacing: u32) -> Handle {
    with_arena("unvell_punct_new", 0, |arena| {
        let spacing = match spacing {
            1 => Spacing::Joint,
            2 => Spacing::Alone,
            _ => {
                arena.fault(format!("unvell: internal fault: bad spacing {}", spacing));
                return 0;
            }
        };
        match char::from_u32(ch) {
            Some(ch) => arena.insert(Slot::Tree(TokenTree::Punct(Punct::new(ch, spacing)))),
            None => {
                arena.fault(format!("unvell: internal fault: bad punctuation {}", ch));
                0
            }
        }
    })
}

#[no_mangle]
extern "C" fn unvell_punct_char(tree: Handle) -> u32 {
    with_arena("unvell_punct_char", 0, |arena| match arena.tree(tree, "unvell_punct_char") {
        Some(TokenTree::Punct(punct)) => punct.as_char() as u32,
        Some(_) => {
            arena.bad("unvell_punct_char", tree);
            0
        }
        None => 0,
    })
}

#[no_mangle]
extern "C" fn unvell_punct_spacing(tree: Handle) -> u32 {
    with_arena("unvell_punct_spacing", 0, |arena| match arena.tree(tree, "unvell_punct_spacing") {
        Some(TokenTree::Punct(punct)) => spacing_code(punct.spacing()),
        Some(_) => {
            arena.bad("unvell_punct_spacing", tree);
            0
        }
        None => 0,
    })
}

#[no_mangle]
extern "C" fn unvell_group_new(delimiter: u32, stream: Handle) -> Handle {
    with_arena("unvell_group_new", 0, |arena| {
        let delimiter = match delimiter {
            1 => Delimiter::Parenthesis,
            2 => Delimiter::Brace,
            3 => Delimiter::Bracket,
            4 => Delimiter::None,
            _ => {
                arena.fault(format!("unvell: internal fault: bad delimiter {}", delimiter));
                return 0;
            }
        };
        match arena.take_stream(stream, "unvell_group_new") {
            Some(trees) => {
                let group = Group::new(delimiter, trees.into_iter().collect());
                arena.insert(Slot::Tree(TokenTree::Group(group)))
            }
            None => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_group_delimiter(tree: Handle) -> u32 {
    with_arena("unvell_group_delimiter", 0, |arena| match arena.tree(tree, "unvell_group_delimiter") {
        Some(TokenTree::Group(group)) => delimiter_code(group.delimiter()),
        Some(_) => {
            arena.bad("unvell_group_delimiter", tree);
            0
        }
        None => 0,
    })
}

#[no_mangle]
extern "C" fn unvell_group_stream(tree: Handle) -> Handle {
    with_arena("unvell_group_stream", 0, |arena| {
        let inner = match arena.tree(tree, "unvell_group_stream") {
            Some(TokenTree::Group(group)) => group.stream(),
            Some(_) => {
                arena.bad("unvell_group_stream", tree);
                return 0;
            }
            None => return 0,
        };
        arena.insert(Slot::Stream(inner.into_iter().collect()))
    })
}

#[no_mangle]
extern "C" fn unvell_literal_from_str(text: Bytes) -> Handle {
    // SAFETY: the core passes a view of its own text, live for the call.
    let text = unsafe { text.as_slice() };
    with_arena("unvell_literal_from_str", 0, |arena| {
        let literal = std::str::from_utf8(text).ok().and_then(|text| text.parse::<Literal>().ok());
        match literal {
            Some(literal) => arena.insert(Slot::Tree(TokenTree::Literal(literal))),
            None => 0,
        }
    })
}

#[no_mangle]
extern "C" fn unvell_literal_string(text: Bytes) -> Handle {
    // SAFETY: the core passes a view of its own text, live for the call.
    let text = unsafe { text.as_slice() };
    with_arena("unvell_literal_string", 0, |arena| match std::str::from_utf8(text) {
        Ok(text) => arena.insert(Slot::Tree(TokenTree::Literal(Literal::string(text)))),
        Err(_) => {
            arena.fault("unvell: internal fault: message is not UTF-8".to_string());
            0
        }
    })
}
