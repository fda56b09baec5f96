// extract: the files of many SK images into host directories, in
// parallel, and the manifest of what was written.  The pieces it is made
// of - host names, label times, writing - have headers of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "codetable/code_table.h"
#include "skdisk/host_names.h"
#include "skdisk/label_time.h"
#include "skdisk/output_files.h"

namespace skdisk {

// Takes the manifest's lines, an image's at a time; false when they cannot
// be written (it is then called no more).
using ManifestSink = std::function<bool(std::string_view lines)>;

// extract: each image into dir/STEM/ with jobs threads; a progress line on
// err when progress is set; the summary of failures (files kept by
// no_clobber counted in a note on err).  With manifest set, the records of
// every image and file go to it in the order of the images.  The exit code.
int extract_images(const std::vector<std::string>& images, const std::filesystem::path& dir, int jobs,
                   const WriteSettings& settings, const CodeTable& table, bool progress, const ManifestSink& manifest,
                   std::ostream& out, std::ostream& err);

}  // namespace skdisk
