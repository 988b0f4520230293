// The `extern "C"` shims of core/abi.h: the core's entry point and the
// callbacks it calls. The crate's only unsafe code is here, and each shim
// does nothing else: it turns the raw pointers the core passes into safe
// values (the invocation's `Host`, a byte slice) and hands the call to the
// host method of the same name, so that no rule of the host, such as how
// it numbers tokens, is applied here.
//
// No shim can unwind (what would make a compiler call panic is checked
// before it), and a bad argument records a fault instead.

use crate::abi::{Bytes, Out, Position, Trees};
use crate::expansion::{self, StepTexts};
use crate::host::{Compiler, Host};
use proc_macro::{Span, TokenStream};

/// The bytes `text` views, for as long as the caller needs them.
///
/// # Safety
/// `text.ptr` and `text.len` describe memory that is readable while the
/// borrow lives, as the core promises for every `unvell_bytes` it passes.
unsafe fn bytes<'a>(text: Bytes) -> &'a [u8] {
    if text.len == 0 {
        return &[];
    }
    // SAFETY: the caller's promise above.
    unsafe { slice(text.ptr, text.len) }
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

extern "C" {
    /// `host` is a `Host`, opaque to the core.
    fn unvell_expand(host: *mut std::ffi::c_void, kind: u32, rustc_minor: u32, input: Trees);
}

/// The invocation's host, or `None` for a null pointer (then the call
/// does nothing and there is no one to tell).
fn host<'a>(host: *mut Host) -> Option<&'a mut Host> {
    // SAFETY: `expand` passes a pointer to a host it owns for exactly the
    // duration of `unvell_expand`, and the core calls back one call at a
    // time on that thread, so no two of these borrows are ever alive
    // together.
    unsafe { host.as_mut() }
}

/// Runs the core on one invocation of macro `kind` (an abi::MACRO_*
/// code), loaded by `compiler`. A recorded internal fault becomes a panic
/// here, after the core has returned, so rustc reports a bug in the macro
/// rather than the user's code.
pub fn expand(kind: u32, input: TokenStream, compiler: &'static Compiler) -> TokenStream {
    let trees = input.into_iter();
    let mut host = Host::new(trees.size_hint().0, compiler);
    host.set_call_site(Span::call_site());
    let rustc_minor = host.rustc_minor();
    let input = host.describe_all(trees);
    // SAFETY: `unvell_expand` is the core's entry; it is built without
    // exceptions, returns normally, and calls back only into the functions
    // below, none of which unwinds. The row stays as it is until the core
    // first calls back, as abi.h allows.
    unsafe {
        unvell_expand(
            &mut host as *mut Host as *mut std::ffi::c_void,
            kind,
            rustc_minor,
            input,
        )
    };
    match host.outcome() {
        Ok(output) => output,
        Err(message) => panic!("{}", message),
    }
}

#[no_mangle]
extern "C" fn unvell_fault(host: *mut Host, message: Bytes) {
    if let Some(host) = self::host(host) {
        // SAFETY: the core passes a view of its own message, live for the
        // call.
        let text = String::from_utf8_lossy(unsafe { bytes(message) }).into_owned();
        host.fault(text);
    }
}

#[no_mangle]
extern "C" fn unvell_group_trees(host: *mut Host, group: u32) -> Trees {
    match self::host(host) {
        Some(host) => host.group_trees(group),
        None => Trees::EMPTY,
    }
}

#[no_mangle]
extern "C" fn unvell_token_text(host: *mut Host, token: u32) -> Bytes {
    match self::host(host) {
        Some(host) => host.token_text(token),
        None => Bytes::EMPTY,
    }
}

#[no_mangle]
extern "C" fn unvell_text_release(host: *mut Host, text: Bytes) {
    if let Some(host) = self::host(host) {
        host.text_release(text);
    }
}

#[no_mangle]
extern "C" fn unvell_literal_from_str(host: *mut Host, text: Bytes) -> u32 {
    match self::host(host) {
        // SAFETY: the core passes a view of its own text, live for the
        // call.
        Some(host) => host.literal_from_str(unsafe { bytes(text) }),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_span_resolved_at(host: *mut Host, span: u32, other: u32) -> u32 {
    match self::host(host) {
        Some(host) => host.span_resolved_at(span, other),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_span_start(host: *mut Host, span: u32) -> u32 {
    match self::host(host) {
        Some(host) => host.span_start(span),
        None => 0,
    }
}

#[no_mangle]
extern "C" fn unvell_literal_subspan(host: *mut Host, token: u32, start: usize, end: usize) -> u32 {
    match self::host(host) {
        Some(host) => host.literal_subspan(token, start, end),
        None => 0,
    }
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
    match host.token_position(token) {
        Some(position) => {
            // SAFETY: `out` is not null (checked above) and the core
            // passes a place for one `unvell_position`.
            unsafe { out.write(position) };
            1
        }
        None => 0,
    }
}

/// The steps `unvell_emit` is given, whose texts the core keeps alive for
/// the length of that call, as abi.h promises. Made there only, of the
/// core's own steps, and living no longer than the call.
struct CoreSteps<'a>(&'a [Out]);

impl StepTexts for CoreSteps<'_> {
    fn text(&self, step: usize) -> &[u8] {
        // A comparison, not `get` (CONTRIBUTING.md, "Cost at opt-level 0").
        if step >= self.0.len() {
            return &[];
        }
        // SAFETY: the promise above.
        unsafe { bytes(self.0[step].text) }
    }
}

#[no_mangle]
extern "C" fn unvell_emit(host: *mut Host, steps: *const Out, count: usize, trees: u32) {
    let host = match self::host(host) {
        Some(host) => host,
        None => return,
    };
    let steps = if count == 0 {
        &[]
    } else {
        // SAFETY: the core passes a view of its own steps, live for the
        // call.
        unsafe { slice(steps, count) }
    };
    expansion::emit(host, steps, &CoreSteps(steps), trees);
}
