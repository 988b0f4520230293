// What the core hands back to the host besides the expansion: an internal
// fault, once, with its prefix.
#include "core/tokens.hpp"

#include <gtest/gtest.h>

#include "model/model.hpp"

namespace unvell {
namespace {

TEST(InternalFault, ReachesTheHostWithItsPrefix) {
  model::Invocation invocation;
  internal_fault(invocation.host(), "the writer lost its comma");
  internal_fault(invocation.host(), "a second one");  // the host keeps the first
  EXPECT_EQ(invocation.fault(), "unvell: internal fault: the writer lost its comma");
}

}  // namespace
}  // namespace unvell
