// The `extern "C"` shims of core/abi.h: the core's entry point and the
// callbacks it calls. The crate's only unsafe code is here, and each shim
// does nothing else: it turns the raw pointers the core passes into safe
// values (the invocation's `Host`, a byte slice) and hands the call to the
// method of the same name, so that no rule of the host, such as how it
// numbers tokens, is applied here.
//
// No shim unwinds into the core, whose C++ frames are built without
// exceptions: unwinding through them is undefined behaviour before rustc
// 1.81 and aborts the compiler from 1.81 on. What would make a compiler
// call panic is checked before it, a bad argument records a fault, and
// each shim that calls the compiler does so under `guard`, since rustc's
// bridge re-raises a panic of the compiler's side in the macro's.

use crate::abi::{Bytes, Out, Position, Trees};
use crate::expansion::{self, StepTexts};
use crate::host::{Compiler, Host};
use proc_macro::{Span, TokenStream};
use std::panic::{self, AssertUnwindSafe};

/// The bytes `text` views, for as long as the caller needs them; `None`
/// when no slice starts there: a null pointer, or more bytes than memory
/// could hold, the conditions `std::slice::from_raw_parts` checks for
/// bytes. It checks them in debug builds only, in code compiled into this
/// crate and run at opt-level 0 in every user's build (CONTRIBUTING.md,
/// "Cost at opt-level 0"), and aborts; here they are two comparisons,
/// always made, and a broken promise is a fault the caller records.
///
/// # Safety
/// When `text.len` is not 0 and `text.ptr` is not null, they describe
/// memory that is readable while the borrow lives, as the core promises
/// for every `unvell_bytes` it passes. An empty view may have any pointer,
/// null included.
unsafe fn bytes<'a>(text: Bytes) -> Option<&'a [u8]> {
    if text.len == 0 {
        return Some(&[]);
    }
    if text.ptr as usize == 0 || text.len > isize::MAX as usize {
        return None;
    }
    // SAFETY: the pointer is not null, a byte is always aligned, and the
    // bytes fit in memory (checked above); the caller's promise covers the
    // rest of what `from_raw_parts` asks.
    Some(unsafe { &*std::ptr::slice_from_raw_parts(text.ptr, text.len) })
}

/// Where an `Out` may start, and how many fit in memory.
const OUT_ALIGN: usize = std::mem::align_of::<Out>();
const MAX_OUTS: usize = isize::MAX as usize / std::mem::size_of::<Out>();

/// The `count` steps at `first`, as `bytes` makes a slice of bytes: `None`
/// when `first` is null or misaligned, or `count` more than memory could
/// hold.
///
/// # Safety
/// As for `bytes`, of `count` steps at `first`, aligned.
unsafe fn steps<'a>(first: *const Out, count: usize) -> Option<&'a [Out]> {
    if count == 0 {
        return Some(&[]);
    }
    if first as usize == 0 || first as usize % OUT_ALIGN != 0 || count > MAX_OUTS {
        return None;
    }
    // SAFETY: as in `bytes`, the alignment checked too.
    Some(unsafe { &*std::ptr::slice_from_raw_parts(first, count) })
}

/// The fault of a view the core passed that `bytes` or `steps` refuses.
const NO_VIEW: &str = fault_text!("a view the core passed is of no memory");

extern "C" {
    /// `host` is a `Host`, opaque to the core.
    fn unvell_expand(host: *mut std::ffi::c_void, kind: u32, rustc_minor: u32, input: Trees);
}

/// The invocation's host, or `None` for a null pointer (then the call
/// does nothing and there is no one to tell).
///
/// # Safety
/// `host` is null, or the pointer `expand` handed the core, passed back
/// while `unvell_expand` runs, and no other borrow of that host is alive
/// while the returned one is.
unsafe fn host<'a>(host: *mut Host) -> Option<&'a mut Host> {
    // SAFETY: the caller's promise above.
    unsafe { host.as_mut() }
}

