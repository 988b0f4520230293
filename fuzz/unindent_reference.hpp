// The unindent rules written as plainly as possible, with copies
// everywhere: the oracle the fast algorithm is held to by the unindent fuzz
// target and the unit tests.
#ifndef UNVELL_FUZZ_UNINDENT_REFERENCE_HPP
#define UNVELL_FUZZ_UNINDENT_REFERENCE_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace unvell::reference {

inline std::string unindent(std::string text, bool preserve) {
  std::vector<std::string> lines;
  if (text.rfind("\r\n", 0) == 0) text.erase(0, 1);
  std::string current;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  lines.push_back(current);
  const bool drop = !preserve && !text.empty() && text[0] == '\n';

  std::size_t common = 0;
  bool found = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t n = lines[i].find_first_not_of(" \t");
    if (n == std::string::npos) continue;
    if (!found || n < common) common = n;
    found = true;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= 2 || (i == 1 && !drop)) out += '\n';
    if (i == 0) {
      out += lines[0];
    } else if (lines[i].size() > common) {
      out += lines[i].substr(common);
    }
  }
  return out;
}

}  // namespace unvell::reference

#endif  // UNVELL_FUZZ_UNINDENT_REFERENCE_HPP
