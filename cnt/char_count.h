// Counting SK manuscripts: per file the characters, the lines and the
// sheets of 400-character manuscript paper (20 x 20) the text fills, each
// line starting a new row of twenty; and the list TX5 asks for in SK work
// file 2, shown on the screen and written to the count list file of TX.ENV.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kSheetColumns = 20;
inline constexpr int kSheetRows = 20;

struct SkCount {
  int64_t characters = 0;  // every character word; a gaiji reference is one
  int64_t lines = 0;       // line ends, and a last line without one
  int64_t rows = 0;        // rows of twenty on manuscript paper
  int64_t sheets() const { return (rows + kSheetRows - 1) / kSheetRows; }
  void add(const SkCount& o) {
    characters += o.characters;
    lines += o.lines;
    rows += o.rows;
  }
};

// Counts a stream of SK words (after the key expansion); next() answers the
// next word, 0xFFFF at the end of the data.
SkCount count_sk_words(const std::function<uint16_t()>& next);

// SK work file 2 as TX5 writes it.
struct CountRequest {
  std::string heading;  // the first line: volume, data type, files, free space
  char drive = 0;
  std::vector<std::string> names;  // display names
};
// false when the text is not in that form.
bool parse_count_request(const std::string& text, CountRequest* request);

struct CountLine {
  std::string name;
  bool read = false;  // false: the file could not be read
  SkCount count;
};
// The list: the heading, one line per file, the total; lines end in CR LF.
std::string count_list_text(const CountRequest& request, const std::vector<CountLine>& lines);

// The whole run: reads SK work file 2 of the configured work drive, counts
// every file on its floppy, shows the list and writes it to the count list
// file.  The exit code.
int count_main();
