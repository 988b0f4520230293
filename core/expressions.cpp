#include "expressions.hpp"

#include "keywords.hpp"
#include "messages.hpp"

namespace unvell {
namespace {

// Keywords after which an operand begins: a `<` there opens a qualified
// path (`return <T>::f()`), a `|` a closure (`move |x| x`).
bool begins_operand(Str word) noexcept {
  static constexpr const char* kWords[] = {
      "return", "break", "in",     "if",  "while", "match",  "let",
      "else",   "move",  "yield",  "box", "mut",   "unsafe", "loop",
      "async",  "const", "static", "for", "do",    "become", "ref",
  };
  for (const char* w : kWords) {
    if (word == Str(w)) return true;
  }
  return false;
}

// Keywords that are values or paths: they end an operand as a name does
// (`true x` never parses), and begin one.
bool is_value_keyword(Str word) noexcept {
  return is_one_of(word, kPathKeywords) || word == Str("true") || word == Str("false");
}

// Keywords that begin an operand and can follow none: right after an
// operand rustc refuses them (`x if c {}`, `g() match y {}`). Only those
// no construct puts behind a name: `const` follows `&raw`, `mut` follows
// `ref`, `move` follows `async`, `in` and `as` follow operands.
bool begins_operand_only(Str word) noexcept {
  static constexpr const char* kWords[] = {
      "if", "match", "loop", "while", "unsafe", "return", "break", "let", "continue",
  };
  if (is_value_keyword(word)) return true;
  for (const char* w : kWords) {
    if (word == Str(w)) return true;
  }
  return false;
}

// Keywords whose `<` lists lifetimes bound for the type or closure after
// it: `for<'a> Fn(&'a u8)` goes on after the `>`.
bool is_binder(Str word) noexcept { return word == Str("for") || word == Str("unsafe"); }

// What the last punctuation may have begun.
enum class Behind : uint8_t {
  Other,
  JointColon,   // a joint `:` before another `:`
  DoubleColon,  // the second colon of `::`
  JointHyphen,  // a joint `-`: perhaps the first half of `->`
  JointDot,     // a joint `.` before another `.`: a range
  Quote,        // `'` of a lifetime or label: the name after it is no operand
  Hash,         // `#` of an attribute: the group after it is no operand
  Field,        // a lone `.`: the word after it is a field or a method
  Arguments,    // the `>` that closed a type's generic arguments
};

// Whether the tree fed last ended an operand, so that another right after
// it stands side by side with it.
enum class Ended : uint8_t {
  No,
  Yes,   // a literal, a group, `?`, a field
  List,  // the `>` closing a list: a path may go on with a struct's fields
  Word,  // an identifier: yes unless it is a keyword that is no value
};

enum class Frame : uint8_t { Angle, Params };

class Scanner {
 public:
  explicit Scanner(TokenStream& out) noexcept : out_(out) {}

  // Whether a comma ahead separates expressions.
  bool at_top() const noexcept { return depth_ == 0; }
  bool sure() const noexcept { return depth_ == 0 && !overflow_; }
  // Whether rustc's parser may take what was fed: not when a list or a
  // closure's parameters never closed, when it held what no expression
  // holds, or when comparisons chained.
  bool parses() const noexcept { return !refused_ && !chained_ && (depth_ == 0 || overflow_); }

