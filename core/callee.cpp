/*
 * Reads the callee with a small state machine: each turn of the loop takes one token and then
 * moves the state on, stops at the comma, or refuses. The comma is consumed, so the cursor is left
 * at the tree behind it. An invisible group is accepted only in first place and only when its
 * whole content passes the path check.
 */
#include "callee.hpp"

#include "messages.hpp"

namespace unvell {
namespace {

constexpr Str kNotACallee = message_text(MessageId::CalleeNotPath);

// Whether `path` is `::`? ident (`::` ident)*, the whole of it.
bool is_path(const TokenStream& path) noexcept {
  bool after_ident = false;
  uint32_t i = 0;
  while (i < path.size()) {
    const TokenTree& tree = path[i];
    if (!after_ident && tree.kind() == TreeKind::Ident) {
      after_ident = true;
      ++i;
    } else if ((after_ident || i == 0) && i + 1 < path.size() && tree.is_punct(U':') &&
               tree.spacing() == Spacing::Joint && path[i + 1].is_punct(U':')) {
      after_ident = false;
      i += 2;
    } else {
      return false;
    }
  }
  // False for an empty stream and for one that ends in a separator, such as `a::`.
  return after_ident;
}

}  // namespace

Expected<Callee> take_callee(TokenCursor& input) {
  // Where in `::`? ident (`::` ident)* `!`? group? the next token stands.
  enum class At { Start, AfterSeparator, AfterIdent, AfterBang, AfterGroup };
  At at = At::Start;
  Callee callee;
  for (;;) {
    TokenTree tree = input.next();
    if (!tree) {
      // Empty input and `a::` still lack a callee; `a` or `a!(x)` has one and lacks what follows.
      return refuse<Callee>(Span::call_site(),
                            message_text(at == At::Start || at == At::AfterSeparator
                                             ? MessageId::ExpectedCallee
                                             : MessageId::ExpectedCommaAndFormatString));
    }
    const TreeKind kind = tree.kind();
    const bool path_may_go_on = at == At::Start || at == At::AfterIdent;
    // Relies on the order of the enumerators in `At`: from AfterIdent on, the path is complete. In
    // `a::,` the state is AfterSeparator, so the comma is refused at the bottom of the chain.
    if (kind == TreeKind::Punct && tree.as_char() == U',' && at >= At::AfterIdent) break;
    if (kind == TreeKind::Punct && path_may_go_on && tree.as_char() == U':' &&
        tree.spacing() == Spacing::Joint && input.peek().is_punct(U':')) {
      callee.path.push(move(tree));
      callee.path.push(input.next());
      at = At::AfterSeparator;
    } else if (kind == TreeKind::Ident && (at == At::Start || at == At::AfterSeparator)) {
      callee.path.push(move(tree));
      at = At::AfterIdent;
    } else if (kind == TreeKind::Group && at == At::Start && tree.delimiter() == Delimiter::None) {
      // A `$callee:path` fragment of `macro_rules!` arrives in an invisible
      // group: the path is its content, when that is a path.
      TokenStream path = tree.stream();
      if (!is_path(path)) {
        // At what the caller wrote in the fragment (`$e:expr` given
        // `1 + 2`), not at the `$e` in the macro's definition.
        if (path.size() == 0) return refuse<Callee>(tree.span(), kNotACallee);
        Error error(path[0].span(), path[path.size() - 1].span(), kNotACallee);
        return refuse<Callee>(error);
      }
      // A checked path ends in an identifier, so the state matches a path given token by token,
      // and `::`, `!` or a group may follow.
      callee.path.extend(move(path));
      at = At::AfterIdent;
    } else if (kind == TreeKind::Punct && at == At::AfterIdent && tree.as_char() == U'!') {
      callee.path.push(move(tree));
      callee.bang = true;
      at = At::AfterBang;
    } else if (kind == TreeKind::Group && (at == At::AfterIdent || at == At::AfterBang) &&
               tree.delimiter() != Delimiter::None) {
      callee.leading = move(tree);
      at = At::AfterGroup;
    } else if (at == At::AfterGroup || (kind == TreeKind::Literal && at >= At::AfterIdent)) {
      // `a!(x) "s"` and `a "s"` end here, while `a b` gets the refusal below.
      return refuse<Callee>(tree.span(), message_text(MessageId::CommaAfterCallee));
    } else {
      return refuse<Callee>(tree.span(), kNotACallee);
    }
  }
  return callee;
}

}  // namespace unvell
