#include "scan.hpp"

#include "keywords.hpp"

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

// What the last punctuation may have begun.
enum class Behind : uint8_t {
  Other,
  JointColon,   // a joint `:` before another `:`
  DoubleColon,  // the second colon of `::`
  JointHyphen,  // a joint `-`: perhaps the first half of `->`
  JointDot,     // a joint `.` before another `.`: a range
  Quote,        // `'` of a lifetime or label: the name after it is no operand
  Hash,         // `#` of an attribute: the group after it is no operand
};

enum class Frame : uint8_t { Angle, Params };

class Scanner {
 public:
  explicit Scanner(TokenStream& out) noexcept : out_(out) {}

  // Whether a comma ahead separates expressions.
  bool at_top() const noexcept { return depth_ == 0; }
  bool sure() const noexcept { return depth_ == 0 && !overflow_; }
  // Whether rustc's parser may take what was fed: not when a list or a
  // closure's parameters never closed, or two operands stood side by side.
  bool parses() const noexcept { return !side_by_side_ && (depth_ == 0 || overflow_); }

  // Takes `tree` (already appended to the output at `index`) into account;
  // `next` is the tree after it, if any.
  void feed(uint32_t index, TreeRef next) noexcept {
    const TokenTree& tree = out_[index];
    const Behind behind = behind_;
    behind_ = Behind::Other;
    const TreeKind before = previous_;
    previous_ = behind == Behind::Quote ? TreeKind::Punct : tree.kind();
    if (tree.kind() == TreeKind::Ident && depth_ == 0 &&
        (before == TreeKind::Ident || before == TreeKind::Literal)) {
      side_by_side(index, before);
    }
    switch (tree.kind()) {
      case TreeKind::Punct:
        punct(tree.as_char(), tree.spacing() == Spacing::Joint, behind, next);
        break;
      case TreeKind::Ident:
        if (behind == Behind::Quote) break;  // a lifetime or a label
        if (depth_ > 0) break;               // in a list or a closure's parameters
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
        pending_count_ = 0;
        type_ = type_start_ = false;
        operand_start_ = false;
        break;
      case TreeKind::Literal:
        if (depth_ > 0) break;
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

  // An identifier right after an identifier or a literal: an expression
  // only where one of them is a keyword (`&mut x`, `x as u8`, `return x`)
  // or the two make a type (`as dyn Tr`). Two plain names, or a literal and
  // a name, never parse.
  void side_by_side(uint32_t index, TreeKind before) noexcept {
    if (type_ || is_any_keyword(word(index))) return;
    if (before == TreeKind::Ident && is_any_keyword(word(index - 1))) return;
    side_by_side_ = true;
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

  void punct(char32_t c, bool joint, Behind behind, TreeRef next) noexcept {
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
        const bool opens =
            behind == Behind::DoubleColon || in_angle || in_params || type_ || operand_start_;
        if (opens) {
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
        pending_count_ = 0;
        operand_start_ = false;
        type_ = type_start_ = false;
        return;
      case U'?':
        if (depth_ > 0) return;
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
  // The kind of the tree fed last, a lifetime's name counting as its `'`.
  TreeKind previous_ = TreeKind::Punct;
  bool side_by_side_ = false;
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
    scanner.feed(index, input.peek());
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
  if (!input.peek()) return Error(Span::call_site(), "unexpected end of macro input");
  return out;
}

}  // namespace unvell
