/*
 * Turns a verb's command line into an output form and a list of images, and writes the results one
 * object at a time. RecordWriter counts its objects to know which punctuation a JSON array still
 * needs, and its destructor closes the array, so it must go out of scope before the output is
 * complete.
 */
#include "skdisk/records.h"

#include <algorithm>
#include <iostream>

#include "skdisk/image_list.h"
#include "skdisk/json.h"

namespace skdisk {

std::optional<RecordForm> record_form(Cli& cli) {
  const Options& o = cli.o();
  if (o.json && o.jsonl) {
    cli.usage("--json and --jsonl exclude each other");
    return std::nullopt;
  }
  return o.jsonl ? RecordForm::kJsonLines : o.json ? RecordForm::kJson : RecordForm::kText;
}

void RecordWriter::add(const std::string& object) {
  // In text form neither branch writes, but the count still goes up.
  if (form_ == RecordForm::kJsonLines || (form_ == RecordForm::kJson && !array_)) {
    out_ << object << "\n";
  } else if (form_ == RecordForm::kJson) {
    // The separator goes before each object, since a later one cannot be foreseen: A and B come
    // out as "[", A, ",", B, and the destructor adds "]".
    out_ << (count_ == 0 ? "[\n  " : ",\n  ") << object;
  }
  ++count_;
}

RecordWriter::~RecordWriter() {
  if (form_ == RecordForm::kJson && array_) out_ << (count_ == 0 ? "[]\n" : "\n]\n");
}

int verb_images(Cli& cli, size_t max_rest, std::vector<std::string>* images, std::vector<std::string>* rest,
                bool* several) {
  const Options& o = cli.o();
  images->clear();
  rest->clear();
  if (max_rest == 0) {
    *images = o.args;
  } else if (!o.files_from) {
    // The min keeps the end of the range within an empty argument list.
    images->assign(o.args.begin(), o.args.begin() + std::min<size_t>(1, o.args.size()));
    if (!o.args.empty()) rest->assign(o.args.begin() + 1, o.args.end());
  } else {
    *rest = o.args;
  }
  if (o.files_from) {
    std::string error;
    if (!read_image_list(*o.files_from, std::cin, images, &error)) return cli.fail(error);
  }
  *several = o.files_from || images->size() > 1;
  // With max_rest 1, the arguments A B C leave two in rest and end here.
  if (images->empty() || rest->size() > max_rest) return cli.usage();
  return kExitOk;
}

std::string image_error_record(const std::string& path, const std::string& error) {
  return "{\"image\": " + json_string(path) + ", \"error\": " + json_string(error) + "}";
}

bool open_for_records(Cli& cli, const std::string& path, ImageVolume& v, bool labels_only, RecordWriter& records) {
  std::string why;
  if (cli.open_volume(path, v, labels_only, &why)) return true;
  if (!records.text()) records.add(image_error_record(path, why));
  return false;
}

}  // namespace skdisk
