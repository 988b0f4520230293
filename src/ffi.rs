// The C ABI of core/abi.h, Rust's side: the `repr(C)` types that cross it,
// the core's entry point and the `extern "C"` callbacks it calls. Every
// `unsafe` of the crate is here; each callback turns its raw arguments
// into safe ones and hands the work to `expansion`, where the trees are
// made.
//
// No callback can unwind (what would make a compiler call panic is checked
// before it), and a bad argument records a fault instead.

use crate::codes;
use crate::expansion::{Entry, Host};
use proc_macro::{Literal, Span, TokenStream, TokenTree};
use std::ptr;

#[repr(C)]
#[derive(Clone, Copy)]
pub struct Bytes {
    ptr: *const u8,
    len: usize,
}

impl Bytes {
    pub const EMPTY: Bytes = Bytes {
        ptr: ptr::NonNull::<u8>::dangling().as_ptr(),
        len: 0,
    };

    pub fn of(text: &str) -> Bytes {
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
        unsafe { slice(self.ptr, self.len) }
    }
}

/// The `len` values at `ptr` as a slice, as `std::slice::from_raw_parts`
/// makes one but without its debug checks of the pointer, which std
/// compiles into this crate in every user's build (70 instructions a call,
/// several calls an invocation).
///
/// # Safety
/// As for `from_raw_parts`: `ptr` is aligned, not null, and points to
/// `len` values readable while the borrow lives.
unsafe fn slice<'a, T>(ptr: *const T, len: usize) -> &'a [T] {
    // SAFETY: the caller's promise above.
    unsafe { &*std::ptr::slice_from_raw_parts(ptr, len) }
}

/// The place `unvell_tree` gives a punctuation's character and a group's
/// delimiter (a union without a name in abi.h; Rust's needs one).
/// Writing a member is safe, and the core reads the one `kind` names.
#[repr(C)]
#[derive(Clone, Copy)]
pub union Mark {
    pub character: u32,
    pub delimiter: u32,
}

impl Mark {
    /// What an identifier or a literal holds there.
    pub const NONE: Mark = Mark { character: 0 };
}

/// `unvell_tree`: what the core knows of a token without asking.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Tree {
    pub kind: u32,
    pub mark: Mark,
    pub spacing: u32,
    pub span: u32,
}

/// `unvell_trees`: tokens `first`, `first + 1`, ... described in a row.
#[repr(C)]
pub struct Trees {
    trees: *const Tree,
    first: u32,
    count: u32,
}

impl Trees {
    pub const EMPTY: Trees = Trees {
        trees: ptr::NonNull::<Tree>::dangling().as_ptr(),
        first: 0,
        count: 0,
    };
}

/// `unvell_out`'s first union: a TOKEN step's host token, a PUNCT step's
/// character, a GROUP step's delimiter.
#[repr(C)]
#[derive(Clone, Copy)]
union Subject {
    token: u32,
    character: u32,
    delimiter: u32,
}

/// `unvell_out`'s second union: a PUNCT step's spacing, a GROUP step's
/// number of trees directly inside it.
#[repr(C)]
#[derive(Clone, Copy)]
union Modifier {
    spacing: u32,
    trees: u32,
}

/// `unvell_out`: one step of the expansion. The unions are read through
/// the accessors below, each for the op its comment names; a caller has
/// matched `op` first.
#[repr(C)]
pub struct Out {
    pub op: u32,
    subject: Subject,
    modifier: Modifier,
    pub span: u32,
    text: Bytes,
}

// Every member of both unions is a u32, so any bits the core left there
// are a valid value of whichever one is read: the reads below cannot go
// wrong, only mean something else on another op. Forced inline: proc
// macros build at opt-level 0, where a call per field would cost more
// than the field's load, once for every step of every expansion.
impl Out {
    /// TOKEN: the host token that goes out.
    #[inline(always)]
    pub fn token(&self) -> u32 {
        // SAFETY: see above.
        unsafe { self.subject.token }
    }

    /// PUNCT: the punctuation's character.
    #[inline(always)]
    pub fn character(&self) -> u32 {
        // SAFETY: see above.
        unsafe { self.subject.character }
    }

    /// PUNCT: its UNVELL_SPACING_* value.
    #[inline(always)]
    pub fn spacing(&self) -> u32 {
        // SAFETY: see above.
        unsafe { self.modifier.spacing }
    }

    /// GROUP: its UNVELL_DELIMITER_* value.
    #[inline(always)]
    pub fn delimiter(&self) -> u32 {
        // SAFETY: see above.
        unsafe { self.subject.delimiter }
    }

