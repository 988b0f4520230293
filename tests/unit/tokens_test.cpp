// What the core hands back to the host besides the expansion: an internal
// fault, once, with its prefix.
#include "core/tokens.hpp"

#include <gtest/gtest.h>

#include "model/model.hpp"

namespace unvell {
namespace {

TEST(InternalFault, ReachesTheHostWithItsPrefix) {
  model::Invocation invocation;
  internal_fault(invocation.host(), InvariantId::LexedBackNoLiteral);
  internal_fault(invocation.host(), InvariantId::NoToken);  // the host keeps the first
  EXPECT_EQ(invocation.fault(),
            "unvell: internal fault: unindented literal does not parse as a literal");
}

// Written without allocating, so the fault that memory ran out still
// reaches the host whole, as does the longest invariant's.
TEST(InternalFault, EveryInvariantWhole) {
  for (const Invariant& row : kInvariants) {
    SCOPED_TRACE(row.text);
    model::Invocation invocation;
    internal_fault(invocation.host(), row.id);
    EXPECT_EQ(invocation.fault(), std::string(kInternalFaultPrefix) + row.text);
  }
}

}  // namespace
}  // namespace unvell
