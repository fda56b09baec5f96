/*
 * Turns a request into a finished response: HTML, JSON, CSV, a static file or a download. answer
 * picks the maker by path, and between reader.begin and reader.end that maker reads the catalogue,
 * reports a ReadFailure through failed, and otherwise formats the rows. Nothing is kept between
 * requests; the language is worked out afresh from the request each time. HTML is built by joining
 * strings, so text from the catalogue or the request has to pass through html() before it goes
 * into a Page.
 */
#include "skdisk/serve/pages.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "skdisk/json.h"
#include "skdisk/serve/file_export.h"
#include "skdisk/serve/markup.h"
#include "skdisk/serve/static_files.h"

namespace skdisk::serve {

namespace {

enum class Lang { kEn, kJa };

// The words of the pages in each language.
struct Words {
  // The two tables below are filled by position, so their entries must follow the order of these
  // members. A member added in the middle needs its text at the same place in both tables, or all
  // later words shift by one. An entry left out at the end would be a null pointer.
  const char* lang;
  const char* other_lang;
  const char* other_name;
  const char* archive;
  const char* search;
  const char* search_button;
  const char* images;
  const char* clean;
  const char* with_problems;
  const char* unreadable;
  const char* files;
  const char* characters;
  const char* by_volume;
  const char* by_year;
  const char* by_type;
  const char* no_volume;
  const char* hits;
  const char* no_hits;
  const char* more_hits;
  const char* previous;
  const char* next;
  const char* narrow;
  const char* year;
  const char* volume;
  const char* data_type;
  const char* condition;
  const char* any;
  const char* image;
  const char* name;
  const char* date;
  const char* line;
  const char* size;
  const char* container;
  const char* findings;
  const char* download_image;
  const char* text;
  const char* download_utf8;
  const char* download_sjis;
  const char* download_words;
  const char* same_text;
  const char* no_text;
  const char* error;
  const char* not_found;
  const char* busy;
  const char* too_slow;
  const char* damaged;
  const char* unavailable;
  const char* page;
  const char* update_count;
  const char* attributes;
  const char* catalogued;
};

// The third entry is the other language's name written in that language, so readers who cannot
// follow this page can still find the switch.
constexpr Words kEnglish = {"en",
                            "ja",
                            "日本語",
                            "The archive",
                            "Search",
                            "Search",
                            "Images",
                            "clean",
                            "with problems",
                            "unreadable",
                            "Files",
                            "Characters",
                            "By volume",
                            "By year of the label dates",
                            "By data type",
                            "(no name)",
                            "Matches",
                            "Nothing matches.",
                            "More matches follow.",
                            "Previous",
                            "Next",
                            "Narrow",
                            "Year",
                            "Volume",
                            "Data type",
                            "Condition",
                            "any",
                            "Image",
                            "SK name",
                            "Date",
                            "Line",
                            "Size",
                            "Container",
                            "fsck's findings",
                            "Download the image file",
                            "Text",
                            "UTF-8 text",
                            "DOS text (Shift-JIS)",
                            "SK words",
                            "Other floppies holding the same text",
                            "No text could be read from this file:",
                            "Error",
                            "Not in the catalogue.",
                            "The catalogue is busy being written; try again in a moment.",
                            "The request took too long and was stopped.",
                            "The catalogue is damaged.",
                            "The catalogue cannot be read now.",
                            "Page",
                            "Update count",
                            "Attributes",
                            "Catalogued"};

// Has the same number of entries in the same order as the English table. The first two are the
// codes compared in language() and written into the lang attribute and the switch link.
constexpr Words kJapanese = {"ja",
                             "en",
                             "English",
                             "アーカイブ",
                             "検索",
                             "検索",
                             "イメージ",
                             "正常",
                             "問題あり",
                             "読めない",
                             "ファイル",
                             "文字数",
                             "ボリューム別",
                             "ラベル日付の年別",
                             "データタイプ別",
                             "（名前なし）",
                             "一致",
                             "一致するものはありません。",
                             "さらに一致があります。",
                             "前へ",
                             "次へ",
                             "絞り込み",
                             "年",
                             "ボリューム",
                             "データタイプ",
                             "状態",
                             "すべて",
                             "イメージ",
                             "SK名",
                             "日付",
                             "行",
                             "サイズ",
                             "コンテナ",
                             "fsckの所見",
                             "イメージファイルをダウンロード",
                             "テキスト",
                             "UTF-8テキスト",
                             "DOSテキスト（シフトJIS）",
                             "SKワード",
                             "同じテキストを持つ他のフロッピー",
                             "このファイルのテキストは読めませんでした：",
                             "エラー",
                             "カタログにありません。",
                             "カタログは書き込み中です。少し待ってからもう一度どうぞ。",
                             "要求に時間がかかりすぎたため中止しました。",
                             "カタログが壊れています。",
                             "今はカタログを読めません。",
                             "ページ",
                             "更新回数",
                             "属性",
                             "登録"};

// The language: the switch (lang=) first, then the cookie it set, then
// the browser's Accept-Language by its weights.
Lang language(const Request& r) {
  const auto given = r.params.find("lang");
  // A lang parameter hides the cookie even when its value is unknown: with lang=fr the cookie is
  // not consulted and the browser's header decides.
  const std::string chosen = given != r.params.end() ? given->second : r.cookie_language;
  if (chosen == "ja") return Lang::kJa;
  if (chosen == "en") return Lang::kEn;
  // -1 stands for a language the header does not name, which is below any weight a browser sends.
  double ja = -1, en = -1;
  size_t at = 0;
  const std::string& a = r.accept_language;
  // Takes one comma-separated item at a time. "ja,en-US;q=0.7,en;q=0.3" leaves ja at 1 and en at
  // 0.7, so the page is Japanese.
  while (at < a.size()) {
    size_t end = a.find(',', at);
    if (end == std::string::npos) end = a.size();
    std::string item = a.substr(at, end - at);
    at = end + 1;
    // Spaces go first, so that "en; q=0.5" is found by the search for ";q=" below.
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    // An item without a weight counts as 1, as HTTP defines it.
    double q = 1;
    if (const size_t semi = item.find(";q="); semi != std::string::npos) {
      // std::atof does not throw: a weight that is no number reads as 0.
      q = std::atof(item.c_str() + semi + 3);
      item.resize(semi);
    }
    std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only the part before the first hyphen matters, so "en-us" and "en-gb" both count as "en",
    // and the larger weight is kept.
    const std::string primary = item.substr(0, item.find('-'));
    if (primary == "ja" && q > ja) ja = q;
    if (primary == "en" && q > en) en = q;
  }
  // A tie, or a header naming neither language, gives English.
  return ja > en ? Lang::kJa : Lang::kEn;
}

// Returns a reference to one of the two constant tables, so callers and Page may hold on to it.
const Words& words(Lang l) { return l == Lang::kJa ? kJapanese : kEnglish; }

// A missing parameter and an empty one look the same to the caller.
std::string param(const Request& r, const char* key) {
  const auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

// A decimal id or page number, nothing else.
bool number(const std::string& s, int64_t* n) {
  // Fifteen digits fit easily into 64 bits, so std::stoll below can neither throw nor overflow.
  // Signs, spaces and the empty string are refused, and *n is then left as it was.
  if (s.empty() || s.size() > 15 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *n = std::stoll(s);
  return true;
}

// The upper bound also limits the offset computed from the page number. *page may already hold an
// out-of-range number when this returns false, so callers must not use it then.
bool page_param(const std::string& s, int64_t* page) { return number(s, page) && *page >= 1 && *page <= kMaxPage; }

// The same page in the other language: the request's parameters, lang changed.
std::string switch_link(const Request& r, const Words& w) {
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& [k, v] : r.params)
    if (k != "lang") params.emplace_back(k, v);
  // The result is a plain address, not yet escaped for HTML; Page does that when it writes the
  // link.
  params.emplace_back("lang", w.other_lang);
  return r.path + query_string(params);
}

// Collects one HTML page. The constructor writes everything up to the opening of main, << appends
// markup exactly as given, and done closes the page. Since << escapes nothing, its callers must
// have escaped their text already.
class Page {
 public:
  Page(const Request& r, const Words& w, const std::string& title, bool search_script = false) : w_(w) {
    out_ += "<!DOCTYPE html>\n<html lang=\"";
    out_ += w.lang;
    out_ +=
        "\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    out_ += html(title);
    out_ += "</title><link rel=\"stylesheet\" href=\"/static/style.css\">";
    if (search_script) out_ += "<script src=\"/static/search.js\" defer></script>";
    out_ += "</head><body><header><a href=\"/\">";
    out_ += html(w.archive);
    // The address holds parameters from the request, so it is escaped as an attribute value.
    // other_lang comes from the constant tables and needs no escaping.
    out_ += "</a> <a class=\"lang\" id=\"lang\" href=\"" + html(switch_link(r, w)) + "\" hreflang=\"" + w.other_lang +
            "\">" + html(w.other_name) + "</a></header><main>";
  }
  Page& operator<<(const std::string& s) {
    out_ += s;
    return *this;
  }
  // Returns a copy with the closing tags and leaves the page as it is, so it belongs after the
  // last <<.
  std::string done() { return out_ + "</main></body></html>\n"; }

 private:
  const Words& w_;
  std::string out_;
};

// q goes back into the field escaped, so a query with a quote in it cannot end the value
// attribute.
std::string search_box(const Words& w, const std::string& q) {
  return "<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\"><input type=\"search\" name=\"q\" "
         "id=\"q\" maxlength=\"200\" autocomplete=\"off\" value=\"" +
         html(q) + "\" aria-label=\"" + html(w.search) + "\"><button type=\"submit\">" + html(w.search_button) +
         "</button></form><ol id=\"live\" class=\"hits\"></ol>";
}

std::string json_bool(bool b) { return b ? "true" : "false"; }
// Used for fields where an empty string means there is no value, so that a JSON reader can tell
// that from text.
std::string json_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

Response json_response(std::string body) {
  Response r;
  r.content_type = "application/json; charset=utf-8";
  r.body = std::move(body);
  return r;
}

// Content type and status stay at Response's defaults; failed and error_page set the status
// afterwards.
Response html_response(std::string body) {
  Response r;
  r.body = std::move(body);
  return r;
}

int status_of(ReadFailure f) {
  switch (f) {
    case ReadFailure::kNotFound: return 404;
    case ReadFailure::kDamaged: return 500;
    // Busy, too slow and the remaining failures share 503, since the same request may succeed
    // later. Damage gets 500, because trying again does not help.
    default: return 503;
  }
}

const char* failure_words(const Words& w, ReadFailure f) {
  switch (f) {
    case ReadFailure::kNotFound: return w.not_found;
    case ReadFailure::kBusy: return w.busy;
    case ReadFailure::kTooSlow: return w.too_slow;
    case ReadFailure::kDamaged: return w.damaged;
    default: return w.unavailable;
  }
}

// Makes the answer for any failed catalogue read, in the form the caller was asked for. The JSON
// error text is in the request's language too, so clients should go by the status and not the
// words.
Response failed(const Request& r, ReadFailure f, bool json) {
  const Words& w = words(language(r));
  Response out;
  if (json) {
    out = json_response(std::string("{\"error\": ") + json_string(failure_words(w, f)) + "}\n");
  } else {
    Page page(r, w, w.error);
    page << "<h1>" + html(w.error) + "</h1><p>" + html(failure_words(w, f)) + "</p>";
    out = html_response(page.done());
  }
  out.status = status_of(f);
  // Only the two passing conditions invite a retry, after two seconds.
  if (f == ReadFailure::kBusy || f == ReadFailure::kTooSlow) out.headers.emplace_back("Retry-After", "2");
  return out;
}

std::string image_link(int64_t id) { return "/image/" + std::to_string(id); }
std::string file_link(int64_t id) { return "/file/" + std::to_string(id); }
std::string shown_volume(const Words& w, const std::string& v) { return v.empty() ? w.no_volume : v; }

// --- the archive ---

Response archive(const Request& r, CatalogReader& reader, bool json) {
  const Words& w = words(language(r));
  catalog::CatalogStats st;
  Browse b;
  std::string error;
  ReadFailure f = reader.stats(&st, &error);
  // browse runs only if stats succeeded, so f holds the first failure and error belongs to it.
  if (f == ReadFailure::kNone) f = reader.browse(&b, &error);
  if (f != ReadFailure::kNone) return failed(r, f, json);
  auto list_json = [](const std::vector<Counted>& list) {
    std::string s = "[";
    for (const Counted& c : list)
      s += std::string(s.size() > 1 ? ", " : "") + "{\"key\": " + json_string(c.key) +
           ", \"images\": " + std::to_string(c.count) + "}";
    return s + "]";
  };
  // The JSON carries raw keys, so a volume without a name is an empty string here, while the page
  // below shows it in words.
  if (json)
    return json_response(
        "{\"images\": " + std::to_string(st.images) + ", \"clean\": " + std::to_string(st.clean) +
        ", \"with_problems\": " + std::to_string(st.with_problems) +
        ", \"unreadable\": " + std::to_string(st.unreadable) + ", \"files\": " + std::to_string(st.files) +
        ", \"characters\": " + std::to_string(st.characters) + ", \"volumes\": " + list_json(b.volumes) +
        ", \"years\": " + list_json(b.years) + ", \"data_types\": " + list_json(b.data_types) + "}\n");
  Page page(r, w, w.archive, true);
  page << "<h1>" + html(w.archive) + "</h1>" + search_box(w, "");
  page << "<dl class=\"counts\"><dt>" + html(w.images) + "</dt><dd>" + std::to_string(st.images) + " (" +
              html(w.clean) + " " + std::to_string(st.clean) + ", " + html(w.with_problems) + " " +
              std::to_string(st.with_problems) + ", " + html(w.unreadable) + " " + std::to_string(st.unreadable) +
              ")</dd><dt>" + html(w.files) + "</dt><dd>" + std::to_string(st.files) + "</dd><dt>" + html(w.characters) +
              "</dt><dd>" + std::to_string(st.characters) + "</dd></dl>";
  // Writes one list of links into /images. `volumes` changes only how an empty key is shown: the
  // words for a nameless volume, or a dash.
  auto section = [&](const char* heading, const char* key, const std::vector<Counted>& list, bool volumes) {
    page << "<section><h2>" + html(heading) + "</h2><ul class=\"browse\">";
    // An empty key is linked as "-", because query_string drops empty values and the link would
    // then lose its narrowing and list everything.
    for (const Counted& c : list)
      page << "<li><a href=\"" + html("/images" + query_string({{key, c.key.empty() ? "-" : c.key}})) + "\">" +
                  html(volumes ? shown_volume(w, c.key) : (c.key.empty() ? "-" : c.key)) + "</a> " +
                  std::to_string(c.count) + "</li>";
    page << "</ul></section>";
  };
  section(w.by_volume, "volume", b.volumes, true);
  section(w.by_year, "year", b.years, false);
  section(w.by_type, "type", b.data_types, false);
  return html_response(page.done());
}

// --- images by volume, year or data type ---

Response images(const Request& r, CatalogReader& reader, bool json) {
  const Words& w = words(language(r));
  Narrowing n;
  // Parameters that are absent stay empty in the narrowing. Their values go to the reader
  // unchecked, so it has to cope with any text.
  n.year = param(r, "year");
  n.volume = param(r, "volume");
  n.data_type = param(r, "type");
  n.condition = param(r, "condition");
  int64_t page_number = 1;
  // No page means page 1, but one that is given and unfit is refused rather than corrected, so
  // "page=0" and "page=x" both get a 400.
  if (!param(r, "page").empty() && !page_param(param(r, "page"), &page_number))
    return error_page(400, "page is a number from 1 to " + std::to_string(kMaxPage), r);
  std::vector<ImageSummary> list;
  bool more = false;
  std::string error;
  // Page numbers start at 1 and offsets at 0, so page 3 skips 2 * kImagesPerPage images. The
  // reader reports in `more` whether further rows follow, which spares a count of the total.
  if (const ReadFailure f = reader.images(n, (page_number - 1) * kImagesPerPage, kImagesPerPage, &list, &more, &error);
      f != ReadFailure::kNone)
    return failed(r, f, json);
  if (json) {
    std::string s = "{\"page\": " + std::to_string(page_number) + ", \"more\": " + json_bool(more) + ", \"images\": [";
    // The separator goes before each entry except the first, so an empty list still gives valid
    // JSON.
    for (size_t k = 0; k < list.size(); ++k) {
      const ImageSummary& i = list[k];
      s += std::string(k ? ",\n " : "\n ") + "{\"id\": " + std::to_string(i.id) + ", \"path\": " + json_string(i.path) +
           ", \"volume\": " + json_string(i.volume) + ", \"data_type\": " + json_string(i.data_type) +
           ", \"fsck\": " + json_string(i.fsck) + ", \"files\": " + std::to_string(i.files) +
           ", \"url\": " + json_string(image_link(i.id)) + "}";
    }
    return json_response(s + "]}\n");
  }
  std::string title = w.images;
  // Gathers the active filters into the heading, in the order year, volume, type, condition. The
  // title holds request text and is escaped where it is used.
  for (const std::string* v : {&n.year, &n.volume, &n.data_type, &n.condition})
    if (!v->empty()) title += " · " + *v;
  Page page(r, w, title);
  page << "<h1>" + html(title) + "</h1><table><thead><tr><th>" + html(w.image) + "</th><th>" + html(w.volume) +
              "</th><th>" + html(w.data_type) + "</th><th>fsck</th><th>" + html(w.files) + "</th></tr></thead><tbody>";
  for (const ImageSummary& i : list)
    page << "<tr><td><a href=\"" + image_link(i.id) + "\">" + html(i.path) + "</a></td><td>" +
                html(shown_volume(w, i.volume)) + "</td><td>" + html(i.data_type) + "</td><td>" + html(i.fsck) +
                "</td><td>" + std::to_string(i.files) + "</td></tr>";
  page << "</tbody></table>";
  if (more) {
    // Repeats the narrowing so that the next page continues the same list; query_string leaves out
    // the filters not set. The language is absent because the lang cookie carries it.
    const std::vector<std::pair<std::string, std::string>> next = {{"year", n.year},
                                                                   {"volume", n.volume},
                                                                   {"type", n.data_type},
                                                                   {"condition", n.condition},
                                                                   {"page", std::to_string(page_number + 1)}};
    page << "<nav class=\"pages\"><a rel=\"next\" href=\"" + html("/images" + query_string(next)) + "\">" +
                html(w.next) + "</a></nav>";
  }
  return html_response(page.done());
}

// --- search ---

std::string hit_json(const SearchHit& s) {
  // Gives the hit as three pieces, text before, match and text after, so a client can mark the
  // match without searching again. A missing date becomes null.
  const catalog::Hit& h = s.hit;
  return "{\"image\": " + json_string(h.image) + ", \"name\": " + json_string(h.name) +
         ", \"slot\": " + std::to_string(h.slot) + ", \"date\": " + json_or_null(h.date) +
         ", \"line\": " + std::to_string(h.line) + ", \"before\": " + json_string(h.before) +
         ", \"match\": " + json_string(h.match) + ", \"after\": " + json_string(h.after) +
         ", \"cut_before\": " + json_bool(h.cut_before) + ", \"cut_after\": " + json_bool(h.cut_after) +
         ", \"image_id\": " + std::to_string(s.image_id) + ", \"file_id\": " + std::to_string(s.file_id) +
         ", \"volume\": " + json_string(s.volume) + ", \"data_type\": " + json_string(s.data_type) +
         ", \"condition\": " + json_string(s.condition) + "}";
}

// form is empty for the HTML page, or "json" or "csv" as taken from the path by answer. Refusals
// from error_page are HTML in all three forms, while failed catalogue reads are JSON when JSON was
// asked for.
Response search(const Request& r, CatalogReader& reader, const std::string& form) {
  const Words& w = words(language(r));
  const bool json = form == "json";
  const std::string q = param(r, "q");
  int64_t page_number = 1;
  if (!param(r, "page").empty() && !page_param(param(r, "page"), &page_number))
    return error_page(400, "page is a number from 1 to " + std::to_string(kMaxPage), r);
  // The limit is in bytes, so a Japanese query reaches it with about a third as many characters as
  // an ASCII one.
  if (q.size() > kMaxQueryBytes) return error_page(400, "the query is too long", r);
  Narrowing n;
  n.year = param(r, "year");
  n.volume = param(r, "volume");
  n.data_type = param(r, "type");
  n.condition = param(r, "condition");
  std::vector<SearchHit> hits;
  bool more = false;
  // Without a query the catalogue is not searched. The page then shows only its two forms, and
  // JSON and CSV come back with no hits.
  if (!q.empty()) {
    std::string error;
    const ReadFailure f = reader.search(q, n, (page_number - 1) * kHitsPerPage, kHitsPerPage, &hits, &more, &error);
    if (f != ReadFailure::kNone) return failed(r, f, json);
  }
  if (json) {
    std::string s = "{\"query\": " + json_string(q) + ", \"page\": " + std::to_string(page_number) +
                    ", \"more\": " + json_bool(more) + ", \"hits\": [";
    // JSON takes the hits in the reader's order, and `more` tells a client whether to ask for the
    // next page.
    for (size_t i = 0; i < hits.size(); ++i) s += (i ? ",\n " : "\n ") + hit_json(hits[i]);
    return json_response(s + "]}\n");
  }
  if (form == "csv") {
    Response out;
    out.content_type = "text/csv; charset=utf-8";
    // Rows end in CR LF as CSV expects. The fields written below must stay in this header's order.
    out.body = "image,name,slot,date,line,before,match,after,volume,data_type,condition\r\n";
    for (const SearchHit& s : hits) {
      const catalog::Hit& h = s.hit;
      // Text fields go through csv_field, which quotes them, so commas and line breaks inside a
      // hit do not split a row. Slot and line are numbers and are written bare.
      out.body += csv_field(h.image) + "," + csv_field(h.name) + "," + std::to_string(h.slot) + "," +
                  csv_field(h.date) + "," + std::to_string(h.line) + "," + csv_field(h.before) + "," +
                  csv_field(h.match) + "," + csv_field(h.after) + "," + csv_field(s.volume) + "," +
                  csv_field(s.data_type) + "," + csv_field(s.condition) + "\r\n";
    }
    return out;
  }
  // The query and narrowing that links on this page carry along. The page number is left out so
  // that at_page can add its own.
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"q", q}, {"year", n.year}, {"volume", n.volume}, {"type", n.data_type}, {"condition", n.condition}};
  // The title starts with the query, which tells several open searches apart. Page escapes it.
  Page page(r, w, q.empty() ? std::string(w.search) : q + " - " + w.search, true);
  page << "<h1>" + html(w.search) + "</h1>" + search_box(w, q);
  // The hidden field repeats the query, since this form is separate from the search box and a
  // browser sends only the submitted form's fields.
  page << "<form class=\"narrow\" action=\"/search\" method=\"get\"><input type=\"hidden\" name=\"q\" value=\"" +
              html(q) + "\"><label>" + html(w.year) +
              " <input name=\"year\" id=\"year\" size=\"4\" maxlength=\"4\" value=\"" + html(n.year) +
              "\"></label> <label>" + html(w.volume) + " <input name=\"volume\" maxlength=\"64\" value=\"" +
              html(n.volume) + "\"></label> <label>" + html(w.data_type) +
              " <input name=\"type\" maxlength=\"16\" value=\"" + html(n.data_type) + "\"></label> <label>" +
              html(w.condition) + " <select name=\"condition\"><option value=\"\">" + html(w.any) + "</option>";
  // The options have no value attribute, so their text is what gets sent. It is not translated for
  // that reason: it must stay the exact condition word. n.condition is a std::string, so ==
  // compares characters and not pointers.
  for (const char* c : {"whole", "partial", "deleted"})
    page << std::string("<option") + (n.condition == c ? " selected" : "") + ">" + c + "</option>";
  page << "</select></label> <button type=\"submit\" id=\"narrow\">" + html(w.narrow) + "</button></form>";
  if (!q.empty()) {
    page << "<p class=\"formats\"><a href=\"" + html("/search.json" + query_string(kept)) + "\">JSON</a> <a href=\"" +
                html("/search.csv" + query_string(kept)) + "\">CSV</a></p>";
    if (hits.empty()) page << "<p id=\"none\">" + html(w.no_hits) + "</p>";
    // Numbering runs on across pages: page 3 starts at 2 * kHitsPerPage + 1.
    page << "<ol class=\"hits\" id=\"hits\" start=\"" + std::to_string((page_number - 1) * kHitsPerPage + 1) + "\">";
    for (const SearchHit& s : hits) {
      const catalog::Hit& h = s.hit;
      // Passes the query along so that the file page can mark it, and jumps to the line, as in
      // "/file/7?q=abc#L12". The fragment matches the id that file() gives to each line. It has to
      // come after the query, or the browser would take the query as part of the fragment.
      const std::string to_file = file_link(s.file_id) + query_string({{"q", q}}) + "#L" + std::to_string(h.line);
      // The context is escaped in pieces around the mark element, so the tags stay intact whatever
      // the text holds. A date that is missing shows as ten dashes, the width of a full date, and
      // a condition is shown only when it is not "whole".
      page << "<li><a class=\"image\" href=\"" + image_link(s.image_id) + "\">" + html(h.image) +
                  "</a> <a class=\"file\" href=\"" + html(to_file) + "\">" + html(h.name) +
                  "</a> <span class=\"date\">" + html(h.date.empty() ? "----------" : h.date) +
                  "</span> <span class=\"line\">" + std::to_string(h.line) + "</span>" +
                  (s.condition != "whole" ? " <span class=\"condition\">" + html(s.condition) + "</span>" : "") +
                  "<div class=\"context\">" + (h.cut_before ? "…" : "") + html(h.before) + "<mark>" + html(h.match) +
                  "</mark>" + html(h.after) + (h.cut_after ? "…" : "") + "</div></li>";
    }
    page << "</ol><nav class=\"pages\">";
    // Page 1 is given an empty value, which query_string drops, so going back to the first page
    // leads to the same address as the search itself.
    auto at_page = [&](int64_t p) {
      auto params = kept;
      params.emplace_back("page", p > 1 ? std::to_string(p) : "");
      return html("/search" + query_string(params));
    };
    if (page_number > 1)
      page << "<a rel=\"prev\" href=\"" + at_page(page_number - 1) + "\">" + html(w.previous) + "</a> ";
    // As `more` is known only for the page just read, there are links to the neighbouring pages
    // but no page count.
    if (more) page << "<a rel=\"next\" id=\"next\" href=\"" + at_page(page_number + 1) + "\">" + html(w.next) + "</a>";
    page << "</nav>";
  }
  return html_response(page.done());
}

// --- an image ---

std::string file_json(const FileRow& f) {
  // Shared by the image and file answers, so a field added here appears in both. A missing date
  // and a missing error become null, while label_date stays a string even when empty.
  return "{\"id\": " + std::to_string(f.id) + ", \"slot\": " + std::to_string(f.slot) +
         ", \"name\": " + json_string(f.name) + ", \"update_count\": " + std::to_string(f.update_count) +
         ", \"attributes\": " + json_string(f.attributes) + ", \"label_date\": " + json_string(f.label_date) +
         ", \"date\": " + json_or_null(f.date) + ", \"size\": " + std::to_string(f.size) +
         ", \"chars\": " + std::to_string(f.chars) + ", \"error\": " + json_or_null(f.error) +
         ", \"condition\": " + json_string(f.condition) + ", \"url\": " + json_string(file_link(f.id)) + "}";
}

// Serves three forms: the page, JSON and the download. All of them read the catalogue entry first,
// so an unknown id is answered with 404 before any file is touched.
Response image(const Request& r, CatalogReader& reader, int64_t id, const std::string& form) {
  const Words& w = words(language(r));
  const bool json = form == "json";
  ImageDetail d;
  std::vector<FileRow> files;
  std::string error;
  if (const ReadFailure f = reader.image(id, &d, &files, &error); f != ReadFailure::kNone) return failed(r, f, json);
  if (form == "download") {
    Response out;
    out.content_type = "application/octet-stream";
    // The image is not read here. A non-empty file_path makes on_request open the file and send it
    // from its descriptor, and if that is no longer possible the client gets a 410.
    out.file_path = d.path;
    // Only the last part of the path is offered as a name, so the directories on the server stay
    // out of this header. A path without a slash is used whole.
    const size_t slash = d.path.rfind('/');
    std::string base = d.path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The name offered is the image's own, in ASCII letters only.
    for (char& c : base)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    // After the replacement the name holds no quote, space or line break, so it can neither end
    // the quoted value nor start another header: "a b.img" is offered as "a_b.img".
    out.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + base + "\"");
    return out;
  }
  if (json) {
    std::string s = "{\"id\": " + std::to_string(d.id) + ", \"path\": " + json_string(d.path) +
                    ", \"sha256\": " + json_string(d.sha256) + ", \"size\": " + std::to_string(d.size) +
                    ", \"format\": " + json_or_null(d.format) + ", \"volume\": " + json_string(d.volume) +
                    ", \"data_type\": " + json_string(d.data_type) + ", \"fsck\": " + json_string(d.fsck) +
                    ", \"problems\": " + json_string(d.problems) + ", \"catalogued\": " + json_string(d.catalogued) +
                    ", \"download\": " + json_string(image_link(d.id) + "/download") + ", \"files\": [";
    // The files are listed in the reader's order, each with its own url, so a client can go on
    // without building addresses.
    for (size_t i = 0; i < files.size(); ++i) s += (i ? ",\n " : "\n ") + file_json(files[i]);
    return json_response(s + "]}\n");
  }
  Page page(r, w, d.path);
  page << "<h1>" + html(d.path) + "</h1><dl class=\"image\"><dt>" + html(w.container) + "</dt><dd>" +
              html(d.format.empty() ? "-" : d.format) + "</dd><dt>" + html(w.size) + "</dt><dd>" +
              std::to_string(d.size) + "</dd><dt>SHA-256</dt><dd class=\"sha\">" + html(d.sha256) + "</dd><dt>" +
              html(w.volume) + "</dt><dd>" + html(shown_volume(w, d.volume)) + "</dd><dt>" + html(w.data_type) +
              "</dt><dd>" + html(d.data_type) + "</dd><dt>fsck</dt><dd>" + html(d.fsck) + "</dd><dt>" +
              html(w.catalogued) + "</dt><dd>" + html(d.catalogued) + "</dd></dl>";
  // The findings section is left out altogether when there are none, and pre keeps the line breaks
  // of those there are.
  if (!d.problems.empty())
    page << "<h2>" + html(w.findings) + "</h2><pre class=\"findings\">" + html(d.problems) + "</pre>";
  page << "<p><a id=\"download\" href=\"" + image_link(d.id) + "/download\">" + html(w.download_image) + "</a></p>";
  page << "<table><thead><tr><th>" + html(w.name) + "</th><th>" + html(w.date) + "</th><th>" + html(w.size) +
              "</th><th>" + html(w.characters) + "</th><th>" + html(w.condition) + "</th></tr></thead><tbody>";
  // A row shows the parsed date, or the label's own text when there is none. If the file could not
  // be read, its error takes the place of the character count.
  for (const FileRow& f : files)
    page << "<tr><td><a href=\"" + file_link(f.id) + "\">" + html(f.name) + "</a></td><td>" +
                html(f.date.empty() ? f.label_date : f.date) + "</td><td>" + std::to_string(f.size) + "</td><td>" +
                (f.error.empty() ? std::to_string(f.chars) : html(f.error)) + "</td><td>" + html(f.condition) +
                "</td></tr>";
  page << "</tbody></table>";
  return html_response(page.done());
}