  // Takes `tree` (already appended to the output at `index`) into account;
  // `next` and `after` are the two trees after it, if any.
  void feed(uint32_t index, TreeRef next, TreeRef after) noexcept {
    const TokenTree& tree = out_[index];
    if (first_) {
      start_ = index;
      first_ = false;
    }
    const Behind behind = behind_;
    behind_ = Behind::Other;
    const Ended ended = ended_;
    ended_ = Ended::No;
    switch (tree.kind()) {
      case TreeKind::Punct:
        // A label begins an operand (`'l: loop {}`); a lifetime follows no
        // operand but in a list, or after a keyword (`break 'l`).
        if (depth_ == 0 && ended != Ended::No && tree.is_punct(U'\'')) {
          side_by_side(index, ended, false);
        }
        // A field, a method or `?` right after a cast's type: rustc refuses
        // them ("cast cannot be followed by a method call").
        if ((tree.is_punct(U'?') || (tree.is_punct(U'.') && behind != Behind::JointDot &&
                                     !(tree.spacing() == Spacing::Joint && next.is_punct(U'.')))) &&
            type_ended(index, ended)) {
          refused_ = true;
        }
        {
          const uint32_t depth = depth_;
          const bool joint = tree.spacing() == Spacing::Joint;
          punct(index, tree.as_char(), joint, behind, next, after);
          if (depth == 0 && depth_ == 0) {
            operator_char(tree.as_char(), joint, next, after);
          } else if ((depth == 0) != (depth_ == 0) && !(in_angle(depth) || in_angle(depth_))) {
            comparisons_ = 0;  // a closure's parameters, then its body
          }
        }
        break;
      case TreeKind::Ident:
        if (behind == Behind::Quote) {  // a lifetime or a label
          if (depth_ == 0) comparisons_ = 0;
          break;
        }
        if (depth_ > 0) break;  // in a list or a closure's parameters
        if (comparisons_ > 0 && behind != Behind::Field) {
          // A keyword may begin an operand that takes in what follows
          // (`a < return b > c`), or a type (`as *const T`): only `as` and
          // values are sure to leave the comparison open.
          const Str this_word = word(index);
          if (is_any_keyword(this_word) && !is_value_keyword(this_word) && this_word != Str("as")) {
            comparisons_ = 0;
          }
        }
        if (ended != Ended::No) side_by_side(index, ended, true);
        // A field or a method's name ends an operand, even a keyword's
        // (`x.await`, `x.match`).
        ended_ = behind == Behind::Field ? Ended::Yes : Ended::Word;
        if (type_) {
          type_start_ = false;
          operand_start_ = false;
          break;
        }
        // Whether the word is a keyword matters only to a later `<`, `|`,
        // `&` or `*`: ask for its text then, and for most arguments never.
        if (pending_count_ == kPending) resolve();
        pending_[pending_count_++] = index;
        break;
      case TreeKind::Group:
        if (behind == Behind::Hash) break;
        if (depth_ > 0) break;
        // What an invisible group holds is no operand for sure: a proc
        // macro may put any tokens in one, and rustc reads them as if the
        // group were not there.
        if (tree.delimiter() != Delimiter::None) ended_ = Ended::Yes;
        // Braces after an operand that is no path (a struct's name) open
        // the block of an `if`, `while`, `match`, `for` or closure only.
        if (tree.delimiter() == Delimiter::Brace &&
            (ended == Ended::Yes || type_ended(index, ended)) && no_block_before(index)) {
          refused_ = true;
        }
        // Nor can a cast be indexed.
        if (tree.delimiter() == Delimiter::Bracket && type_ended(index, ended)) {
          refused_ = true;
        }
        // A block may end a condition (`if a < b {} > c` compares once).
        if (tree.delimiter() == Delimiter::Brace || tree.delimiter() == Delimiter::None) {
          comparisons_ = 0;
        }
        pending_count_ = 0;
        type_ = type_start_ = false;
        operand_start_ = false;
        break;
      case TreeKind::Literal:
        if (depth_ > 0) break;
        if (ended != Ended::No) side_by_side(index, ended, false);
        ended_ = Ended::Yes;
        pending_count_ = 0;
        type_ = type_start_ = false;
        operand_start_ = false;
        break;
    }
  }

 private:
  static constexpr uint32_t kFrames = 64;
  static constexpr uint32_t kPending = 8;

  Frame top() const noexcept { return depth_ <= kFrames ? frames_[depth_ - 1] : Frame::Angle; }
  void push(Frame frame) noexcept {
    if (depth_ < kFrames) {
      frames_[depth_] = frame;
    } else {
      overflow_ = true;  // deeper than any real argument; the split is a guess
    }
    if (depth_ < UINT32_MAX) ++depth_;
  }
  void pop() noexcept { --depth_; }

  // Whether the tree before `index` ended a type at the top level, as a
  // name (`as u8`) or a list (`as Id<u8>`); `ended` is what it left. A
  // keyword leaves the type open (`as *const [u8]`), but values do not.
  bool type_ended(uint32_t index, Ended ended) noexcept {
    if (depth_ > 0) return false;
    // `as T` is two words side by side, not yet looked at: look now, and
    // only then (`a.b` asks nothing).
    if (!type_ && ended == Ended::Word && pending_count_ >= 2 && index >= 2 &&
        out_[index - 2].kind() == TreeKind::Ident) {
      resolve();
    }
    if (!type_) return false;
    if (ended == Ended::List) return true;
    if (ended != Ended::Word) return false;
    const Str before = word(index - 1);
    return !is_any_keyword(before) || is_value_keyword(before);
  }

