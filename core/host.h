/* The boundary between the unvell core (C++) and a token host, and the one
 * place where its codes are defined: tree kinds, delimiters, spacings and
 * macro kinds. Both C++ views (core/host.hpp, model/model.hpp) take their
 * values from here, and the Rust host's constants are checked against this
 * file by a test.
 *
 * A host is either the Rust adapter over the compiler's proc_macro objects
 * (src/host.rs) or the model host used by tests, fuzzers and benchmarks
 * (model/). The host implements every `unvell_*` function below except
 * `unvell_expand`, which the core implements.
 *
 * Handles are opaque 32-bit numbers naming host objects of one invocation.
 * 0 is never a valid handle: functions that can come up empty return 0.
 * A handle is never reused within an invocation: once released or consumed
 * its number names nothing, so a stale handle is always a fault, in every
 * host, and can never alias a later object.
 * Ownership:
 *   - streams, trees and iterators are owned by whoever holds the handle;
 *     a function that "consumes" a handle invalidates it, and the owner
 *     gives back the others with `unvell_release`;
 *   - spans are plain values: they are never released and stay valid until
 *     the invocation ends.
 * Every object of an invocation, released or not, is freed by the host when
 * the invocation ends. A host function never fails on a bad handle or a bad
 * argument by unwinding or aborting: it records an internal fault (as if by
 * `unvell_fault`) and returns 0 or an empty value; the host turns a recorded
 * fault into a panic once `unvell_expand` has returned.
 *
 * Nothing unwinds across this boundary in either direction.
 */
#ifndef UNVELL_HOST_H
#define UNVELL_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t unvell_handle; /* a host object; the core never looks in */

typedef struct {
  const uint8_t *ptr;
  size_t len;
} unvell_bytes;

/* Values of `unvell_tree_kind`. */
enum {
  UNVELL_TREE_GROUP = 1,
  UNVELL_TREE_IDENT = 2,
  UNVELL_TREE_PUNCT = 3,
  UNVELL_TREE_LITERAL = 4
};

/* Values of a group's delimiter. `NONE` is the invisible delimiter that
   `macro_rules!` puts around a fragment. */
enum {
  UNVELL_DELIMITER_PARENTHESIS = 1,
  UNVELL_DELIMITER_BRACE = 2,
  UNVELL_DELIMITER_BRACKET = 3,
  UNVELL_DELIMITER_NONE = 4
};

/* Values of a punctuation token's spacing. */
enum { UNVELL_SPACING_JOINT = 1, UNVELL_SPACING_ALONE = 2 };

/* The macros, numbered in the order the crate declares them to rustc. */
enum {
  UNVELL_MACRO_UNVELL = 0,
  UNVELL_MACRO_FORMATVELL = 1,
  UNVELL_MACRO_PRINTVELL = 2,
  UNVELL_MACRO_EPRINTVELL = 3,
  UNVELL_MACRO_WRITEVELL = 4,
  UNVELL_MACRO_CONCATVELL = 5,
  UNVELL_MACRO_CALLVELL = 6,
  UNVELL_MACRO_COUNT = 7
};

/* ---- implemented by the core ---------------------------------------- */

/* Expands one invocation of macro `kind` (an UNVELL_MACRO_* value).
   Consumes `input`, a stream. Returns the expansion,
   a stream the host then owns. On an internal fault the core has called
   `unvell_fault` before returning, and what it returns is meaningless. */
unvell_handle unvell_expand(uint32_t kind, unvell_handle input);

/* ---- implemented by the host ---------------------------------------- */

/* Records an internal fault of the core: an invariant found broken. The
   host copies `message`; the first recorded fault wins. The invocation
   then ends in a panic with that message instead of an expansion. */
void unvell_fault(unvell_bytes message);

/* Gives back a stream, tree or iterator that the caller owns. 0 is
   ignored. */
void unvell_release(unvell_handle handle);

/* A new empty stream, owned by the caller. */
unvell_handle unvell_stream_new(void);

/* A copy of `stream`, owned by the caller; `stream` stays as it was. */
unvell_handle unvell_stream_clone(unvell_handle stream);

/* Appends `tree` to `stream`. Consumes `tree`. */
void unvell_stream_push(unvell_handle stream, unvell_handle tree);

/* Appends all trees of `other` to `stream`, in order. Consumes `other`. */
void unvell_stream_extend(unvell_handle stream, unvell_handle other);

/* Appends every tree left in `iter` to `stream`, in order. `iter` stays
   valid and owned by the caller, and is empty afterwards. */
void unvell_stream_extend_iter(unvell_handle stream, unvell_handle iter);

/* An iterator over the top-level trees of `stream`, owned by the caller.
   Consumes `stream`. */
unvell_handle unvell_stream_into_iter(unvell_handle stream);

/* Takes the next top-level tree out of `iter`, owned by the caller, or
   returns 0 at the end. A group is one tree. */
unvell_handle unvell_iter_next(unvell_handle iter);

/* One of the UNVELL_TREE_* values. */
uint32_t unvell_tree_kind(unvell_handle tree);

/* Where `tree` was written; for a group, the whole group. */
unvell_handle unvell_tree_span(unvell_handle tree);

/* `tree` carries `span` from then on; for a group its opening, closing
   and whole span alike. */
void unvell_tree_set_span(unvell_handle tree, unvell_handle span);

/* Source text of `tree`: for a literal its text as written (prefix, hashes,
   quotes, escapes unprocessed, suffix), for any other tree its written
   form. The bytes are UTF-8 and stay valid until the invocation ends; the
   core copies what it keeps. */
unvell_bytes unvell_tree_to_string(unvell_handle tree);

/* The span of the invocation. */
unvell_handle unvell_span_call_site(void);

/* A span at the source location of `span` whose names resolve as at
   `other` (hygiene); a host without hygiene may return `span`. */
unvell_handle unvell_span_resolved_at(unvell_handle span, unvell_handle other);

/* A new identifier tree named `name` (UTF-8) with `span`, owned by the
   caller. */
unvell_handle unvell_ident_new(unvell_bytes name, unvell_handle span);

/* A new punctuation tree with character `ch` and `spacing` (an
   UNVELL_SPACING_* value) at the call site, owned by the caller. */
unvell_handle unvell_punct_new(uint32_t ch, uint32_t spacing);

/* The character and the UNVELL_SPACING_* value of punctuation `tree`. */
uint32_t unvell_punct_char(unvell_handle tree);
uint32_t unvell_punct_spacing(unvell_handle tree);

/* A new group tree with `delimiter` (an UNVELL_DELIMITER_* value) around
   `stream`, at the call site, owned by the caller. Consumes `stream`. */
unvell_handle unvell_group_new(uint32_t delimiter, unvell_handle stream);

/* The UNVELL_DELIMITER_* value of group `tree`. */
uint32_t unvell_group_delimiter(unvell_handle tree);

/* A copy of the trees inside group `tree`, without its delimiters, owned by
   the caller. */
unvell_handle unvell_group_stream(unvell_handle tree);

/* Parses `text` (UTF-8) as exactly one literal, at the call site, owned by
   the caller; returns 0 when it is no literal (the host's lexing error) or
   not UTF-8. */
unvell_handle unvell_literal_from_str(unvell_bytes text);

/* A new string literal whose value is exactly `text` (UTF-8), at the call
   site, owned by the caller. */
unvell_handle unvell_literal_string(unvell_bytes text);

#ifdef __cplusplus
}
#endif

#endif /* UNVELL_HOST_H */