// --- a file ---

// One line of text with every occurrence of q marked.
std::string marked_line(std::string_view line, const std::string& q) {
  // Without this return an empty q would be found at every position without moving on, and the
  // loop would not end.
  if (q.empty()) return html(line);
  std::string out;
  size_t at = 0;
  while (at <= line.size()) {
    // Searches the raw text and escapes the pieces afterwards. Searching escaped text would let a
    // query such as "amp" match inside an entity.
    const size_t found = line.find(q, at);
    if (found == std::string_view::npos) break;
    out += html(line.substr(at, found - at)) + "<mark>" + html(q) + "</mark>";
    // Goes on after the match, so overlapping ones are not marked: "aa" in "aaa" marks the first
    // two letters. `at` is at most line.size(), which keeps the final substr within range.
    at = found + q.size();
  }
  return out + html(line.substr(at));
}

// Serves the page, JSON and three downloads made from the image file. The page and JSON show the
// text stored in the catalogue, so they work without the image; the downloads need it present and
// unchanged.
Response file(const Request& r, CatalogReader& reader, const CodeTable& table, int64_t id, const std::string& form) {
  const Words& w = words(language(r));
  const bool json = form == "json";
  FileDetail d;
  std::string error;
  if (const ReadFailure f = reader.file(id, &d, &error); f != ReadFailure::kNone) return failed(r, f, json);
  if (form == "utf8" || form == "sjis" || form == "words") {
    ImageDetail image;
    std::vector<FileRow> ignored;
    // The entry is read again through reader.image for the path and digest that export_file checks
    // the image against. Its file list is not needed, as the slot is already known.
    if (const ReadFailure f = reader.image(d.image.id, &image, &ignored, &error); f != ReadFailure::kNone)
      return failed(r, f, false);
    Response out;
    const ExportForm how = form == "utf8"   ? ExportForm::kUtf8
                           : form == "sjis" ? ExportForm::kDosText
                                            : ExportForm::kWords;
    // 409 is used for any reason the export gives, since the catalogue has the file but its image
    // does not yield it now. The reason is shown on the page.
    if (!export_file(image.path, image.sha256, d.file.slot, how, table, &out.body, &error))
      return error_page(409, error, r);
    out.content_type = form == "utf8"   ? "text/plain; charset=utf-8"
                       : form == "sjis" ? "text/plain; charset=Shift_JIS"
                                        : "text/plain; charset=us-ascii";
    // The name offered is made of the id and form, such as "file12-utf8.txt". The SK name is not
    // used, so no characters from a floppy reach the header.
    out.headers.emplace_back("Content-Disposition",
                             "attachment; filename=\"file" + std::to_string(id) + "-" + form + ".txt\"");
    return out;
  }
  if (json) {
    std::string s = "{\"file\": " + file_json(d.file) + ", \"image\": {\"id\": " + std::to_string(d.image.id) +
                    ", \"path\": " + json_string(d.image.path) + ", \"volume\": " + json_string(d.image.volume) +
                    ", \"url\": " + json_string(image_link(d.image.id)) + "}, \"text\": " + json_string(d.body) +
                    ", \"downloads\": {\"utf8\": " + json_string(file_link(id) + "/utf8") +
                    ", \"sjis\": " + json_string(file_link(id) + "/sjis") +
                    ", \"words\": " + json_string(file_link(id) + "/words") + "}, \"same_text\": [";
    // Each entry is a pair, the file first and the image holding it second.
    for (size_t i = 0; i < d.same_text.size(); ++i)
      s += std::string(i ? ", " : "") + "{\"file_id\": " + std::to_string(d.same_text[i].first.id) +
           ", \"name\": " + json_string(d.same_text[i].first.name) +
           ", \"image_id\": " + std::to_string(d.same_text[i].second.id) +
           ", \"image\": " + json_string(d.same_text[i].second.path) + "}";
    return json_response(s + "]}\n");
  }
  // An overlong q is cut and not refused, because here it only marks text and does not search.
  const std::string q = param(r, "q").substr(0, kMaxQueryBytes);
  Page page(r, w, d.file.name + " - " + d.image.path);
  page << "<h1>" + html(d.file.name) + "</h1><p><a href=\"" + image_link(d.image.id) + "\">" + html(d.image.path) +
              "</a> · " + html(shown_volume(w, d.image.volume)) + "</p><dl class=\"file\"><dt>" + html(w.date) +
              "</dt><dd>" + html(d.file.date.empty() ? d.file.label_date : d.file.date) + "</dd><dt>" + html(w.size) +
              "</dt><dd>" + std::to_string(d.file.size) + "</dd><dt>" + html(w.update_count) + "</dt><dd>" +
              std::to_string(d.file.update_count) + "</dd><dt>" + html(w.attributes) + "</dt><dd>" +
              html(d.file.attributes) + "</dd><dt>" + html(w.condition) + "</dt><dd>" + html(d.file.condition) +
              "</dd></dl>";
  page << "<p class=\"downloads\"><a id=\"utf8\" href=\"" + file_link(id) + "/utf8\">" + html(w.download_utf8) +
              "</a> <a id=\"sjis\" href=\"" + file_link(id) + "/sjis\">" + html(w.download_sjis) +
              "</a> <a id=\"words\" href=\"" + file_link(id) + "/words\">" + html(w.download_words) + "</a></p>";
  // A file that could not be read shows its error in place of the text; the download links above
  // stay, since they read the image anew.
  if (!d.file.error.empty()) {
    page << "<p class=\"error\">" + html(w.no_text) + " " + html(d.file.error) + "</p>";
  } else {
    page << "<h2>" + html(w.text) + "</h2><ol class=\"text\" id=\"text\">";
    std::string_view body = d.body;
    int number = 1;
    // Numbers lines from 1 to match the "#L" links of the search. "a\r\nb\n" gives L1 "a" and L2
    // "b". The empty rest after the last line feed is no third line, and an empty body still gets
    // one empty line.
    for (size_t at = 0; at <= body.size(); ++number) {
      size_t end = body.find('\n', at);
      if (end == std::string_view::npos) end = body.size();
      std::string_view line = body.substr(at, end - at);
      // The carriage return is removed because html() would show it as a visible symbol at the end
      // of each line.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (end == body.size() && line.empty() && number > 1) break;
      page << "<li id=\"L" + std::to_string(number) + "\">" + marked_line(line, q) + "</li>";
      // For a last line without a line feed this is one past the size, which ends the loop.
      at = end + 1;
    }
    page << "</ol>";
  }
  if (!d.same_text.empty()) {
    page << "<h2>" + html(w.same_text) + "</h2><ul class=\"same\">";
    // Links both to the other copy and to the image it is on, so copies with the same name can be
    // told apart.
    for (const auto& [f, i] : d.same_text)
      page << "<li><a href=\"" + file_link(f.id) + "\">" + html(f.name) + "</a> <a href=\"" + image_link(i.id) + "\">" +
                  html(i.path) + "</a></li>";
    page << "</ul>";
  }
  return html_response(page.done());
}