  // Whether nothing before `index` in this expression can own a block: no
  // keyword but `as` and values (`if`, `while`, `match`, `unsafe`, `in`),
  // no `->` or `|` of a closure, no label, attribute or invisible group.
  // Cold: only braces right after an operand that is no path ask.
  UNVELL_COLD bool no_block_before(uint32_t index) noexcept {
    for (uint32_t i = start_; i < index; ++i) {
      const TokenTree& tree = out_[i];
      switch (tree.kind()) {
        case TreeKind::Ident: {
          const Str text = tree.to_string();
          if (is_any_keyword(text) && !is_value_keyword(text) && text != Str("as")) return false;
          break;
        }
        case TreeKind::Punct:
          if (tree.is_punct(U'|') || tree.is_punct(U'\'') || tree.is_punct(U'#')) return false;
          if (tree.is_punct(U'-') && tree.spacing() == Spacing::Joint && i + 1 < index &&
              out_[i + 1].is_punct(U'>')) {
            return false;
          }
          break;
        case TreeKind::Group:
          if (tree.delimiter() == Delimiter::None) return false;
          break;
        case TreeKind::Literal:
          break;
      }
    }
    return true;
  }

  // Whether the frame at `depth` (counted from 1; 0 for none) is a list.
  bool in_angle(uint32_t depth) const noexcept {
    return depth > 0 && (depth > kFrames || frames_[depth - 1] == Frame::Angle);
  }

  // Counts the comparisons of one level of operators at the top level:
  // they do not chain, and rustc refuses a second one ("comparison
  // operators cannot be chained") before any operator that binds less
  // tightly than they do (`&&`, `||`, `..`, `=`). `c` is a character of an
  // operator at the top level, `next` and `after` the trees behind it.
  // Anything not known to keep the comparison open ends the count, so a
  // chain is only ever reported where rustc reports one.
  void operator_char(char32_t c, bool joint, TreeRef next, TreeRef after) noexcept {
    if (skip_ > 0) {  // the rest of an operator already counted
      --skip_;
      return;
    }
    const bool joint_next = joint && next;
    const bool then_eq = joint_next && next.is_punct(U'=');
    // The third character of `<<=` or `>>=`.
    const bool then_joint_eq =
        joint_next && next.tree->spacing() == Spacing::Joint && after.is_punct(U'=');
    enum { Keep, Compare, End } what = End;
    switch (c) {
      case U'=':
        what = then_eq ? Compare : End;  // `==`; `=`, `=>`
        skip_ = joint_next && (next.is_punct(U'=') || next.is_punct(U'>')) ? 1 : 0;
        break;
      case U'!':
        what = then_eq ? Compare : Keep;  // `!=`; `!x`, `m!`
        skip_ = then_eq ? 1 : 0;
        break;
      case U'<':
      case U'>':
        if (joint_next && next.is_punct(c)) {  // shifts, `<<=` and `>>=`
          what = then_joint_eq ? End : Keep;
          skip_ = then_joint_eq ? 2 : 1;
        } else {
          what = Compare;  // `<`, `<=`, `>`, `>=`
          skip_ = then_eq ? 1 : 0;
        }
        break;
      case U':':
        what = joint_next && next.is_punct(U':') ? Keep : End;  // `::`; a label's
        skip_ = what == Keep ? 1 : 0;
        break;
      case U'-':
        if (joint_next && next.is_punct(U'>')) {  // `->`
          skip_ = 1;
          break;
        }
        [[fallthrough]];
      case U'+':
      case U'*':
      case U'/':
      case U'%':
      case U'^':
      case U'&':
      case U'|':
        // Assignments, `&&` and `||` bind less tightly; the rest more.
        if (then_eq || ((c == U'&' || c == U'|') && joint_next && next.is_punct(c))) {
          skip_ = 1;
        } else {
          what = Keep;
        }
        break;
      case U'.':
        what = joint_next && next.is_punct(U'.') ? End : Keep;  // ranges; fields
        break;
      case U'?':
        what = Keep;
        break;
      default:
        break;
    }
    if (what == End) {
      comparisons_ = 0;
    } else if (what == Compare) {
      if (comparisons_ > 0) chained_ = true;
      comparisons_ = 1;
    }
  }

  // An identifier, a literal or a label's `'` at `index` right after a
  // tree that may have ended an operand: two operands side by side, which
  // no expression holds, unless the one before is a keyword that is no
  // value (`return x`, `&mut x`, `as u8`, `extern "C"`, `break 'l`) or this
  // one is a keyword that may follow an operand (`x as u8`, `p in it`,
  // `{} else {}`). `ident`: whether the tree at `index` is an identifier.
  void side_by_side(uint32_t index, Ended ended, bool ident) noexcept {
    if (ended == Ended::Word) {
      const Str before = word(index - 1);
      if (is_any_keyword(before) && !is_value_keyword(before)) return;
      // `do yeet value`, where `yeet` is a word of `do`'s.
      if (before == Str("yeet") && index >= 2 && out_[index - 2].kind() == TreeKind::Ident &&
          word(index - 2) == Str("do")) {
        return;
      }
    }
    if (ident) {
      const Str this_word = word(index);
      if (is_any_keyword(this_word) && !begins_operand_only(this_word)) return;
    }
    refused_ = true;
  }

