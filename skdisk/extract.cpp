/*
 * Extracts many images in parallel and reports on them in a fixed order. Each worker loads an
 * image, checks its index and stages its files, then hands the staged set to a group commit, whose
 * callback completes the image later. An image that fails earlier is completed by the worker
 * itself. Every image has its own slot in results and outcomes, so only the manifest queue and the
 * progress line need locks. The totals and messages are made after the commit has finished, when
 * no image is pending.
 */
#include "skdisk/extract.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "pc98/text/charset.h"
#include "skdisk/fsck.h"
#include "skdisk/manifest.h"
#include "skdisk/parallel_for.h"
#include "skdisk/sha256.h"
#include "skdisk/skdisk.h"
#include "skdisk/wording.h"
#include "skfloppy/volume.h"

namespace skdisk {

namespace fs = std::filesystem;

int extract_images(const std::vector<std::string>& images, const fs::path& dir, int jobs, const WriteSettings& settings,
                   const CodeTable& table, bool progress, const ManifestSink& manifest, std::ostream& out,
                   std::ostream& err) {
  const std::vector<fs::path> targets = image_directories(images, dir);
  // This runs before any worker starts, so nothing staged by this run can be there yet.
  remove_stale_staging(dir);
  struct Result {
    int files = 0, kept = 0;
    std::vector<std::string> failures, partial;
    ImageRecord image;
    std::vector<FileRecord> records;
    std::string manifest;  // its lines, until written
    bool finished = false;
  };
  std::vector<Result> results(images.size());
  std::atomic<size_t> done{0};
  std::mutex progress_lock;
  // The manifest is written in the order of the images, each image's lines
  // as soon as those of every image before it are out.
  std::mutex manifest_lock;
  // Both this index and manifest_ok are shared by the threads and may be touched only under
  // manifest_lock.
  size_t manifest_next = 0;
  bool manifest_ok = true;
  // What is left of an image once its files are named (or could not be):
  // its manifest lines and the progress line.
  auto finished = [&](size_t i, ExtractOutcome* o) {
    Result& r = results[i];
    if (o) {
      r.files = o->files;
      r.kept = o->kept;
      r.partial = std::move(o->partial);
      // Appended, not assigned: a commit or staging error may already be in the list and must stay
      // first.
      r.failures.insert(r.failures.end(), o->failures.begin(), o->failures.end());
    }
    if (manifest) {
      // The files' own failures are in their records.
      if (!r.failures.empty() && r.records.empty()) r.image.error = r.failures.front();
      r.manifest = image_record(r.image);
      for (FileRecord& f : r.records) {
        f.image = images[i];
        r.manifest += file_record(f);
      }
      std::vector<FileRecord>().swap(r.records);
      std::lock_guard<std::mutex> hold(manifest_lock);
      r.finished = true;
      // If image 2 finishes first, its lines wait. Image 0 then writes only its own, and image 1
      // writes 1 and 2. After the sink has refused once, the loop still advances and frees the
      // lines but calls it no more.
      while (manifest_next < results.size() && results[manifest_next].finished) {
        std::string& lines = results[manifest_next++].manifest;
        if (manifest_ok) manifest_ok = manifest(lines);
        std::string().swap(lines);
      }
    }
    const size_t n = ++done;
    if (progress) {
      std::lock_guard<std::mutex> hold(progress_lock);
      err << "\rskdisk: extract " << n << "/" << images.size() << " images" << std::flush;
    }
  };
  // The threads stage images while the images staged before them are
  // flushed and named: a few batches of each thread's images in flight.
  const size_t threads = static_cast<size_t>(std::clamp(jobs, 1, 64));
  // These live outside the worker because the commit keeps a pointer to each until its callback
  // runs, when the worker may be on another image. The vector must not be resized meanwhile.
  std::vector<ExtractOutcome> outcomes(images.size());
  // With 2 jobs 4 * 2 gives 8, so the floor of 16 applies; with 8 jobs the figure is 32.
  GroupCommit commit(dir, std::max<size_t>(4 * threads, 16));
  parallel_for<ImageVolume>(images.size(), jobs, [&](ImageVolume& volume, size_t i) {
    Result& r = results[i];
    std::string error;
    ImageRecord& image = r.image;
    image.path = images[i];
    const bool loaded = volume.load(images[i], &error, settings.format, manifest ? &image.sha256 : nullptr);
    const bool indexed = loaded && volume.read_index();
    if (manifest) {
      if (loaded) {
        image.size = volume.file_size();
        image.format = format_name(volume.disk().format);
      } else if (auto sum = sha256_of_file(images[i], nullptr)) {
        // An image that could not be parsed still gets its checksum and size in the manifest, so
        // its record identifies the file.
        image.sha256 = *sum;
        std::error_code ec;
        image.size = fs::file_size(images[i], ec);
      }
      if (indexed) {
        image.read = true;
        const skfloppy::VolumeLabel label(volume.index());
        image.volume = pc98::sjis_to_utf8_lossless(label.name());
        std::string type = label.data_type();
        while (!type.empty() && type.back() == ' ') type.pop_back();
        image.data_type = pc98::sjis_to_utf8_lossless(type);
        image.findings = check_image(volume);
      }
    }
    if (!loaded) {
      r.failures.push_back(error);
    } else if (!indexed) {
      const std::string why = volume.index_error();
      r.failures.push_back("not an SK floppy" + (why.empty() ? "" : " (cylinder 0: " + why + ")"));
    } else {
      ExtractOutcome& o = outcomes[i];
      // Set before staging, so that the file records are collected in this image's result;
      // finished adds the image path to them.
      if (manifest) o.records = &r.records;
      StagedImage staged;
      if (stage_all_files(volume, table, settings, targets[i], &o, &error, true, &staged)) {
        // The index is captured by value, since the worker's parameter is gone when the callback
        // runs. The worker returns without calling finished, so the image counts as done only
        // after its commit.
        commit.add(std::move(staged), &o, [&, i](bool ok, const std::string& why) {
          if (!ok) results[i].failures.push_back(why);
          finished(i, &outcomes[i]);
        });
        return;
      }
      r.failures.push_back(error);
      finished(i, &o);
      return;
    }
    finished(i, nullptr);
  });
  // The callbacks still fill results until this returns, so the totals below must not be taken
  // earlier.
  commit.finish();
  if (progress) err << "\n";

  int files = 0, kept = 0, failed_images = 0, failures = 0, partial = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    files += results[i].files;
    partial += static_cast<int>(results[i].partial.size());
    kept += results[i].kept;
    // Images and messages are counted apart: three failures in one image and one in another read
    // as 4 failures in 2 images.
    if (!results[i].failures.empty()) ++failed_images;
    for (const std::string& p : results[i].partial)
      err << "skdisk: warning: " << images[i] << ": partial: " << p << "\n";
    for (const std::string& f : results[i].failures) {
      err << "skdisk: " << visible(images[i] + ": " + f) << "\n";
      ++failures;
    }
  }
  auto n = [](int count) { return static_cast<size_t>(count); };
  if (kept != 0) err << "skdisk: " << counted(n(kept), "file") << " already there, kept (--no-clobber)\n";
  out << counted(images.size(), "image") << ", " << counted(n(files), "file") << " extracted"
      << (partial == 0 ? "" : " (" + std::to_string(partial) + " of them partial)") << ", "
      << counted(n(failures), "failure") << (failures == 0 ? "" : " in " + counted(n(failed_images), "image")) << "\n";
  // Partial and kept files are reported but do not change the exit code; only the failures do.
  return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace skdisk
