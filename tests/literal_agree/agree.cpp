// Checks validity_cases.inc against rustc: every row becomes a literal of
// its form in a file of its own, rustc (edition 2021) compiles it, and
// whether it refuses, warns or accepts must be the row's outcome. Then the
// same for generated contents (argv[1] of them, 400 by default), whose
// outcome content_is_valid predicts, with the warning it reports beside.
// Run by tests/literal_agree.rs; $RUSTC picks the compiler.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/literal.hpp"
#include "tests/literal_agree/validity_rows.hpp"

namespace {

using unvell::LiteralForm;
using namespace unvell::validity;  // the table's rows and their short names

Outcome predicted(LiteralForm form, const std::string& content) {
  if (!unvell::content_is_valid(unvell::Str(content.data(), content.size()), form)) {
    return Outcome::Invalid;
  }
  return rustc_warns(content, form) ? Outcome::Warns : Outcome::Valid;
}

// Contents joined from pieces that meet every rule: escapes whole and cut
// short, line breaks and what a continuation skips, quotes, bytes that are
// not ASCII or not UTF-8. A fixed seed keeps runs comparable.
std::vector<Row> generated_rows(int count) {
  static const char* const kPieces[] = {
      // Characters as written.
      "a", "0", "u", "#", "'", "\"", " ", "\t", "\n", "\r", "\x0c", "\xc2\xa0", "\xc3\xa9",
      "\xe3\x80\x80", "\xff",
      // Escapes, whole.
      "\\n", "\\0", "\\'", "\\\\", "\\\"", "\\q", "\\x7f", "\\x80", "\\xff", "\\x4g", "\\u{41}",
      "\\u{10FFFF}", "\\u{110000}", "\\u{D800}", "\\u{1_}", "\\u{_1}", "\\u{}", "\\u{0000041}",
      // Escapes in pieces.
      "\\", "\\x", "7f", "80", "g", "\\u{", "}", "_", "1", "10FFFF", "D800",
      // Line continuations.
      "\\\n", "\\\r\n", "\\\n\n", "\\\n \x0c", "\\\n\r\n ", "\\\n \r "};
  const size_t pieces = sizeof kPieces / sizeof kPieces[0];
  const LiteralForm forms[] = {S, S, S, B, B, R, RB};
  uint32_t state = 2021;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  std::vector<Row> rows;
  for (int n = 0; n < count; ++n) {
    const LiteralForm form = forms[next() % (sizeof forms / sizeof forms[0])];
    std::string content;
    const uint32_t length = 1 + next() % 6;
    for (uint32_t i = 0; i < length; ++i) content += kPieces[next() % pieces];
    const Outcome outcome = predicted(form, content);
    rows.emplace_back(form, std::move(content), outcome);
  }
  return rows;
}

const char* outcome_name(Outcome o) {
  return o == Outcome::Valid ? "valid" : o == Outcome::Warns ? "warns" : "invalid";
}

bool is_raw(LiteralForm form) { return form == R || form == RB; }

// The literal as a user would write it; a raw one gets one hash more than
// any `"#...` run in its content.
std::string literal(const Row& row) {
  std::string hashes;
  if (is_raw(row.form)) {
    size_t most = 0;
    for (size_t i = row.content.find('"'); i != std::string::npos;
         i = row.content.find('"', i + 1)) {
      size_t run = 0;
      while (i + 1 + run < row.content.size() && row.content[i + 1 + run] == '#') ++run;
      if (run > most) most = run;
    }
    hashes.assign(most + 1, '#');
  }
  std::string out = row.form == B || row.form == RB ? "b" : "";
  if (is_raw(row.form)) out += "r" + hashes;
  out += '"' + row.content + '"' + hashes;
  return out;
}

std::string shown(const std::string& s) {
  std::string out;
  char hex[8];
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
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

// Compiles `row`'s literal in `dir`; false when it cannot run rustc at all.
bool rustc_outcome(const char* rustc, const std::string& dir, const Row& row, Outcome* got,
                   std::string* first_message) {
  const std::string source = dir + "/case.rs";
  const std::string log = dir + "/case.log";
  const std::string output = dir + "/case.rmeta";
  FILE* f = fopen(source.c_str(), "wb");
  if (f == nullptr) return false;
  const std::string text = "pub fn f() {\n    let _ = " + literal(row) + ";\n}\n";
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  const std::string command = std::string("'") + rustc +
                              "' --edition 2021 --crate-type lib --emit=metadata -o '" + output +
                              "' '" + source + "' 2>'" + log + "'";
  const int status = system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return false;
  const std::string messages = read_file(log);
  *got = Outcome::Valid;
  if (WEXITSTATUS(status) != 0) {
    *got = Outcome::Invalid;
  } else if (messages.find("warning") != std::string::npos) {
    *got = Outcome::Warns;
  }
  *first_message = messages.substr(0, messages.find('\n'));
  remove(source.c_str());
  remove(log.c_str());
  remove(output.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* rustc = getenv("RUSTC");
  if (rustc == nullptr || *rustc == '\0') rustc = "rustc";
  const int generated = argc > 1 ? atoi(argv[1]) : 400;
  char dir[] = "/tmp/literal_agree.XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    perror("mkdtemp");
    return 2;
  }
  struct Batch {
    const char* what;
    std::vector<Row> rows;
  };
  const Batch batches[] = {
      {"table", std::vector<Row>(kRows, kRows + sizeof kRows / sizeof kRows[0])},
      {"generated", generated_rows(generated)},
  };
  int mismatches = 0;
  for (const Batch& batch : batches) {
    int batch_mismatches = 0;
    int counts[3] = {0, 0, 0};
    for (const Row& row : batch.rows) {
      ++counts[static_cast<int>(row.outcome)];
      Outcome got;
      std::string message;
      if (!rustc_outcome(rustc, dir, row, &got, &message)) {
        fprintf(stderr, "could not run %s on %s\n", rustc, shown(literal(row)).c_str());
        return 2;
      }
      if (got == row.outcome) continue;
      ++batch_mismatches;
      printf("MISMATCH (%s) %s: expected %s, rustc %s: %s\n", batch.what,
             shown(literal(row)).c_str(), outcome_name(row.outcome), outcome_name(got),
             message.c_str());
    }
    printf("%s: %zu literals (%d valid, %d warned about, %d invalid), %d disagree with rustc\n",
           batch.what, batch.rows.size(), counts[0], counts[1], counts[2], batch_mismatches);
    mismatches += batch_mismatches;
  }
  rmdir(dir);
  return mismatches == 0 ? 0 : 1;
}