  // The text of the identifier at `index`, asked of the host once: the two
  // identifiers looked at last are kept, since a name beside another is
  // looked at again when a later `<` or `|` needs the words before it.
  Str word(uint32_t index) noexcept {
    for (const Asked& asked : asked_) {
      if (asked.index == index + 1) return asked.text;
    }
    Asked& slot = asked_[next_asked_];
    next_asked_ ^= 1;
    slot = Asked{index + 1, out_[index].to_string()};
    return slot.text;
  }

  // Applies the identifiers taken since the last punctuation that needed
  // none of them.
  void resolve() noexcept {
    for (uint32_t i = 0; i < pending_count_; ++i) {
      const Str word = this->word(pending_[i]);
      if (type_) {
        type_start_ = false;
      } else if (word == Str("as")) {
        type_ = type_start_ = true;
        operand_start_ = false;
      } else {
        operand_start_ = begins_operand(word);
      }
    }
    pending_count_ = 0;
  }

  // A binary or prefix operator: an operand begins behind it, and a type
  // at the top level ends before it.
  void operator_() noexcept {
    pending_count_ = 0;
    operand_start_ = true;
    type_ = type_start_ = false;
  }

  void punct(uint32_t index, char32_t c, bool joint, Behind behind, TreeRef next,
             TreeRef after) noexcept {
    if (continuation_ != 0) {
      // The second (or third) character of `<<`, `<=`, `<<=`, `||`, `|=`:
      // part of the operator before it, not a `<` or `|` of its own.
      const char32_t allowed = continuation_;
      continuation_ = 0;
      if (c == allowed || c == U'=') {
        if (c == U'<' && joint && next.is_punct(U'=')) continuation_ = U'=';
        return;
      }
    }
    const bool in_angle = depth_ > 0 && top() == Frame::Angle;
    const bool in_params = depth_ > 0 && top() == Frame::Params;
    switch (c) {
      case U':':
        if (behind == Behind::JointColon) {
          behind_ = Behind::DoubleColon;
        } else if (joint && next.is_punct(U':')) {
          behind_ = Behind::JointColon;
        }
        // A lone colon changes nothing: in a closure's parameters every
        // `<` opens a list anyway, and at the top level it is a label's.
        return;
      case U'\'':
        behind_ = Behind::Quote;
        return;
      case U'#':
        behind_ = Behind::Hash;
        return;
      case U',':
        // Only inside a list or a closure's parameters: a comma at the top
        // level ends the expression before it is taken.
        return;
      case U'<': {
        if (depth_ == 0 && !type_) resolve();
        // In a type, rustc's parser opens generic arguments at `<`, `<<`
        // and `<-` (`Foo<-1>`), not at `<=` or `<<=`, and not after the
        // arguments it took: `x as u8 <= y` and `x as Id<u8> < y` compare.
        const bool type_opens = type_ && behind != Behind::Arguments &&
                                !(joint && next.is_punct(U'=')) &&
                                !(joint && next.is_punct(U'<') &&
                                  next.tree->spacing() == Spacing::Joint && after.is_punct(U'='));
        const bool opens =
            behind == Behind::DoubleColon || in_angle || in_params || type_opens || operand_start_;
        if (opens) {
          // The lifetimes of `for<'a>` (and `unsafe<'a>`) come before the
          // type or the closure they bind: `for<'a> Fn(&'a u8)`.
          if (depth_ == 0)
            binder_ = index > 0 && out_[index - 1].kind() == TreeKind::Ident &&
                      is_binder(word(index - 1));
          push(Frame::Angle);
          operand_start_ = false;
          type_start_ = false;
          return;
        }
        operator_();
        if (joint && (next.is_punct(U'<') || next.is_punct(U'='))) continuation_ = U'<';
        return;
      }
      case U'>':
        if (in_angle && behind != Behind::JointHyphen) {
          pop();
          operand_start_ = false;
          if (depth_ == 0 && !binder_) {
            ended_ = Ended::List;
            if (type_) behind_ = Behind::Arguments;
          }
          return;
        }
        if (behind == Behind::JointHyphen) {
          // `->`: a return type follows, in a closure or a function type.
          if (depth_ == 0) {
            pending_count_ = 0;
            type_ = type_start_ = true;
            operand_start_ = false;
          }
          return;
        }
        if (depth_ == 0) operator_();
        return;
      case U'|':
        if (in_params) {
          pop();
          operator_();  // the body begins
          return;
        }
        if (depth_ > 0) return;
        resolve();
        if (operand_start_) {
          push(Frame::Params);
          return;
        }
        operator_();
        if (joint && (next.is_punct(U'|') || next.is_punct(U'='))) continuation_ = U'|';
        return;
      case U'-':
        if (joint) behind_ = Behind::JointHyphen;
        if (depth_ == 0) operator_();
        return;
      case U'&':
      case U'*':
        if (depth_ > 0) return;
        resolve();
        if (type_ && type_start_) return;  // `as &T`, `as *const T`
        operator_();
        return;
      case U'.':
        if (depth_ > 0) return;
        if (behind == Behind::JointDot) {
          operator_();  // `..`, `..=`
          return;
        }
        if (joint && next.is_punct(U'.')) {
          behind_ = Behind::JointDot;
          operator_();
          return;
        }
        // A field or a method follows: the operand goes on.
        behind_ = Behind::Field;
        pending_count_ = 0;
        operand_start_ = false;
        type_ = type_start_ = false;
        return;
      case U'?':
        if (depth_ > 0) return;
        ended_ = Ended::Yes;
        pending_count_ = 0;
        operand_start_ = false;  // `x?` is still an operand
        type_ = type_start_ = false;
        return;
      default:
        if (depth_ == 0) operator_();
        return;
    }
  }