    /// GROUP: the number of trees directly inside it.
    #[inline(always)]
    pub fn trees(&self) -> u32 {
        // SAFETY: see above.
        unsafe { self.modifier.trees }
    }

    /// The step's text. Steps reach safe code only as the slice
    /// `unvell_emit` is given, for the length of that call, while the core
    /// keeps every text a step names alive, as abi.h promises.
    pub fn text(&self) -> &[u8] {
        // SAFETY: the promise above; `Out` values come from the core only.
        unsafe { self.text.as_slice() }
    }
}

/// `unvell_position`: where a token starts in its file.
#[repr(C)]
pub struct Position {
    pub line: u32,
    pub column: u32,
    pub file: Bytes,
}

impl Trees {
    /// The row `trees`, numbered from `first`.
    pub fn of(trees: &[Tree], first: u32) -> Trees {
        Trees {
            trees: trees.as_ptr(),
            first,
            count: trees.len() as u32,
        }
    }
}

// The sizes abi.h gives its structs, which the core asserts too; a type
// that drifts from them fails to compile.
#[cfg(target_pointer_width = "64")]
const _: () = {
    use std::mem::size_of;
    assert!(size_of::<Bytes>() == codes::LAYOUT_BYTES_SIZE as usize);
    assert!(size_of::<Tree>() == codes::LAYOUT_TREE_SIZE as usize);
    assert!(size_of::<Trees>() == codes::LAYOUT_TREES_SIZE as usize);
    assert!(size_of::<Out>() == codes::LAYOUT_OUT_SIZE as usize);
    assert!(size_of::<Position>() == codes::LAYOUT_POSITION_SIZE as usize);
};

extern "C" {
    /// `host` is a `Host`, opaque to the core.
    fn unvell_expand(host: *mut std::ffi::c_void, kind: u32, rustc_minor: u32, input: Trees);
}

/// The release of the rustc this crate is built by, and so loaded by
/// (1.x), as build.rs found it; 0 when it could not tell.
const RUSTC_MINOR: u32 = {
    let text = env!("UNVELL_RUSTC_MINOR").as_bytes();
    let mut minor = 0;
    let mut at = 0;
    while at < text.len() {
        minor = minor * 10 + (text[at] - b'0') as u32;
        at += 1;
    }
    minor
};

/// The invocation's host, or `None` for a null pointer (then the call
/// does nothing and there is no one to tell).
fn host<'a>(host: *mut Host) -> Option<&'a mut Host> {
    // SAFETY: `expand` passes a pointer to a host it owns for exactly the
    // duration of `unvell_expand`, and the core calls back one call at a
    // time on that thread, so no two of these borrows are ever alive
    // together.
    unsafe { host.as_mut() }
}

/// Runs the core on one invocation. A recorded internal fault becomes a
/// panic here, after the core has returned, so rustc reports a bug in the
/// macro rather than the user's code.
pub fn expand(kind: u32, input: TokenStream) -> TokenStream {
    let trees = input.into_iter();
    let count = trees.size_hint().0;
    // Room for the call site, the trees, a new literal and a resolved span.
    let mut host = Host {
        entries: Vec::with_capacity(count + 3),
        row: Vec::with_capacity(count),
        text: String::new(),
        texts: Vec::new(),
        output: None,
        fault: None,
    };
    host.entries.push(Entry {
        tree: None,
        span: Span::call_site(),
    });
    let first = host.describe_all(trees);
    let input = Trees::of(&host.row, first);
    // SAFETY: `unvell_expand` is the core's entry; it is built without
    // exceptions, returns normally, and calls back only into the functions
    // below, none of which unwinds. The row stays as it is until the core
    // first calls back, as abi.h allows.
    unsafe {
        unvell_expand(
            &mut host as *mut Host as *mut std::ffi::c_void,
            kind,
            RUSTC_MINOR,
            input,
        )
    };

    if let Some(message) = host.fault.take() {
        panic!("{}", message);
    }
    match host.output.take() {
        Some(output) => output,
        None => panic!("unvell: internal fault: the core gave no expansion"),
    }
}

#[no_mangle]
extern "C" fn unvell_fault(host: *mut Host, message: Bytes) {
    if let Some(host) = self::host(host) {
        // SAFETY: the core passes a view of its own message, live for the
        // call.
        let text = String::from_utf8_lossy(unsafe { message.as_slice() }).into_owned();
        host.fault(text);
    }
}