// "/image/12.json" -> 12 and "json"; "/image/12/download" -> 12, "download".
bool parse_item(const std::string& rest, int64_t* id, std::string* form) {
  const size_t cut = rest.find_first_of("./");
  // Without a separator cut is npos and the whole rest must be a number. A part that is empty or
  // not all digits fails here, so "/image/abc" ends as a 404.
  if (!number(rest.substr(0, cut), id)) return false;
  // The comma operator sets the form and returns true in one statement. The form has to be
  // cleared, because an earlier attempt may have filled it.
  if (cut == std::string::npos) return form->clear(), true;
  if (rest[cut] == '.' && rest.substr(cut + 1) == "json") return *form = "json", true;
  // Whatever follows the slash is passed on unchecked; answer compares it with the forms each kind
  // of item has.
  if (rest[cut] == '/') return *form = rest.substr(cut + 1), true;
  return false;
}

}  // namespace

// Resolves the language in the same way as the pages do, so that page_key files a page under the
// language it is really written in.
std::string page_language(const Request& request) { return words(language(request)).lang; }

// Needs only the request and no catalogue, so on_request can also use it for requests it refuses
// before the handler runs. `why` is escaped here, so callers pass plain text.
Response error_page(int status, const std::string& why, const Request& request) {
  const Words& w = words(language(request));
  Page page(request, w, w.error);
  page << "<h1>" + html(w.error) + " " + std::to_string(status) + "</h1><p>" + html(why) + "</p>";
  Response out = html_response(page.done());
  out.status = status;
  return out;
}

