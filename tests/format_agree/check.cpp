// Runs check_format on every case of a table and prints one verdict line
// per case, for tests/format_agree.rs to hold against rustc.
//
// A case line is a Rust string literal (plain with escapes, or raw), then
// optionally ` ;; ` and the arguments as Rust source:
//   "{:>w$}" ;; 1, w = 2
// Blank lines and lines starting with `#` are no cases. Output, one line per
// case in order:
//   ok | unsure | rustc-refuses | error<TAB>offset<TAB>argument<TAB>message
// with `-` for an offset or argument that is Str::npos.
//
//   c++ -std=c++17 -Icore core/format.cpp core/format_parse.cpp core/format_words.cpp \
//       core/unicode.cpp tests/format_agree/check.cpp -o check
//   ./check cases.txt
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "format.hpp"
#include "unicode.hpp"

namespace {

void append_utf8(std::string* out, unsigned long c) {
  char bytes[4];
  out->append(bytes, unvell::encode_utf8(static_cast<uint32_t>(c), bytes));
}

// The value of the string literal at the start of `line`; `end` is set to
// the index just behind it. False when it is no literal this driver reads.
bool literal_value(const std::string& line, std::string* value, size_t* end) {
  size_t i = 0;
  if (line.compare(0, 1, "r") == 0) {
    size_t hashes = 0;
    i = 1;
    while (i < line.size() && line[i] == '#') ++hashes, ++i;
    if (i >= line.size() || line[i] != '"') return false;
    const std::string close = "\"" + std::string(hashes, '#');
    const size_t stop = line.find(close, i + 1);
    if (stop == std::string::npos) return false;
    *value = line.substr(i + 1, stop - i - 1);
    *end = stop + close.size();
    return true;
  }
  if (line.empty() || line[0] != '"') return false;
  for (i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      *end = i + 1;
      return true;
    }
    if (c != '\\') {
      value->push_back(c);
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case 'n':
        value->push_back('\n');
        break;
      case 'r':
        value->push_back('\r');
        break;
      case 't':
        value->push_back('\t');
        break;
      case '0':
        value->push_back('\0');
        break;
      case '\\':
        value->push_back('\\');
        break;
      case '\'':
        value->push_back('\'');
        break;
      case '"':
        value->push_back('"');
        break;
      case 'x':
        if (i + 2 >= line.size()) return false;
        value->push_back(static_cast<char>(strtoul(line.substr(i + 1, 2).c_str(), nullptr, 16)));
        i += 2;
        break;
      case 'u': {
        const size_t close = line.find('}', i);
        if (i + 1 >= line.size() || line[i + 1] != '{' || close == std::string::npos) return false;
        append_utf8(value, strtoul(line.substr(i + 2, close - i - 2).c_str(), nullptr, 16));
        i = close;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool ident_char(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The arguments split at top-level commas, as the driver splits them.
std::vector<std::string> split_arguments(const std::string& source) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (in_string) {
      current.push_back(c);
      if (c == '\\' && i + 1 < source.size()) {
        current.push_back(source[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(current));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  current = trim(current);
  if (!current.empty()) parts.push_back(current);
  return parts;
}

struct Argument {
  std::string name;
  std::string expr;
};

Argument read_argument(const std::string& part) {
  size_t i = part.compare(0, 2, "r#") == 0 ? 2 : 0;
  const size_t start = i;
  while (i < part.size() && ident_char(part[i])) ++i;
  size_t eq = i;
  while (eq < part.size() && part[eq] == ' ') ++eq;
  const bool named = i > start && !(part[start] >= '0' && part[start] <= '9') && eq < part.size() &&
                     part[eq] == '=' &&
                     (eq + 1 >= part.size() || (part[eq + 1] != '=' && part[eq + 1] != '>'));
  if (!named) return Argument{"", part};
  return Argument{part.substr(0, i), trim(part.substr(eq + 1))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: check CASES [RUSTC_MINOR]\n";
    return 2;
  }
  // The release of rustc the cases are held to, as the crate learns it.
  const uint32_t rustc_minor = argc == 3 ? static_cast<uint32_t>(std::stoul(argv[2])) : 95;
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty() || line[0] == '#') continue;
    std::string value;
    size_t end = 0;
    if (!literal_value(line, &value, &end)) {
      std::cerr << "not a case: " << line << "\n";
      return 2;
    }
    std::string rest = line.substr(end);
    const size_t sep = rest.find(" ;; ");
    const std::string source = sep == std::string::npos ? "" : rest.substr(sep + 4);
    std::vector<Argument> parsed;
    for (const std::string& part : split_arguments(source)) parsed.push_back(read_argument(part));
    std::vector<unvell::FormatArg> args;
    for (const Argument& a : parsed) {
      args.push_back(unvell::FormatArg{unvell::Str(a.name.data(), a.name.size()),
                                       unvell::Str(a.expr.data(), a.expr.size())});
    }
    unvell::FormatProblem problem;
    unvell::FormatCheck check;
    check.value = unvell::Str(value.data(), value.size());
    check.args = args.data();
    check.count = args.size();
    check.arguments_known = true;
    check.release = unvell::Release(rustc_minor);
    switch (unvell::check_format(check, &problem, nullptr)) {
      case unvell::FormatVerdict::Ok:
        std::cout << "ok\n";
        break;
      case unvell::FormatVerdict::Unsure:
        std::cout << "unsure\n";
        break;
      case unvell::FormatVerdict::RustcRefuses:
        std::cout << "rustc-refuses\n";
        break;
      case unvell::FormatVerdict::Error: {
        std::cout << "error\t";
        if (problem.offset == unvell::Str::npos) {
          std::cout << "-";
        } else {
          std::cout << problem.offset;
        }
        std::cout << "\t";
        if (problem.argument == unvell::Str::npos) {
          std::cout << "-";
        } else {
          std::cout << problem.argument;
        }
        std::cout << "\t" << std::string(problem.first_line.data(), problem.first_line.size())
                  << "\n";
        break;
      }
    }
  }
  return 0;
}