/// Runs `call` on `host` and catches a panic in it, which is recorded as
/// the invocation's fault instead of unwinding into the core: the core
/// reads the empty answer the shim returns, the invocation's outcome is
/// that fault, and `expand` panics with it once the core has returned.
/// One function behind a `dyn` call, so that std's unwinding machinery is
/// compiled into this crate once, not once a shim.
fn guard(host: &mut Host, call: &mut dyn FnMut(&mut Host)) {
    // AssertUnwindSafe: after a panic the host is only ever asked for its
    // fault, which wins over any expansion; its lists stay valid Vecs
    // wherever a call stopped.
    let caught = panic::catch_unwind(AssertUnwindSafe(|| call(&mut *host)));
    if let Err(payload) = caught {
        let said = match payload.downcast_ref::<&str>() {
            Some(text) => (*text).to_string(),
            None => match payload.downcast_ref::<String>() {
                Some(text) => text.clone(),
                None => String::from("no message"),
            },
        };
        // Dropping a payload runs code of whoever panicked, which may
        // panic again, here outside any catch: the payload is leaked on
        // this path, which ends the invocation anyway.
        std::mem::forget(payload);
        host.fault(format!(
            fault_text!("a call of the compiler panicked: {}"),
            said
        ));
    }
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
    // first calls back, as abi.h allows. The host outlives the call and is
    // not touched here until the call returns, so the shims' borrows of it
    // are the only ones while it runs.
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
    // SAFETY: the core passes back the host `expand` gave it, one call at
    // a time (abi.h), as `host` requires.
    if let Some(host) = unsafe { self::host(host) } {
        // SAFETY: the core passes a view of its own message, live for the
        // call.
        let text = match unsafe { bytes(message) } {
            Some(text) => String::from_utf8_lossy(text).into_owned(),
            None => NO_VIEW.to_string(),
        };
        host.fault(text);
    }
}

#[no_mangle]
extern "C" fn unvell_group_trees(host: *mut Host, group: u32) -> Trees {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return Trees::EMPTY,
    };
    let mut trees = Trees::EMPTY;
    guard(host, &mut |host| trees = host.group_trees(group));
    trees
}

#[no_mangle]
extern "C" fn unvell_token_text(host: *mut Host, token: u32) -> Bytes {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return Bytes::EMPTY,
    };
    let mut text = Bytes::EMPTY;
    guard(host, &mut |host| text = host.token_text(token));
    text
}

// Asks nothing of the compiler, so it needs no guard.
#[no_mangle]
extern "C" fn unvell_text_release(host: *mut Host, text: Bytes) {
    // SAFETY: as in `unvell_fault`.
    if let Some(host) = unsafe { self::host(host) } {
        host.text_release(text);
    }
}

#[no_mangle]
extern "C" fn unvell_literal_from_str(host: *mut Host, text: Bytes) -> u32 {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return 0,
    };
    // SAFETY: the core passes a view of its own text, live for the call.
    let text = match unsafe { bytes(text) } {
        Some(text) => text,
        None => {
            host.fault(NO_VIEW.to_string());
            return 0;
        }
    };
    let mut literal = 0;
    guard(host, &mut |host| literal = host.literal_from_str(text));
    literal
}

#[no_mangle]
extern "C" fn unvell_span_resolved_at(host: *mut Host, span: u32, other: u32) -> u32 {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return 0,
    };
    let mut resolved = 0;
    guard(host, &mut |host| {
        resolved = host.span_resolved_at(span, other)
    });
    resolved
}

#[no_mangle]
extern "C" fn unvell_span_start(host: *mut Host, span: u32) -> u32 {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return 0,
    };
    let mut start = 0;
    guard(host, &mut |host| start = host.span_start(span));
    start
}

#[no_mangle]
extern "C" fn unvell_literal_subspan(host: *mut Host, token: u32, start: usize, end: usize) -> u32 {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return 0,
    };
    let mut subspan = 0;
    guard(host, &mut |host| {
        subspan = host.literal_subspan(token, start, end)
    });
    subspan
}

#[no_mangle]
extern "C" fn unvell_token_position(host: *mut Host, token: u32, out: *mut Position) -> i32 {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return 0,
    };
    if out.is_null() {
        host.fault(fault_text!("no place for a position").to_string());
        return 0;
    }
    let mut position = None;
    guard(host, &mut |host| position = host.token_position(token));
    match position {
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
    fn text(&self, step: usize) -> Option<&[u8]> {
        // A comparison, not `get` (CONTRIBUTING.md, "Cost at opt-level 0").
        if step >= self.0.len() {
            return Some(&[]);
        }
        // SAFETY: the promise above.
        unsafe { bytes(self.0[step].text) }
    }
}