  TokenStream& out_;
  uint32_t depth_ = 0;
  Frame frames_[kFrames] = {};
  bool overflow_ = false;
  Behind behind_ = Behind::Other;
  // An operand may begin here: at the start, after an operator or a
  // keyword such as `return`.
  bool operand_start_ = true;
  // In a type at the top level (after `as` or `->`), and at its very start.
  bool type_ = false;
  bool type_start_ = false;
  Ended ended_ = Ended::No;
  // Where in the output the expression begins.
  uint32_t start_ = 0;
  bool first_ = true;
  // Comparisons since the last operator that binds less tightly (0 or 1),
  // and whether a second one came.
  uint8_t comparisons_ = 0;
  bool chained_ = false;
  // Characters of the operator just counted that are still to come.
  uint8_t skip_ = 0;
  // The list open at the top level binds lifetimes (`for<'a>`).
  bool binder_ = false;
  // Something no expression holds was fed: operands side by side, a postfix
  // after a cast, braces after an operand with nothing to own them.
  bool refused_ = false;
  // The character that would continue the operator just taken (besides
  // `=`, which continues each of them), or 0.
  char32_t continuation_ = 0;
  // Identifiers taken since the last punctuation, by index in the output,
  // not yet looked at.
  uint32_t pending_[kPending] = {};
  uint32_t pending_count_ = 0;
  struct Asked {
    uint32_t index;  // one past the tree's index; 0 for none
    Str text;
  };
  Asked asked_[2] = {};
  uint32_t next_asked_ = 0;
};

}  // namespace

Scanned take_expression(TokenCursor& input, TokenStream& out) noexcept {
  Scanner scanner(out);
  Scanned scanned;
  for (;;) {
    if (scanner.at_top() && input.peek().is_punct(U',')) break;
    TokenTree tree = input.next();
    if (!tree) break;
    const uint32_t index = out.size();
    out.push(move(tree));
    if (out.failed()) return Scanned{scanned.trees, false};
    ++scanned.trees;
    scanner.feed(index, input.peek(), input.peek_after());
  }
  scanned.sure = scanner.sure();
  scanned.parses = scanner.parses();
  return scanned;
}

TokenStream take_expression(TokenCursor& input) noexcept {
  TokenStream out;
  take_expression(input, out);
  return out;
}

Expected<TokenStream> take_destination(TokenCursor& input, bool* parses) noexcept {
  TokenStream out;
  const Scanned scanned = take_expression(input, out);
  if (parses != nullptr) *parses = scanned.parses && scanned.trees > 0;
  if (input.peek()) return out;
  // Nothing, or one whole expression and no comma (`writevell!("…")`,
  // `writevell!(out)`): the call lacks a part, which `write!` names in
  // these words from 1.95 on (1.63 and 1.85 say only that the invocation
  // ended). A destination cut short (`out.pick::<u8, "x"`) is still being
  // read when the input ends.
  if (scanned.parses || scanned.trees == 0) {
    return Error(Span::call_site(), message_text(MessageId::WriteDestination));
  }
  return Error(Span::call_site(), message_text(MessageId::EndOfInput));
}

}  // namespace unvell