Response answer(const Request& r, CatalogReader& reader, const CodeTable& table) {
  const std::string& p = r.path;
  // Static files are answered before the reader is used, so they are still served when the
  // catalogue is busy or damaged.
  if (p.rfind("/static/", 0) == 0) {
    // Looks the name up with static_file; the request's path is not used here to open anything on
    // disk. 8 is the length of "/static/".
    const StaticFile* f = static_file(p.substr(8));
    if (f == nullptr) return error_page(404, "no such page", r);
    Response out;
    out.content_type = f->content_type;
    out.body = f->body;
    out.headers.emplace_back("Cache-Control", "max-age=3600");
    return out;
  }
  std::string error;
  // No end() follows a failed begin. No maker has been chosen yet, so JSON is recognised by
  // ".json" in the path.
  if (const ReadFailure f = reader.begin(&error); f != ReadFailure::kNone)
    return failed(r, f, p.find(".json") != std::string::npos);
  Response out;
  int64_t id = 0;
  std::string form;
  if (p == "/" || p == "/index.json") {
    out = archive(r, reader, p != "/");
    // Only a 200 is marked as lasting, so a passing failure such as a busy catalogue is not marked
    // as a page worth keeping.
    out.lasting = out.status == 200;
  } else if (p == "/images" || p == "/images.json") {
    out = images(r, reader, p != "/images");
    out.lasting = out.status == 200;
  } else if (p == "/search" || p == "/search.json" || p == "/search.csv") {
    // 8 is the length of "/search.", which leaves "json" or "csv".
    out = search(r, reader, p == "/search" ? "" : p.substr(8));
    out.lasting = out.status == 200;
  } else if (p.rfind("/image/", 0) == 0 && parse_item(p.substr(7), &id, &form) &&
             (form.empty() || form == "json" || form == "download")) {
    out = image(r, reader, id, form);
    // A download is not marked as lasting: its bytes come from the image file, which the state of
    // the catalogue says nothing about.
    out.lasting = out.status == 200 && form != "download";
  } else if (p.rfind("/file/", 0) == 0 && parse_item(p.substr(6), &id, &form) &&
             (form.empty() || form == "json" || form == "utf8" || form == "sjis" || form == "words")) {
    out = file(r, reader, table, id, form);
    // A download is made from the image file, which may change on its own.
    out.lasting = out.status == 200 && (form.empty() || form == "json");
  } else {
    out = error_page(404, "no such page", r);
  }
  // Each branch above stores its result in out instead of returning, so this runs after every
  // successful begin. A new branch has to do the same.
  reader.end();
  return out;
}

}  // namespace skdisk::serve
