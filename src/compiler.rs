// What depends on build.rs's findings about the compiler that loads the
// macros: its release and the `proc_macro` calls only some releases have.
// The host crate (unvell-host) is compiled while build.rs runs, so it
// cannot read those findings itself; it takes them as the table here.
#![forbid(unsafe_code)]

use proc_macro::{Span, TokenStream};
use unvell_host::{Compiler, Place, Subspan};

/// Runs the core on one invocation of macro `kind` (an abi::MACRO_* code).
// Forced inline into each macro: a frame less at opt-level 0.
#[inline(always)]
pub fn expand(kind: u32, input: TokenStream) -> TokenStream {
    unvell_host::expand(kind, input, &COMPILER)
}

static COMPILER: Compiler = Compiler {
    rustc_minor: RUSTC_MINOR,
    span_start: SPAN_START,
    place: PLACE,
    literal_subspan: LITERAL_SUBSPAN,
};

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

// `Span::start`, `line`, `column`, `file` and `source_text` are behind
// `unvell_span_position`, which build.rs sets from
// `FIRST_RELEASE_WITH_SPAN_POSITION` (build/planner.rs) on.
#[cfg(unvell_span_position)]
const SPAN_START: Option<fn(Span) -> Span> = Some(span_start);
#[cfg(not(unvell_span_position))]
const SPAN_START: Option<fn(Span) -> Span> = None;

#[cfg(unvell_span_position)]
const PLACE: Option<fn(Span) -> Place> = Some(place);
#[cfg(not(unvell_span_position))]
const PLACE: Option<fn(Span) -> Place> = None;

#[cfg(unvell_span_position)]
#[allow(clippy::incompatible_msrv)]
fn span_start(span: Span) -> Span {
    span.start()
}

#[cfg(unvell_span_position)]
#[allow(clippy::incompatible_msrv)]
fn place(span: Span) -> Place {
    Place {
        source: span.source_text(),
        line: span.line(),
        column: span.column(),
        file: span.file(),
    }
}

// `Literal::subspan`, a nightly API that build.rs looks for.
#[cfg(unvell_literal_subspan)]
const LITERAL_SUBSPAN: Option<Subspan> = Some(literal_subspan);
#[cfg(not(unvell_literal_subspan))]
const LITERAL_SUBSPAN: Option<Subspan> = None;

#[cfg(unvell_literal_subspan)]
fn literal_subspan(literal: &proc_macro::Literal, start: usize, end: usize) -> Option<Span> {
    literal.subspan(start..end)
}
