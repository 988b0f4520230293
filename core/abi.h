/* The boundary between the unvell core (C++) and a token host, and the one
 * place where its codes are defined: tree kinds, delimiters, spacings,
 * macro kinds and the steps of an expansion. Both C++ views (core/tokens.hpp,
 * model/model.hpp) take their values from here, and the Rust host's
 * constants are checked against this file by a test.
 *
 * A host is either the Rust adapter over the compiler's proc_macro objects
 * (the unvell-host crate, host/src/: the shims of ffi.rs over the host of
 * host.rs and the expansion of expansion.rs) or the model host
 * used by tests, fuzzers and benchmarks (model/). The host implements
 * every `unvell_*` function below except `unvell_expand`, which the core
 * implements.
 *
 * The boundary is coarse on purpose: the host runs at opt-level 0
 * (CONTRIBUTING.md, "Cost at opt-level 0") and every crossing costs, so
 * one invocation crosses it a handful of times. The host describes the
 * input's top-level tokens in one row; the core asks for a group's
 * contents or a token's text only when it needs them, parses the new
 * literal, and hands back the whole expansion in one list of steps, in
 * which the tokens it passes through are named by number and moved out of
 * the host unchanged.
 *
 * Every host call names the invocation's `unvell_host`, which the host
 * passed to `unvell_expand`. Tokens, spans and texts are the host's and
 * live until the invocation ends (a text may be given back earlier); the
 * core frees nothing of them. A host function never fails on a bad token,
 * span or argument by unwinding or aborting: it records an internal fault
 * (as if by `unvell_fault`) and returns 0 or an empty value; the host turns
 * a recorded fault into a panic once `unvell_expand` has returned.
 *
 * Nothing unwinds across this boundary in either direction.
 *
 * tests/abi_codes.rs reads this file as text to hold the Rust host's codes
 * to it. It takes as a code every piece between a line break, `{`, `,` or
 * `}` that has one `=` and a name starting `UNVELL_` before it, and needs
 * a plain decimal number after it: so each code is an enumerator written
 * `UNVELL_<NAME> = <number>`, named once, and no other such piece holds
 * `UNVELL_` before a lone `=`.
 *
 * The header is C11 as well as C++: two structs give members that no
 * token or step uses together one place, in unions without a name, all
 * of whose members are uint32_t, so that a host without unions (the Rust
 * side reads each one as a plain uint32_t) sees the same layout.
 */
#ifndef UNVELL_ABI_H
#define UNVELL_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  const uint8_t *ptr;
  size_t len;
} unvell_bytes;

/* Values of `unvell_tree.kind`. */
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

/* A host's state of one invocation; the core never looks in. */
typedef struct unvell_host unvell_host;

/* A token of the host, by number, counting up in the order the host
   describes them (a row's tokens are `first`, `first + 1`, ...); where the
   count starts is the host's. 0 is no token. */
typedef uint32_t unvell_token;

/* A source location, by number. 0 is no location (the core never hands it
   over as one); UNVELL_SPAN_CALL_SITE is the invocation's in every
   invocation; the host numbers every other one. */
typedef uint32_t unvell_span;
enum { UNVELL_SPAN_CALL_SITE = 1 };

/* What the core may know of a host token without asking for its text.
   `character` is a punctuation's character and `delimiter` a group's
   UNVELL_DELIMITER_* value; no token has both, so they share their place,
   which holds 0 for the other kinds. `spacing` is a punctuation's
   UNVELL_SPACING_* value, else 0; `span` where it was written, for a group
   the whole group. */
typedef struct {
  uint32_t kind;
  union {
    uint32_t character; /* UNVELL_TREE_PUNCT */
    uint32_t delimiter; /* UNVELL_TREE_GROUP */
  };
  uint32_t spacing;
  unvell_span span;
} unvell_tree;

/* A row of host tokens: tokens `first`, `first + 1`, ... described by
   `trees[0]` to `trees[count - 1]`. */
typedef struct {
  const unvell_tree *trees;
  uint32_t first;
  uint32_t count;
} unvell_trees;

/* Values of `unvell_out.op`:
   TOKEN   host token `token`, with `span` unless that is 0;
   IDENT   an identifier written `text`, with `span`: a plain one, or a
           raw one as `r#name` (never `r#` with `_`, `self`, `Self`,
           `super` or `crate`);
   PUNCT   punctuation `character` with spacing `spacing`, at `span` (0:
           the call site);
   GROUP   a group with delimiter `delimiter` around the steps up to its
           END, at `span` (0: the call site); `trees` is the number of trees
           directly inside it, so that a host can size the group's stream
           before it reads them;
   END     ends the innermost open group;
   STRING  a string literal whose value is exactly `text`, at `span` (0:
           the call site). */
enum {
  UNVELL_OUT_TOKEN = 1,
  UNVELL_OUT_IDENT = 2,
  UNVELL_OUT_PUNCT = 3,
  UNVELL_OUT_GROUP = 4,
  UNVELL_OUT_END = 5,
  UNVELL_OUT_STRING = 6
};

/* One step of an expansion, as `unvell_emit` reads it. Each op uses at
   most one member of each union (see the ops above), and a host reads only
   the one its op names; the others share the place so that a step stays
   32 bytes. */
