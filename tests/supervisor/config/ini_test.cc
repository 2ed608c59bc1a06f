/*
 * Checks IniDocument's reading dialect by feeding text to ReadText and comparing Serialize output,
 * which prints each section as "[name]" followed by key=value lines. The parameterized table
 * covers one rule per case, run with three environment variables that are set, empty and unset.
 * The remaining tests cover the line-length limit, ReadFile's refusal of anything but regular
 * files, and loading binary junk and many sections.
 */
#include "supervisor/config/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace orvane::config {
namespace {

// One dialect rule: a label for failure output, the input text and the expected serialization.
struct IniCase {
  const char* rule;
  std::string text;
  std::string want;  // IniDocument::Serialize()
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.rule; }

class IniDialectTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniDialectTest, Reads) {
  // The three variables give ${...} substitution a set, an empty and an unset case; ScopedEnv
  // restores each one when the test ends.
  testing::ScopedEnv set("ORVANE_INI_SET", "val");
  testing::ScopedEnv empty("ORVANE_INI_EMPTY", "");
  testing::ScopedEnv unset("ORVANE_INI_UNSET", std::nullopt);
  IniDocument doc;
  doc.ReadText(GetParam().text);
  EXPECT_EQ(doc.Serialize(), GetParam().want) << GetParam().rule;
}

// Repeated sections merge, with later keys overwriting earlier ones in place, and keys before any
// section land in "default". Triple quotes, trailing backslashes and lines indented past the key
// continue a value. An inline ";" or "#" starts a comment only after whitespace. ${NAME:-dflt}
// uses the default only when NAME is unset, so an empty NAME stays empty.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniDialectTest,
    ::testing::Values(
        IniCase{"crlf", "[a]\r\nk=v\r\n", "[a]\nk=v\n"},
        IniCase{"no final newline", "[a]\nk=v", "[a]\nk=v\n"},
        IniCase{"blank and comment lines", "\n  ; c\n# c\n[a]\n\n  # c\nk=v\n", "[a]\nk=v\n"},
        IniCase{"sections merge", "[a]\nx=1\ny=2\n[b]\nz=3\n[a]\nx=9\nw=4\n",
                "[a]\nx=9\ny=2\nw=4\n[b]\nz=3\n"},
        IniCase{"section name trimmed, case kept", "[ Program:A ]\nk=v\n", "[Program:A]\nk=v\n"},
        IniCase{"not a section line", "[a]\n[b] ; note\nk=v\n", "[a]\nk=v\n"},
        IniCase{"bracket key line", "[a]\n[b]=c\n", "[a]\n[b]=c\n"},
        IniCase{"colon separator, first wins", "[a]\nk: v=w\nm = x:y\n", "[a]\nk=v=w\nm=x:y\n"},
        IniCase{"empty key and no separator ignored", "[a]\n=v\njunk line\nk=v\n", "[a]\nk=v\n"},
        IniCase{"keys before any section", "k=v\n[a]\nx=1\n", "[default]\nk=v\n[a]\nx=1\n"},
        IniCase{"key case kept", "[a]\nKey=1\nkey=2\n", "[a]\nKey=1\nkey=2\n"},
        IniCase{"triple quotes one line", "[a]\nk = \"\"\"x = y\"\"\"  \n", "[a]\nk=x = y\n"},
        IniCase{"triple quotes multi line", "[a]\nk=\"\"\"first\nsecond\n  third\"\"\"\nn=1\n",
                "[a]\nk=first\nsecond\n  third\nn=1\n"},
        IniCase{"triple quotes unterminated", "[a]\nk=\"\"\"one\ntwo\n", "[a]\nk=one\ntwo\n"},
        IniCase{"lone triple quote opens", "[a]\nk=\"\"\"\nbody\n\"\"\"\n", "[a]\nk=body\n"},
        IniCase{"four quotes", "[a]\nk=\"\"\"\"\nx\"\"\"\n", "[a]\nk=\"\nx\n"},
        IniCase{"backslash continuation", "[a]\nk=one \\\n  two\\\nthree\nn=1\n",
                "[a]\nk=one   twothree\nn=1\n"},
        IniCase{"even backslashes do not continue", "[a]\nk=a\\\\\nn=1\n", "[a]\nk=a\\\nn=1\n"},
        IniCase{"continuation at end of file", "[a]\nk=a\\", "[a]\nk=a\n"},
        IniCase{"indented continuation", "[a]\nk=one\n  two\n\tthree ; c\nn=1\n",
                "[a]\nk=one\ntwo\nthree\nn=1\n"},
        IniCase{"continuation relative to key indent", "[a]\n  k=one\n  n=two\n    more\n",
                "[a]\nk=one\nn=two\nmore\n"},
        IniCase{"indented comment line continues empty", "[a]\nk=one\n  # c\n  two\n",
                "[a]\nk=one\n\ntwo\n"},
        IniCase{"section ends continuation", "[a]\nk=one\n[b]\n  x=1\n", "[a]\nk=one\n[b]\nx=1\n"},
        IniCase{"inline comments", "[a]\nk=v # c\nm=a;b\nn=a#b ;c\no=x \\#y\np=#q\n",
                "[a]\nk=v\nm=a;b\nn=a#b\no=x #y\np=#q\n"},
        IniCase{"escapes", "[a]\nk=a\\tb\\nc\\\\d\\\"e\\q\nm=\\101\\x0041\\x00e9\nz=end\\\\\\\n",
                "[a]\nk=a\tb\nc\\d\"eq\nm=AA\xc3\xa9\nz=end\\\n"},
        IniCase{"short hex escape", "[a]\nk=\\x4z\n", "[a]\nk=x4z\n"},
        IniCase{"octal above 0377 in utf-8", "[a]\nk=\\777\n", "[a]\nk=\xc7\xbf\n"},
        IniCase{"surrogate escape replaced", "[a]\nk=\\xd800\n", "[a]\nk=\xef\xbf\xbd\n"},
        IniCase{"trim after decoding", "[a]\nk=  v  \n", "[a]\nk=v\n"},
        IniCase{"env substitution",
                "[a]\na=${ORVANE_INI_SET}\nb=[${ORVANE_INI_UNSET}]\nc=${ORVANE_INI_UNSET:-dflt}\n"
                "d=${ORVANE_INI_UNSET:dflt}\ne=[${ORVANE_INI_EMPTY:-dflt}]\nf=${ORVANE_INI_SET:-dflt}\n"
                "g=$HOME $ {x}\nh=\\\\${ORVANE_INI_SET}\ni=keep ${ORVANE_INI_SET\n",
                "[a]\na=val\nb=[]\nc=dflt\nd=dflt\ne=[]\nf=val\ng=$HOME $ {x}\nh=\\${ORVANE_INI_SET}\ni=keep \n"},
        IniCase{"substitution over the joined value", "[a]\nk=${ORVANE_INI_SET}\n  ${ORVANE_INI_SET}x\n",
                "[a]\nk=val\nvalx\n"},
        IniCase{"quotes kept", "[a]\ncommand=\"/bin/x\" 'y'\n", "[a]\ncommand=\"/bin/x\" 'y'\n"}));

