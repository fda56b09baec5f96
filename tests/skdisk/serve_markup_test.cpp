// The web server's escaping and its choice of language, case by case.
#include <gtest/gtest.h>

#include "skdisk/serve/markup.h"
#include "skdisk/serve/pages.h"

namespace {

using skdisk::serve::csv_field;
using skdisk::serve::html;

// Each byte of a broken sequence gets its own U+FFFD, so half a kanji gives two, while a
// well-formed but refused character such as U+0085 gives one for both its bytes. Tab and line feed
// pass unchanged; the other ASCII controls tried here become visible pictures.
TEST(ServeMarkup, HtmlLeavesNothingThatEndsATextOrAttributeOrIsNoText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;"},
      {"a\tb\nc", "a\tb\nc"},
      {std::string("\x00\x01\x1b\x7f", 4),
       "\xE2\x90\x80\xE2\x90\x81\xE2\x90\x9B\xE2\x90\xA1"},          // U+2400 U+2401 U+241B U+2421
      {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // no UTF-8
      {"\xE3\x81", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // half a character
      {"\xC2\x85", "\xEF\xBF\xBD"},                                  // C1 control U+0085
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                              // noncharacter U+FFFE
      {"港\xC2\xA2\xF3\xB0\x80\x81", "港\xC2\xA2\xF3\xB0\x80\x81"},  // kanji, cent sign, U+F0001 kept
  };
  for (const auto& c : cases) EXPECT_EQ(html(c.in), c.out) << c.in;
}

TEST(ServeMarkup, CsvFieldsQuoteAndDefuseFormulas) {
  EXPECT_EQ(csv_field("a\"b,c\r\nd"), "\"a\"\"b,c\r\nd\"");
  // The apostrophe goes inside the quotes, so =1+1 comes out as "'=1+1" and a spreadsheet takes it
  // as text.
  for (const char* formula : {"=1+1", "+1", "-1", "@SUM(A1)"})
    EXPECT_EQ(csv_field(formula), std::string("\"'") + formula + "\"") << formula;
}

TEST(ServeMarkup, QueryStringsEncodeEverythingButTheUnreserved) {
  // A parameter with an empty value, here year, is dropped with its name. The space becomes %20,
  // not a plus sign, and 港 is encoded byte by byte.
  EXPECT_EQ(skdisk::serve::query_string({{"q", "港 &=/?#"}, {"year", ""}, {"v", "a-b_c.d~"}}),
            "?q=%E6%B8%AF%20%26%3D%2F%3F%23&v=a-b_c.d~");
}

TEST(ServeLanguage, TheSwitchThenTheCookieThenTheBrowsersWeights) {
  const struct {
    const char* lang;
    const char* cookie;
    const char* accept;
    const char* chosen;
  } cases[] = {
      {"", "", "", "en"},
      {"", "", "ja-JP,ja;q=0.9,en;q=0.8", "ja"},
      {"", "", "en-US,en;q=0.9,ja;q=0.8", "en"},
      {"", "", "en;q=0.5, JA;q=0.8", "ja"},
      {"", "", "fr,de", "en"},
      {"", "ja", "en", "ja"},
      {"en", "ja", "ja", "en"},
      {"xx", "", "ja", "ja"},
  };
  for (const auto& c : cases) {
    skdisk::serve::Request r;
    // An empty lang stays out of the map, as in a request without the switch. In the last case xx
    // is set but not accepted, so the browser's ja decides.
    if (*c.lang) r.params["lang"] = c.lang;
    r.cookie_language = c.cookie;
    r.accept_language = c.accept;
    EXPECT_EQ(skdisk::serve::page_language(r), c.chosen) << c.lang << "|" << c.cookie << "|" << c.accept;
  }
}

}  // namespace
