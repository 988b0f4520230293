#include "core/format_words.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base.hpp"
#include "core/messages.hpp"

namespace unvell {
namespace {

std::string piece(MessageId id, size_t n) {
  Buffer out;
  append_piece(&out, id, n);
  EXPECT_FALSE(out.failed());
  return std::string(out.data(), out.size());
}

// Every message of the table comes back whole from its pieces with a `…`
// between each two, and asking past its last piece adds nothing: a caller
// that writes its parts between the pieces writes the table's words.
TEST(AppendPiece, PiecesAndEllipsesMakeEachLineOfTheTable) {
  const std::string ellipsis = "\xe2\x80\xa6";
  for (const Message& m : kMessages) {
    SCOPED_TRACE(m.first_line);
    const std::string line = m.first_line;
    size_t parts = 0;
    for (size_t at = line.find(ellipsis); at != std::string::npos;
         at = line.find(ellipsis, at + ellipsis.size())) {
      ++parts;
    }
    std::string joined = piece(m.id, 0);
    for (size_t n = 1; n <= parts; ++n) joined += ellipsis + piece(m.id, n);
    EXPECT_EQ(joined, line);
    EXPECT_EQ(piece(m.id, parts + 1), "");
  }
}

TEST(AppendPiece, PiecesOfOneMessage) {
  struct Case {
    MessageId id;
    size_t piece;
    const char* want;
  };
  const Case cases[] = {
      {MessageId::Unmatched, 0, "invalid format string: unmatched `}` found"},
      {MessageId::Unmatched, 1, ""},
      {MessageId::Found, 0, "invalid format string: expected `}`, found `"},
      {MessageId::Found, 1, "`"},
      {MessageId::PositionalCounts, 0, ""},  // the line starts with its part
      {MessageId::PositionalCounts, 1, " positional arguments in format string, but "},
      {MessageId::PositionalCounts, 2, ""},
      {MessageId::InvalidReference, 1, " ("},
      {MessageId::InvalidReference, 2, ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(piece(c.id, c.piece), c.want);
  }
}

}  // namespace
}  // namespace unvell
