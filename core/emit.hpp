// The expansion handed back to the host: the core's trees turned into the
// ABI's steps (`unvell_out`) and given in one list, once per invocation.
#ifndef UNVELL_EMIT_HPP
#define UNVELL_EMIT_HPP

#include <stddef.h>

#include "abi.h"
#include "base.hpp"
#include "tokens.hpp"

namespace unvell {

// Hands `stream` to the host as the expansion, once per invocation; a
// stream that ran out of memory is an internal fault instead.
void emit(unvell_host* host, const TokenStream& stream) noexcept;

// The `unvell_out` steps of `stream`, appended to `steps`; false on a tree
// the host cannot be handed (a made literal or group that lost its parts).
bool append_steps(Vector<unvell_out>& steps, const TokenStream& stream) noexcept;

// How many steps `append_steps` makes of `stream`.
size_t count_steps(const TokenStream& stream) noexcept;

}  // namespace unvell

#endif  // UNVELL_EMIT_HPP
