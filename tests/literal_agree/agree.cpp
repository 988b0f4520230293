// Checks validity_cases.inc against rustc: every row becomes a literal of
// its form in a file of its own, rustc (edition 2021) compiles it, and
// whether it refuses, warns or accepts must be the row's outcome. Run by
// run.sh; $RUSTC picks the compiler.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

enum class Form { S, R, B, RB };
enum class Outcome { Valid, Warns, Invalid };

struct Row {
  template <size_t N>
  Row(Form f, const char (&text)[N], Outcome o) : form(f), content(text, N - 1), outcome(o) {}
  Form form;
  std::string content;
  Outcome outcome;
};

constexpr Form S = Form::S;
constexpr Form R = Form::R;
constexpr Form B = Form::B;
constexpr Form RB = Form::RB;
constexpr Outcome Valid = Outcome::Valid;
constexpr Outcome Warns = Outcome::Warns;
constexpr Outcome Invalid = Outcome::Invalid;

// clang-format off
const Row kRows[] = {
#include "validity_cases.inc"
};
// clang-format on

const char* outcome_name(Outcome o) {
  return o == Outcome::Valid ? "valid" : o == Outcome::Warns ? "warns" : "invalid";
}

// The literal as a user would write it; a raw one gets one hash more than
// any `"#...` run in its content.
std::string literal(const Row& row) {
  const bool raw = row.form == Form::R || row.form == Form::RB;
  const bool bytes = row.form == Form::B || row.form == Form::RB;
  std::string hashes;
  if (raw) {
    size_t most = 0;
    for (size_t i = row.content.find('"'); i != std::string::npos;
         i = row.content.find('"', i + 1)) {
      size_t run = 0;
      while (i + 1 + run < row.content.size() && row.content[i + 1 + run] == '#') ++run;
      if (run > most) most = run;
    }
    hashes.assign(most + 1, '#');
  }
  std::string out = bytes ? "b" : "";
  if (raw) out += "r" + hashes;
  out += '"' + row.content + '"' + hashes;
  return out;
}

std::string shown(const std::string& s) {
  std::string out;
  char hex[8];
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

}  // namespace

int main() {
  const char* rustc = getenv("RUSTC");
  if (rustc == nullptr || *rustc == '\0') rustc = "rustc";
  char dir[] = "/tmp/literal_agree.XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    perror("mkdtemp");
    return 2;
  }
  int mismatches = 0;
  size_t index = 0;
  for (const Row& row : kRows) {
    const std::string base = std::string(dir) + "/case" + std::to_string(index++);
    const std::string source = base + ".rs";
    const std::string log = base + ".log";
    FILE* f = fopen(source.c_str(), "wb");
    if (f == nullptr) {
      perror("fopen");
      return 2;
    }
    const std::string text = "pub fn f() {\n    let _ = " + literal(row) + ";\n}\n";
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    const std::string command = std::string("'") + rustc +
                                "' --edition 2021 --crate-type lib --emit=metadata --out-dir '" +
                                dir + "' '" + source + "' 2>'" + log + "'";
    const int status = system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) {
      fprintf(stderr, "could not run %s\n", rustc);
      return 2;
    }
    const std::string messages = read_file(log);
    Outcome got = Outcome::Valid;
    if (WEXITSTATUS(status) != 0) {
      got = Outcome::Invalid;
    } else if (messages.find("warning") != std::string::npos) {
      got = Outcome::Warns;
    }
    if (got != row.outcome) {
      ++mismatches;
      const size_t eol = messages.find('\n');
      printf("MISMATCH %s: table says %s, rustc %s: %s\n", shown(literal(row)).c_str(),
             outcome_name(row.outcome), outcome_name(got), messages.substr(0, eol).c_str());
    }
    remove(source.c_str());
    remove(log.c_str());
  }
  rmdir(dir);
  printf("%zu rows, %d disagree with rustc\n", index, mismatches);
  return mismatches == 0 ? 0 : 1;
}
