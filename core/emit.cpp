/*
 * Flattens a stream of trees into one linear list of steps, in source order, and passes it to the
 * host. A made group becomes a GROUP step, the steps of its children, then an END. `emit` sizes
 * the list first, fills it recursively, and makes its single `unvell_emit` call only when no check
 * has failed.
 */
#include "emit.hpp"

#include <stddef.h>

namespace unvell {
namespace {

// A step `op` at `span`, every member its op does not use 0; the caller
// sets the union members its op names.
unvell_out step_at(uint32_t op, Span span, Str text = Str()) noexcept {
  unvell_out step{};
  step.op = op;
  step.span = span.handle();
  step.text = to_bytes(text);
  return step;
}

}  // namespace

// Recursive: made groups nest only as deep as the core builds them.
bool append_steps(Vector<unvell_out>& steps, const TokenStream& stream) noexcept {
  for (uint32_t i = 0; i < stream.size(); ++i) {
    const TokenTree& tree = stream[i];
    const Span span = tree.span_;
    // A tree that holds a host token goes back as that handle whatever its kind, so such a group
    // is one step and its children are not walked.
    if (tree.token_ != 0) {
      unvell_out step = step_at(UNVELL_OUT_TOKEN, tree.span_set_ ? span : Span());
      step.token = tree.token_;
      steps.push_back(step);
      continue;
    }
    switch (tree.kind()) {
      case TreeKind::Ident:
        steps.push_back(step_at(UNVELL_OUT_IDENT, span,
                                tree.made_ != nullptr ? tree.made_->text.view() : tree.name_));
        break;
      case TreeKind::Punct: {
        unvell_out step = step_at(UNVELL_OUT_PUNCT, span);
        step.character = tree.detail_;
        step.spacing = tree.spacing_;
        steps.push_back(step);
        break;
      }
      case TreeKind::Literal:
        if (tree.made_ == nullptr) return false;
        steps.push_back(step_at(UNVELL_OUT_STRING, span, tree.made_->text.view()));
        break;
      case TreeKind::Group: {
        if (tree.made_ == nullptr) return false;
        unvell_out step = step_at(UNVELL_OUT_GROUP, span);
        step.delimiter = tree.detail_;
        // Counts direct children, not steps: a made `(a, b)` has 3 trees here but takes 5 steps
        // with its GROUP and END.
        step.trees = tree.made_->children.size();
        steps.push_back(step);
        if (!append_steps(steps, tree.made_->children)) return false;
        steps.push_back(step_at(UNVELL_OUT_END, Span()));
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Must branch as `append_steps` does, or the reserved size is off. A made `{ "m" }` gives 1 for
// the group, 1 for its END and 1 for the literal: 3.
size_t count_steps(const TokenStream& stream) noexcept {
  size_t count = stream.size();
  for (uint32_t i = 0; i < stream.size(); ++i) {
    const TokenTree& tree = stream[i];
    if (tree.token_ == 0 && tree.kind() == TreeKind::Group && tree.made_ != nullptr) {
      count += 1 + count_steps(tree.made_->children);  // and the END
    }
  }
  return count;
}

void emit(unvell_host* host, const TokenStream& stream) noexcept {
  if (stream.failed()) {
    internal_fault(host, InvariantId::OutOfMemory);
    return;
  }
  Vector<unvell_out> steps;
  steps.reserve(count_steps(stream));
  if (!append_steps(steps, stream)) {
    internal_fault(host, InvariantId::NoToken);
    return;
  }
  // The pushes are not checked one by one, so this test has to come before the list is handed
  // over.
  if (steps.failed()) {
    internal_fault(host, InvariantId::OutOfMemory);
    return;
  }
  // The last argument counts top-level trees, the one before it all steps.
  unvell_emit(host, steps.data(), steps.size(), stream.size());
}

}  // namespace unvell