#[no_mangle]
extern "C" fn unvell_group_trees(host: *mut Host, group: u32) -> Trees {
    let host = match self::host(host) {
        Some(host) => host,
        None => return Trees::EMPTY,
    };
    let inner = match host.token(group) {
        Some(TokenTree::Group(group)) => group.stream(),
        Some(_) => {
            host.fault(format!(
                "unvell: internal fault: token {} is no group",
                group
            ));
            return Trees::EMPTY;
        }
        None => return Trees::EMPTY,
    };
    let first = host.describe_all(inner.into_iter());
    Trees {
        trees: host.row.as_ptr(),
        first,
        count: host.row.len() as u32,
    }
}

#[no_mangle]
extern "C" fn unvell_token_text(host: *mut Host, token: u32) -> Bytes {
    let host = match self::host(host) {
        Some(host) => host,
        None => return Bytes::EMPTY,
    };
    let text = match host.token(token) {
        Some(tree) => text_of(tree),
        None => return Bytes::EMPTY,
    };
    // A String's heap buffer does not move when it is moved, so the view
    // stays valid until the text is given back.
    let bytes = Bytes::of(&text);
    if host.text.is_empty() {
        host.text = text;
    } else {
        host.texts.push(text);
    }
    bytes
}

/// A token's text as rustc writes it. `format!` and not `to_string`: the
/// generic `to_string` is compiled into this crate, at opt-level 0 with
/// std's debug checks on in every user's build, while `format!` hands the
/// writing to std's own optimised copy (some 1,500 instructions less per
/// string literal).
fn text_of(tree: &TokenTree) -> String {
    format!("{}", tree)
}

#[no_mangle]
extern "C" fn unvell_text_release(host: *mut Host, text: Bytes) {
    let host = match self::host(host) {
        Some(host) => host,
        None => return,
    };
    if text.len == 0 {
        return;
    }
    // Usually the text is the one in the first slot.
    if host.text.as_ptr() == text.ptr && host.text.len() == text.len {
        host.text = String::new();
        return;
    }
    let is = |kept: &String| kept.as_ptr() == text.ptr && kept.len() == text.len;
    match host.texts.iter().rposition(is) {
        Some(index) => host.texts[index] = String::new(),
        None => host.fault("unvell: internal fault: a text given back twice".to_string()),
    }
}

#[no_mangle]
extern "C" fn unvell_literal_from_str(host: *mut Host, text: Bytes) -> u32 {
    let host = match self::host(host) {
        Some(host) => host,
        None => return 0,
    };
    // SAFETY: the core passes a view of its own text, live for the call.
    let text = unsafe { text.as_slice() };
    let literal = match std::str::from_utf8(text) {
        Ok(text) => match text.parse::<Literal>() {
            Ok(literal) => literal,
            Err(_) => return 0,
        },
        Err(_) => return 0,
    };
    // Made at the call site, which entry 1 holds.
    let span = host.entries[0].span;
    host.entries.push(Entry {
        tree: Some(TokenTree::Literal(literal)),
        span,
    });
    host.entries.len() as u32
}

#[no_mangle]
extern "C" fn unvell_span_resolved_at(host: *mut Host, span: u32, other: u32) -> u32 {
    let host = match self::host(host) {
        Some(host) => host,
        None => return 0,
    };
    match (host.span(span), host.span(other)) {
        (Some(span), Some(other)) => {
            host.entries.push(Entry {
                tree: None,
                span: span.resolved_at(other),
            });
            host.entries.len() as u32
        }
        _ => 0,
    }
}

