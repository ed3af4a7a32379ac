// Text from blobs and files is shown with what could move or colour the
// terminal, or cut a line, escaped; readable text, UTF-8 included, stays.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program.h"
#include "tools/printable.h"

namespace {

TEST(EscapeText, ControlAndMalformedBytesBecomeEscapes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"notebook 1920x1080", "notebook 1920x1080"},
      {"M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},  // UTF-8 stays
      {std::string("a\x1b[31mb\0c", 9), "a\\x1b[31mb\\x00c"},          // ESC, NUL
      {"tab\there\x7f", "tab\\x09here\\x7f"},                             // C0, DEL
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},                                   // C1 CSI as UTF-8
      {"\xFF\xFE", "\\xff\\xfe"},                                          // not UTF-8
      {"\xE2\x82", "\\xe2\\x82"},                                          // cut short
      {"\xC0\xAF", "\\xc0\\xaf"},                                          // overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                                 // surrogate
      {"abc\xE2\x80\xAE" "def", "abc\\xe2\\x80\\xaedef"},                 // bidi override
  };
  for (const Case& c : cases) EXPECT_EQ(tools::EscapeText(c.in), c.out) << c.out;
}

// The scenario name in the report and a key in an error message reach the
// terminal escaped, and a NUL cuts neither.
TEST(EscapeText, TheProgramShowsFileTextEscaped) {
  const std::string path = ::testing::TempDir() + "/escape-" + std::to_string(getpid()) + ".toml";
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("name = \"a\\u001b[2Jb\\u0000c\"\n", f);
    fclose(f);
  }
  auto r = testing_support::RunProgram("run " + path);
  EXPECT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("scenario: a\\x1b[2Jb\\x00c\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("virtual time:"), std::string::npos) << r.out;
  r = testing_support::RunProgram("run --json " + path);
  EXPECT_NE(r.out.find("\"scenario\": \"a\\u001b[2Jb\\u0000c\""), std::string::npos) << r.out;
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("[machine]\n\"\\u001b[2J\" = 1\n", f);
    fclose(f);
  }
  r = testing_support::RunProgram("run " + path);
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("machine.\\x1b[2J: unknown field"), std::string::npos) << r.out;
  std::remove(path.c_str());
}

}  // namespace
