// The core's table of messages as tests/messages.rs reads it: a row a
// line, the bits of the macros that give it (1 << UNVELL_MACRO_*, in
// decimal), a tab, and its first line.
#include <cstdio>

#include "core/messages.hpp"

int main() {
  for (const unvell::Message& m : unvell::kMessages) {
    std::printf("%u\t%s\n", static_cast<unsigned>(m.macros), m.first_line);
  }
  return 0;
}