typedef struct {
  uint32_t op;
  union {
    unvell_token token; /* UNVELL_OUT_TOKEN */
    uint32_t character; /* UNVELL_OUT_PUNCT */
    uint32_t delimiter; /* UNVELL_OUT_GROUP */
  };
  union {
    uint32_t spacing; /* UNVELL_OUT_PUNCT */
    uint32_t trees;   /* UNVELL_OUT_GROUP */
  };
  unvell_span span;
  unvell_bytes text;
} unvell_out;

/* The layouts of the structs above on hosts with 64-bit pointers, in
   bytes: each one's size and the offset of every member past the first
   that a padding could move. Checked by static_assert in core/tokens.cpp
   and, through the Rust host's abi.rs, by a test of that crate. */
enum {
  UNVELL_LAYOUT_BYTES_SIZE = 16,
  UNVELL_LAYOUT_BYTES_LEN = 8,
  UNVELL_LAYOUT_TREE_SIZE = 16,
  UNVELL_LAYOUT_TREE_SPAN = 12,
  UNVELL_LAYOUT_TREES_SIZE = 16,
  UNVELL_LAYOUT_TREES_FIRST = 8,
  UNVELL_LAYOUT_TREES_COUNT = 12,
  UNVELL_LAYOUT_OUT_SIZE = 32,
  UNVELL_LAYOUT_OUT_SPAN = 12,
  UNVELL_LAYOUT_OUT_TEXT = 16,
  UNVELL_LAYOUT_POSITION_SIZE = 24,
  UNVELL_LAYOUT_POSITION_FILE = 8
};

/* ---- implemented by the core ---------------------------------------- */

/* Expands one invocation of macro `kind` (an UNVELL_MACRO_* value) whose
   tokens are `input` (its descriptions valid until the core's first call
   into the host), and hands the expansion to `unvell_emit` once before
   it returns. `rustc_minor` is the release of the compiler that loads the
   crate, 1.`rustc_minor`, or 0 when it is not known: the core follows that
   compiler's rules where releases differ. On an internal fault the core has
   called `unvell_fault`, and what it emitted, if anything, is
   meaningless. */
void unvell_expand(unvell_host *host, uint32_t kind, uint32_t rustc_minor, unvell_trees input);

/* ---- implemented by the host ---------------------------------------- */

/* Records an internal fault of the core: an invariant found broken. The
   host copies `message`; the first recorded fault wins. The invocation
   then ends in a panic with that message instead of an expansion. */
void unvell_fault(unvell_host *host, unvell_bytes message);

/* Describes the trees inside group `group` (a host token), without its
   delimiters, as new host tokens; the descriptions stay valid until the
   next call into the host. The group itself stays as it was. */
unvell_trees unvell_group_trees(unvell_host *host, unvell_token group);

/* Source text of `token`: for a literal its text as written (prefix,
   hashes, quotes, escapes unprocessed, suffix), for any other token its
   written form. The bytes are UTF-8 and stay valid until they are given
   back with `unvell_text_release` or the invocation ends. */
unvell_bytes unvell_token_text(unvell_host *host, unvell_token token);

/* Frees a text of `unvell_token_text` before the invocation ends, so that
   a large literal is not held longer than needed. `text` must be as the
   host returned it; an empty text is ignored. */
void unvell_text_release(unvell_host *host, unvell_bytes text);

/* Parses `text` (UTF-8) as exactly one literal, at the call site, as a new
   host token; 0 when it is no literal (the host's lexing error) or not
   UTF-8. */
unvell_token unvell_literal_from_str(unvell_host *host, unvell_bytes text);

/* A span at the source location of `span` whose names resolve as at
   `other` (hygiene); a host without hygiene may return `span`. */
unvell_span unvell_span_resolved_at(unvell_host *host, unvell_span span, unvell_span other);

/* An empty span at the start of `span`, resolving names as `span` does;
   a host that cannot make one returns `span`. */
unvell_span unvell_span_start(unvell_host *host, unvell_span span);

/* A span over bytes `start` to `end` of the source text of host literal
   `token` (its text as `unvell_token_text` gives it), resolving names as
   the literal does; 0, and no fault, when the host cannot point inside a
   literal (rustc lets a proc macro do so on nightly only) or the bytes are
   none or not inside that text. */
unvell_span unvell_literal_subspan(unvell_host *host, unvell_token token, size_t start, size_t end);

/* Where a token starts in its source file. */
typedef struct {
  uint32_t line;     /* 1-based */
  uint32_t column;   /* 1-based, in characters */
  unvell_bytes file; /* the file's name as the compiler shows it */
} unvell_position;

/* Writes where `token` starts into `out` and returns 1, when the host can
   tell and the source text there is the token's own; else returns 0 and
   leaves `out` as it was. The file's name lives until the invocation ends. */
int unvell_token_position(unvell_host *host, unvell_token token, unvell_position *out);

/* The expansion: `count` steps, read front to back, which make `trees`
   trees at the top level. A host token can go out once; groups must
   balance, and every count must be the number of trees there is. */
void unvell_emit(unvell_host *host, const unvell_out *steps, size_t count, uint32_t trees);

#ifdef __cplusplus
}
#endif

#endif /* UNVELL_ABI_H */