// `Span::start` is behind `unvell_span_position`, which build.rs sets for
// rustc 1.88 and later only.
#[allow(clippy::incompatible_msrv)]
#[no_mangle]
extern "C" fn unvell_span_start(host: *mut Host, span: u32) -> u32 {
    let host = match self::host(host) {
        Some(host) => host,
        None => return 0,
    };
    match host.span(span) {
        #[cfg(unvell_span_position)]
        Some(found) => {
            host.entries.push(Entry {
                tree: None,
                span: found.start(),
            });
            host.entries.len() as u32
        }
        // Empty spans need rustc 1.88: the span itself stands in.
        #[cfg(not(unvell_span_position))]
        Some(_) => span,
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_literal_subspan(host: *mut Host, token: u32, start: usize, end: usize) -> u32 {
    let host = match self::host(host) {
        Some(host) => host,
        None => return 0,
    };
    subspan(host, token, start, end)
}

/// A span inside a literal: `Literal::subspan`, a nightly API, found by
/// `build.rs`; `None` where the bytes are not inside its text.
#[cfg(unvell_literal_subspan)]
fn subspan(host: &mut Host, token: u32, start: usize, end: usize) -> u32 {
    let span = match host.token(token) {
        Some(TokenTree::Literal(literal)) => literal.subspan(start..end),
        _ => None,
    };
    match span {
        Some(span) => {
            host.entries.push(Entry { tree: None, span });
            host.entries.len() as u32
        }
        None => 0,
    }
}

#[cfg(not(unvell_literal_subspan))]
fn subspan(_host: &mut Host, _token: u32, _start: usize, _end: usize) -> u32 {
    0
}

#[no_mangle]
extern "C" fn unvell_token_position(host: *mut Host, token: u32, out: *mut Position) -> i32 {
    let host = match self::host(host) {
        Some(host) => host,
        None => return 0,
    };
    if out.is_null() {
        host.fault("unvell: internal fault: no place for a position".to_string());
        return 0;
    }
    position(host, token, out)
}

/// Writes where `token` starts, on rustc 1.88 and later, which tell; only
/// when the source text there is the token's, as it is not for a token a
/// macro made.
#[cfg(unvell_span_position)]
#[allow(clippy::incompatible_msrv)]
fn position(host: &mut Host, token: u32, out: *mut Position) -> i32 {
    let (span, text) = match host.token(token) {
        Some(tree) => (tree.span(), text_of(tree)),
        None => return 0,
    };
    if span.source_text().as_deref() != Some(text.as_str()) {
        return 0;
    }
    let file = span.file();
    let position = Position {
        line: span.line() as u32,
        column: span.column() as u32,
        file: Bytes::of(&file),
    };
    // The file's name lives as the texts handed out do.
    host.texts.push(file);
    // SAFETY: `out` is not null (checked by the caller) and the core
    // passes a place for one `unvell_position`.
    unsafe { out.write(position) };
    1
}

#[cfg(not(unvell_span_position))]
fn position(_host: &mut Host, _token: u32, _out: *mut Position) -> i32 {
    0
}

#[no_mangle]
extern "C" fn unvell_emit(host: *mut Host, steps: *const Out, count: usize, trees: u32) {
    let host = match self::host(host) {
        Some(host) => host,
        None => return,
    };
    if host.output.is_some() {
        host.fault("unvell: internal fault: a second expansion".to_string());
        return;
    }
    let steps = if count == 0 {
        &[]
    } else {
        // SAFETY: the core passes a view of its own steps, live for the
        // call.
        unsafe { slice(steps, count) }
    };
    host.output = host.build(steps, trees);
}

#[cfg(all(test, target_pointer_width = "64"))]
mod tests {
    use super::{Bytes, Mark, Modifier, Out, Position, Subject, Tree, Trees};
    use crate::codes;
    use std::mem::size_of;

    /// Where `field` lies in `whole`, in bytes.
    fn offset<T, F>(whole: &T, field: &F) -> u32 {
        (field as *const F as usize - whole as *const T as usize) as u32
    }

    /// The Rust types as abi.h lays the structs out, which the core checks
    /// with static_assert against the same table.
    #[test]
    fn layouts_are_the_headers() {
        let bytes = Bytes::EMPTY;
        let tree = Tree {
            kind: 0,
            mark: Mark::NONE,
            spacing: 0,
            span: 0,
        };
        let trees = Trees::of(&[], 0);
        let out = Out {
            op: 0,
            subject: Subject { token: 0 },
            modifier: Modifier { spacing: 0 },
            span: 0,
            text: Bytes::EMPTY,
        };
        let position = Position {
            line: 0,
            column: 0,
            file: Bytes::EMPTY,
        };
        let got = [
            size_of::<Bytes>() as u32,
            offset(&bytes, &bytes.len),
            size_of::<Tree>() as u32,
            offset(&tree, &tree.span),
            size_of::<Trees>() as u32,
            offset(&trees, &trees.first),
            offset(&trees, &trees.count),
            size_of::<Out>() as u32,
            offset(&out, &out.span),
            offset(&out, &out.text),
            size_of::<Position>() as u32,
            offset(&position, &position.file),
        ];
        let want = [
            codes::LAYOUT_BYTES_SIZE,
            codes::LAYOUT_BYTES_LEN,
            codes::LAYOUT_TREE_SIZE,
            codes::LAYOUT_TREE_SPAN,
            codes::LAYOUT_TREES_SIZE,
            codes::LAYOUT_TREES_FIRST,
            codes::LAYOUT_TREES_COUNT,
            codes::LAYOUT_OUT_SIZE,
            codes::LAYOUT_OUT_SPAN,
            codes::LAYOUT_OUT_TEXT,
            codes::LAYOUT_POSITION_SIZE,
            codes::LAYOUT_POSITION_FILE,
        ];
        assert_eq!(got, want);
    }
}
