// The machine-readable output of the reading verbs (info, ls, fsck): one
// JSON object for each image or file, written as one JSON value (--json)
// or one object a line (--jsonl); and the list of images such a verb
// reads, from its arguments or from --files-from.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "skdisk/cli.h"

namespace skdisk {

enum class RecordForm { kText, kJson, kJsonLines };

// The form --json or --jsonl asks for; nullopt after the usage message
// when both are given.
std::optional<RecordForm> record_form(Cli& cli);

class RecordWriter {
 public:
  // array: --json writes the objects as one array (else the only object
  // as it is).
  RecordWriter(std::ostream& out, RecordForm form, bool array) : out_(out), form_(form), array_(array) {}
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  ~RecordWriter();

  bool text() const { return form_ == RecordForm::kText; }
  void add(const std::string& object);

 private:
  std::ostream& out_;
  RecordForm form_;
  bool array_;
  int count_ = 0;
};

// The images a verb reads.  With max_rest 0 every argument is an image,
// and --files-from adds those its list names.  Otherwise the first
// argument is the image and the others (at most max_rest) go to rest; with
// --files-from the images are those of the list and every argument goes
// to rest.  Several is set when there may be more than one image.  The
// exit code after the message when they cannot be had (none at all is a
// bad command line), else kExitOk.
int verb_images(Cli& cli, size_t max_rest, std::vector<std::string>* images, std::vector<std::string>* rest,
                bool* several);

// {"image": PATH, "error": TEXT}: an image that could not be read.
std::string image_error_record(const std::string& path, const std::string& error);

// Opens one image of such a verb (Cli::open_volume); when it cannot be
// opened, after the message, its error record goes to records and the
// answer is false.
bool open_for_records(Cli& cli, const std::string& path, ImageVolume& v, bool labels_only, RecordWriter& records);

}  // namespace skdisk