// A line longer than kMaxLineLength stops reading. What came before it is kept, and the rest of
// the text, including valid sections, is dropped.
TEST(IniTest, OverLongLineEndsTheFile) {
  std::string text = "[a]\nk=v\n" + std::string(IniDocument::kMaxLineLength + 1, 'x') + "\n[b]\nn=1\n";
  IniDocument doc;
  doc.ReadText(text);
  EXPECT_EQ(doc.Serialize(), "[a]\nk=v\n");
  // A line of exactly the limit is read.
  IniDocument ok;
  // "k=" plus kMaxLineLength - 2 characters makes a line of exactly kMaxLineLength, so the line is
  // kept and the [b] after it is still read.
  ok.ReadText("[a]\nk=" + std::string(IniDocument::kMaxLineLength - 2, 'y') + "\n[b]\n");
  EXPECT_EQ(ok.Section("a")->Get("k")->size(), IniDocument::kMaxLineLength - 2);
  EXPECT_NE(ok.Section("b"), nullptr);
}

// The limit also applies inside a triple-quoted value: the 70000-character line ends the read, and
// only the value's first line is kept.
TEST(IniTest, OverLongLineInsideMultiLineValueEndsTheFile) {
  IniDocument doc;
  doc.ReadText("[a]\nk=\"\"\"one\n" + std::string(70000, 'x') + "\n\"\"\"\n[b]\n");
  EXPECT_EQ(doc.Serialize(), "[a]\nk=one\n");
}

// ReadFile returns false for a missing path, a directory and a FIFO, and true for a regular file,
// whose contents it then holds.
TEST(IniTest, ReadFileRefusesWhatIsNotARegularFile) {
  testing::TempDir dir;
  IniDocument doc;
  EXPECT_FALSE(doc.ReadFile(dir.path() + "/missing.conf"));
  EXPECT_FALSE(doc.ReadFile(dir.path()));
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(doc.ReadFile(fifo));  // would block forever if opened for reading
  EXPECT_TRUE(doc.ReadFile(dir.Write("a.conf", "[a]\nk=v\n")));
  EXPECT_EQ(doc.Serialize(), "[a]\nk=v\n");
}

// Reading arbitrary bytes only has to finish, so no result is checked. Ten thousand sections must
// all load and stay reachable by name.
TEST(IniTest, BinaryJunkAndManySectionsLoad) {
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  IniDocument doc;
  doc.ReadText(junk);
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  IniDocument big;
  big.ReadText(many);
  ASSERT_EQ(big.Sections().size(), 10000u);
  EXPECT_EQ(*big.Section("s9999")->Get("k"), "9999");
}

}  // namespace
}  // namespace orvane::config