#[no_mangle]
extern "C" fn unvell_emit(host: *mut Host, steps: *const Out, count: usize, trees: u32) {
    // SAFETY: as in `unvell_fault`.
    let host = match unsafe { self::host(host) } {
        Some(host) => host,
        None => return,
    };
    // SAFETY: the core passes a view of its own steps, live for the call.
    let steps = match unsafe { self::steps(steps, count) } {
        Some(steps) => steps,
        None => {
            host.fault(NO_VIEW.to_string());
            return;
        }
    };
    guard(host, &mut |host| {
        expansion::emit(host, steps, &CoreSteps(steps), trees)
    });
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::abi;

    /// No call of the compiler's, for a host made outside any macro.
    static NONE: Compiler = Compiler {
        rustc_minor: 0,
        span_start: None,
        place: None,
        literal_subspan: None,
    };

    /// Outside a macro every `proc_macro` call panics ("procedural macro
    /// API is used outside of a procedural macro"), as a panic of the
    /// compiler's reaches a macro through the bridge: each shim that
    /// calls the compiler must return an empty answer and leave the
    /// panic's message as the invocation's fault, never unwind.
    #[test]
    fn a_panicking_compiler_call_becomes_a_fault() {
        let literal = Bytes::of("\"text\"");
        let text = Bytes::of("hello");
        let punct = [Out {
            op: abi::OUT_PUNCT,
            subject: ';' as u32,
            modifier: abi::SPACING_ALONE,
            span: 0,
            text: Bytes::EMPTY,
        }];
        let string = [Out {
            op: abi::OUT_STRING,
            subject: 0,
            modifier: 0,
            span: abi::SPAN_CALL_SITE,
            text,
        }];
        let group = [
            Out {
                op: abi::OUT_GROUP,
                subject: abi::DELIMITER_BRACE,
                modifier: 0,
                span: 0,
                text: Bytes::EMPTY,
            },
            Out {
                op: abi::OUT_END,
                subject: 0,
                modifier: 0,
                span: 0,
                text: Bytes::EMPTY,
            },
        ];
        type Call<'a> = &'a dyn Fn(*mut Host) -> u32;
        let calls: &[(&str, Call)] = &[
            ("literal_from_str", &|host| {
                unvell_literal_from_str(host, literal)
            }),
            ("emit of a punctuation", &|host| {
                unvell_emit(host, punct.as_ptr(), punct.len(), 1);
                0
            }),
            ("emit of a message", &|host| {
                unvell_emit(host, string.as_ptr(), string.len(), 1);
                0
            }),
            ("emit of an empty group", &|host| {
                unvell_emit(host, group.as_ptr(), group.len(), 1);
                0
            }),
        ];
        for (what, call) in calls {
            let mut host = Host::new(0, &NONE);
            assert_eq!(call(&mut host), 0, "{}", what);
            match host.outcome() {
                Err(message) => assert!(
                    message
                        .starts_with("unvell: internal fault: a call of the compiler panicked: ")
                        && message.contains("outside of a procedural macro"),
                    "{}: {}",
                    what,
                    message
                ),
                Ok(_) => panic!("{}: an expansion without a compiler", what),
            }
        }
    }

    /// A shim whose call fails without a panic records the host's own
    /// fault, not a caught panic; and the first fault is the one kept.
    #[test]
    fn a_bad_number_is_a_fault_of_its_own() {
        let mut host = Host::new(0, &NONE);
        assert_eq!(unvell_span_resolved_at(&mut host, 5, 1), 0);
        assert_eq!(unvell_literal_from_str(&mut host, Bytes::of("\"x\"")), 0);
        match host.outcome() {
            Err(message) => assert_eq!(message, "unvell: internal fault: span 5 names nothing"),
            Ok(_) => panic!("an expansion without a compiler"),
        }
    }

    /// What `bytes` and `steps` take for a slice and what they refuse,
    /// the conditions of `from_raw_parts`; and a refused view passed to a
    /// shim is a fault, not a read.
    #[test]
    fn views_that_start_no_slice_are_refused() {
        let end = [Out {
            op: abi::OUT_END,
            subject: 0,
            modifier: 0,
            span: 0,
            text: Bytes::EMPTY,
        }];
        let first = end.as_ptr();
        let misaligned = (first as usize + 1) as *const Out;
        let view = |ptr: *const u8, len: usize| Bytes { ptr, len };
        // SAFETY, each: a view of no values, or one refused before any
        // read, or of `end` or a literal.
        unsafe {
            assert_eq!(steps(std::ptr::null(), 0).map(<[Out]>::len), Some(0));
            assert_eq!(bytes(view(std::ptr::null(), 0)), Some(&b""[..]));
            assert!(bytes(view(std::ptr::null(), 1)).is_none());
            assert!(bytes(view(b"x".as_ptr(), usize::MAX)).is_none());
            assert!(steps(std::ptr::null(), 1).is_none());
            assert!(steps(misaligned, 1).is_none());
            assert!(steps(first, usize::MAX / 32).is_none());
            assert_eq!(steps(first, 1).map(<[Out]>::len), Some(1));
            assert_eq!(bytes(Bytes::of("abc")), Some(&b"abc"[..]));
        }
        let null_text = Bytes {
            ptr: std::ptr::null(),
            len: 3,
        };
        let mut host = Host::new(0, &NONE);
        assert_eq!(unvell_literal_from_str(&mut host, null_text), 0);
        unvell_emit(&mut host, misaligned, 1, 1);
        match host.outcome() {
            Err(message) => assert_eq!(message, NO_VIEW),
            Ok(_) => panic!("an expansion of no steps"),
        }
        let mut host = Host::new(0, &NONE);
        unvell_emit(&mut host, std::ptr::null(), 1, 1);
        match host.outcome() {
            Err(message) => assert_eq!(message, NO_VIEW),
            Ok(_) => panic!("an expansion of no steps"),
        }
    }
}
