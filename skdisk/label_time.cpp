#include "skdisk/label_time.h"

#include <ctime>
#include <unordered_map>

#include "skfloppy/volume.h"

namespace skdisk {

std::optional<int64_t> label_mtime(std::string_view yymmdd) {
  const auto d = skfloppy::label_date(yymmdd);
  if (!d) return std::nullopt;
  // mktime reads the time zone afresh at every call, under a lock all
  // threads share; an image's labels hold few dates, so each thread asks
  // once a day.
  thread_local std::unordered_map<int, std::optional<int64_t>> known;
  const int key = (d->year * 100 + d->month) * 100 + d->day;
  const auto hit = known.find(key);
  if (hit != known.end()) return hit->second;
  std::tm tm{};
  tm.tm_year = d->year - 1900;
  tm.tm_mon = d->month - 1;
  tm.tm_mday = d->day;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  std::optional<int64_t> mtime;
  if (t != static_cast<std::time_t>(-1)) mtime = static_cast<int64_t>(t);
  return known.emplace(key, mtime).first->second;
}

}  // namespace skdisk
