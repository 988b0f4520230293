//! The Rust side of unvell's C ABI, not for direct use: depend on the
//! `unvell` crate, whose macros call this one. Its items are hidden from
//! these docs, follow no semver promise of their own, and change with
//! unvell's own release, which names this crate's version exactly.
//!
//! It lives in a crate of its own so that cargo compiles it while the
//! `unvell` crate's build script compiles the C++ core; what depends on
//! that script's findings (the rustc release, spans a nightly compiler
//! offers) comes in from `unvell` as a `Compiler` table.
#![deny(unsafe_code, unsafe_op_in_unsafe_fn)]

// The modules use each other one way only: lib -> ffi -> expansion ->
// host -> abi, never back. The macros of `unvell` call `ffi::expand`; its
// shims turn the core's raw pointers into safe values and call `host`,
// which answers the core's questions about the input, or `expansion`,
// which builds the output stream from the core's steps; all speak in the
// plain data of `abi`. Unsafe code is denied everywhere but in `ffi`.

extern crate proc_macro;

/// The text of one of the host's internal faults: `what` after the words
/// every internal fault begins with, the core's (core/messages.hpp) and
/// the host's alike, which tell the reader of rustc's "proc macro
/// panicked" that the macro is at fault, not their code. A literal still,
/// so that it can be a `const` or the format string of `format!`.
macro_rules! fault_text {
    ($what:literal) => {
        concat!("unvell: internal fault: ", $what)
    };
}

#[doc(hidden)]
pub mod abi;
mod expansion;
#[allow(unsafe_code)]
mod ffi;
mod host;

#[doc(hidden)]
pub use ffi::expand;
#[doc(hidden)]
pub use host::{Compiler, Place, Subspan};
