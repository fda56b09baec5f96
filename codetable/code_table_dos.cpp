// Loading the code table from a DOS path.
#include "codetable/code_table.h"
#include "pc98/dos/dos.h"

namespace {

class DosFileSource : public CodeTableSource {
 public:
  explicit DosFileSource(int handle) : handle_(handle) {}
  size_t read(std::span<uint8_t> buffer) override {
    size_t done = 0;
    // A read error counts as no bytes, so load() sees a short read and clears the table, even when
    // the first part had arrived.
    if (pc98::dos_read(handle_, buffer.data(), buffer.size(), &done) != pc98::dos_err::kOk) return 0;
    return done;
  }

 private:
  int handle_;
};

}  // namespace

bool CodeTable::load(const char* dos_path) {
  int handle = -1;
  if (pc98::dos_open(dos_path, pc98::kOpenRead, &handle) != pc98::dos_err::kOk) {
    // load(source) is not reached on this path, so the earlier table is dropped here.
    clear();
    return false;
  }
  DosFileSource source(handle);
  bool ok = load(source);
  pc98::dos_close(handle);
  return ok;
}
