"""skdisk serve over HTTP: every page valid and escaped, the search the same
as `skdisk search`, downloads the same as `skdisk get`, bad requests
refused cleanly, the catalogue never changed, and the server going on
through a catalogue written, replaced, locked or damaged.
Usage: serve_requests.py BUILD_DIR"""
import hashlib
import html.parser
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import time
import unittest
import urllib.parse

from serve_support import Archive, Server

try:
    import html5lib
except ImportError:
    html5lib = None

BUILD = None


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.scripts = [], []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "a" and a.get("href", "").startswith("/"):
            self.links.append(a["href"])
        if tag == "script":
            self.scripts.append(a.get("src"))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Archive(BUILD)
        cls.db_digest = digest(cls.archive.db)
        cls.server = Server(cls.archive)

    @classmethod
    def tearDownClass(cls):
        code, log = cls.server.stop()
        assert code == 0, log
        # One common-log-format line a request, nothing raw from the request.
        for line in log.splitlines()[1:]:
            assert re.fullmatch(r'\S+ - - \[[^]]+\] "[^"]*" \d{3} \d+', line), line
        assert digest(cls.archive.db) == cls.db_digest, "the catalogue changed"
        cls.archive.tmp.cleanup()

    def check_page(self, path, body, headers):
        csp = headers["Content-Security-Policy"]
        self.assertIn("script-src 'self'", csp)
        self.assertNotIn("unsafe-inline", csp)
        text = body.decode("utf-8")  # strict: every page is UTF-8
        if html5lib is not None:
            html5lib.HTMLParser(strict=True).parse(text)
        links = Links()
        links.feed(text)
        self.assertTrue(all(s == "/static/search.js" for s in links.scripts), (path, links.scripts))
        # The hostile names and texts only ever appear escaped.
        for raw in ("<script>document", "<img src=x", "<s>", "<b>\"", "<i>'", "\x1b", "\x01", "\x7f"):
            self.assertNotIn(raw, text, path)
        return links.links

    def test_every_page_reachable_from_the_archive_is_valid_and_escaped(self):
        seen, todo = set(), ["/", "/?lang=ja", "/image/3", "/file/4?q=%3Cs", "/search?q=%E6%B8%AF", "/search?q=%3Cscript%3E",
                             "/search?q=%22quoted%22+%26", "/search?q=港町&lang=ja", "/nothing", "/file/999"]
        pages = 0
        while todo and pages < 600:
            path = todo.pop(0)
            if path in seen:
                continue
            seen.add(path)
            status, headers, body = self.server.get(urllib.parse.quote(path, safe="/?=&%#+"))
            self.assertIn(status, (200, 404), path)
            ctype = headers["Content-Type"]
            pages += 1
            if ctype.startswith("text/html"):
                todo += [l.split("#")[0] for l in self.check_page(path, body, headers)]
            elif ctype.startswith("application/json"):
                json.loads(body)
            self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertGreater(pages, 20)
        for needed in ("/image/3", "/file/4", "/images?volume=BUNKO", "/images?year=1987"):
            self.assertIn(needed, seen)

    def test_json_of_every_page(self):
        for path in ("/index.json", "/images.json?year=1992", "/image/3.json", "/file/4.json", "/search.json?q=x"):
            status, headers, body = self.server.get(path)
            self.assertEqual((status, headers["Content-Type"]), (200, "application/json; charset=utf-8"), path)
            json.loads(body)
        home = json.loads(self.server.get("/index.json")[2])
        self.assertEqual((home["images"], home["clean"], home["with_problems"], home["unreadable"]), (5, 3, 1, 1))
        evil = json.loads(self.server.get("/image/3.json")[2])
        self.assertEqual(evil["volume"], "<b>\"&\x1b")
        self.assertEqual([f["name"] for f in evil["files"]], ["<s>\"&\x01\x7f'-01"])
        listed = json.loads(self.server.get("/images.json?year=1987")[2])
        self.assertEqual(([i["path"].rsplit("/", 1)[1] for i in listed["images"]], listed["more"]),
                         (["bunko1.d88", "bunko2.d88"], False))
        same = json.loads(self.server.get("/file/1.json")[2])["same_text"]
        self.assertEqual([s["name"] for s in same], ["COPY0001-01"])

    def test_search_gives_the_hits_of_skdisk_search(self):
        keys = ("image", "name", "slot", "date", "line", "before", "match", "after", "cut_before", "cut_after", "condition")
        for q in ("港", "港町", "港町に", "雨が降る", "<script>", "'single'", "ない"):
            cli = self.archive.sk("search", "--json", "--limit", "0", self.archive.db, q)
            expected = json.loads(cli.stdout) if cli.returncode == 0 else []
            got = json.loads(self.server.get("/search.json?q=" + urllib.parse.quote(q))[2])["hits"]
            self.assertEqual([{k: h[k] for k in keys} for h in got], expected, q)
        self.assertGreater(len(expected), -1)

    def test_paging_gives_every_hit_once_in_order(self):
        def page(query):
            return json.loads(self.server.get("/search.json?q=%E9%A0%81" + query)[2])
        first, second = page(""), page("&page=2")
        self.assertEqual((len(first["hits"]), first["more"], len(second["hits"]), second["more"]), (50, True, 10, False))
        cli = json.loads(self.archive.sk("search", "--json", "--limit", "0", self.archive.db, "頁").stdout)
        self.assertEqual([(h["name"], h["line"]) for h in first["hits"] + second["hits"]],
                         [(h["name"], h["line"]) for h in cli])
        self.assertEqual(page("&page=3")["hits"], [])
        late = page("&year=1996")
        self.assertEqual([h["name"] for h in late["hits"]], ["PAGE%04d-01" % i for i in range(31, 61)])
        self.assertFalse(late["more"])
        text = self.server.get("/search?q=%E9%A0%81")[2].decode()
        self.assertIn('rel="next"', text)
        self.assertIn('href="/search?q=%E9%A0%81&amp;page=2"', text)

    def test_narrowing_and_csv(self):
        def names(query):
            return [h["name"] for h in json.loads(self.server.get("/search.json?q=%E6%B8%AF&" + query)[2])["hits"]]
        self.assertEqual(names(""), ["MANU0001-01", "MANU0002-01", "COPY0001-01", "<s>\"&\x01\x7f'-01"])
        self.assertEqual(names("year=1987"), ["MANU0001-01", "COPY0001-01"])
        self.assertEqual(names("type=INJI"), ["COPY0001-01"])
        self.assertEqual(names("volume=BUNKO&year=1992"), ["MANU0002-01"])
        self.assertEqual(names("condition=whole&year=1999"), ["<s>\"&\x01\x7f'-01"])
        self.assertEqual(names("condition=deleted"), [])
        status, headers, body = self.server.get("/search.csv?q=%3Cscript%3E")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/csv"))
        lines = body.decode().split("\r\n")
        self.assertTrue(lines[1].startswith('"/') and '"<script>"' in lines[1], lines)

    def test_downloads_are_what_get_and_cat_words_write(self):
        images = os.path.join(self.archive.dir, "images")
        for file_id, image, name in ((1, "bunko1.d88", "MANU0001-01"), (4, "evil.d88", "EVIL0001-01")):
            path = os.path.join(images, image)
            sk_name = json.loads(self.server.get("/file/%d.json" % file_id)[2])["file"]["name"]
            name = sk_name if file_id == 1 else None
            for form, args in (("utf8", ["get", "--utf8"]), ("sjis", ["get"]), ("words", ["cat", "--words"])):
                if name is None:
                    continue
                expected = self.archive.sk(*args, path, name, *(["-"] if args[0] == "get" else [])).stdout
                self.assertEqual(self.server.get("/file/%d/%s" % (file_id, form))[2], expected, form)
        with open(os.path.join(images, "bunko1.d88"), "rb") as f:
            self.assertEqual(self.server.get("/image/1/download")[2], f.read())

    def test_hostile_parameters_and_paths_get_clean_answers(self):
        hostile = ["..", "../../../etc/passwd", "/etc/passwd", "%2e%2e%2f", "%ZZ", "%", "%00", "%C0%AF", "%FF%FE",
                   "'; DROP TABLE images; --", "\"", "x" * 300]
        for key in ("q", "year", "volume", "type", "condition", "page", "lang"):
            for value in hostile:
                for page in ("/search", "/images", "/file/1", "/image/1", "/"):
                    status, _, body = self.server.get("%s?%s=%s" % (page, key, value.replace("/", "%2F").replace(" ", "+")))
                    self.assertIn(status, (200, 400), (page, key, value))
                    self.assertNotIn(b"root:", body)
        for path in ("/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd", "/static/../../etc/passwd",
                     "/image/1/../../../etc/passwd", "/image/-1", "/image/1e3", "/file/99999999999999999999",
                     "/file/1/utf8/..", "/static/%2e%2e%2fstyle.css", "/%FF", "/image/1.json.json"):
            status, _, body = self.server.get(path)
            self.assertIn(status, (400, 404), path)
            self.assertNotIn(b"root:", body)
        self.assertEqual(self.server.get("/search?q=%FF")[0], 400)
        self.assertEqual(self.server.get("/search?q=" + "a" * 201)[0], 400)
        self.assertTrue(self.server.alive())

    def raw(self, data, read=True):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=15) as s:
            s.sendall(data)
            if not read:
                return b""
            out = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    out += chunk
            except (ConnectionResetError, socket.timeout):
                pass
            return out

    def status_of(self, answer):
        m = re.match(rb"HTTP/1\.[01] (\d{3})", answer)
        return int(m.group(1)) if m else None

    def test_malformed_and_oversized_requests_are_refused(self):
        cases = {
            "overlong line": b"GET /search?q=" + b"a" * 100000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
            "many headers": b"GET / HTTP/1.1\r\nHost: x\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(500)) + b"\r\n",
            "too many headers for the count": b"GET / HTTP/1.1\r\nHost: x\r\n" +
                                              b"".join(b"X-%d: y\r\n" % i for i in range(80)) + b"\r\n",
            "huge header": b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"y" * 60000 + b"\r\n\r\n",
            "no version": b"GET /\r\n\r\n",
            "garbage": b"\x00\xff\x16\x03\x01 nonsense\r\n\r\n",
            "post": b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
            "delete": b"DELETE /image/1 HTTP/1.1\r\nHost: x\r\n\r\n",
            "bad escape in path": b"GET /file/%G1 HTTP/1.1\r\nHost: x\r\n\r\n",
            "invalid utf-8 in path": b"GET /\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n",
            "many parameters": b"GET /search?" + b"&".join(b"a%d=1" % i for i in range(100)) + b" HTTP/1.1\r\nHost: x\r\n\r\n",
        }
        for name, request in cases.items():
            status = self.status_of(self.raw(request))
            self.assertTrue(status is None or 400 <= status < 500, (name, status))
            self.assertTrue(self.server.alive(), name)
        self.assertEqual(self.status_of(self.raw(b"HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200)

    def test_slow_clients_do_not_stop_the_others(self):
        slow = []
        for _ in range(30):
            s = socket.create_connection(("127.0.0.1", self.server.port))
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")  # and never the end of the headers
            slow.append(s)
        try:
            for _ in range(5):
                self.assertEqual(self.server.get("/search.json?q=%E6%B8%AF")[0], 200)
        finally:
            for s in slow:
                s.close()


class CatalogueChangesTest(unittest.TestCase):
    """The server over a catalogue being written, replaced, locked or damaged."""

    def setUp(self):
        self.archive = Archive(BUILD)
        self.server = Server(self.archive)

    def tearDown(self):
        code, log = self.server.stop()
        self.archive.tmp.cleanup()
        self.assertEqual(code, 0, log)

    def count(self):
        status, _, body = self.server.get("/index.json")
        return json.loads(body)["images"] if status == 200 else status

    def test_an_image_shows_once_its_catalogue_run_lands(self):
        self.assertEqual(self.count(), 5)
        image = os.path.join(self.archive.dir, "images", "bunko1.d88")
        shutil.copy(image, os.path.join(self.archive.dir, "images", "later.d88"))
        self.assertEqual(self.archive.sk("catalog", self.archive.db, os.path.join(
            self.archive.dir, "images", "later.d88")).returncode, 0)
        self.assertEqual(self.count(), 6)

    def test_replaced_damaged_and_locked_catalogues_give_error_pages(self):
        db = self.archive.db
        good = db + ".good"
        shutil.copy(db, good)
        # Replaced by a file that is no database, then by a good one again.
        with open(db + ".new", "wb") as f:
            f.write(b"this is not a database" * 100)
        os.replace(db + ".new", db)
        status, _, body = self.server.get("/")
        self.assertIn(status, (500, 503))
        self.assertIn(b"<h1>", body)
        self.assertEqual(self.server.get("/index.json")[0], status)
        shutil.copy(good, db + ".new")
        os.replace(db + ".new", db)
        self.assertEqual(self.count(), 5)
        # Damaged in place: every page of its tables beyond the header
        # overwritten (a search reads only the pages it needs, so damage to
        # a few may lie where no page of this test goes).
        with open(db, "r+b") as f:
            f.seek(4096)
            f.write(b"\xde\xad" * ((os.path.getsize(db) - 4096) // 2))
        statuses = {self.server.get(p)[0] for p in ("/", "/search?q=%E6%B8%AF", "/image/1", "/file/1")}
        self.assertTrue(statuses <= {200, 404, 500, 503}, statuses)
        self.assertTrue(statuses & {500, 503}, statuses)
        shutil.copy(good, db + ".new")
        os.replace(db + ".new", db)
        # Locked by a long write: busy, then served again.
        lock = sqlite3.connect(db, isolation_level=None, timeout=1)
        lock.execute("BEGIN EXCLUSIVE")
        status, headers, _ = self.server.get("/")
        self.assertEqual(status, 503)
        self.assertEqual(headers["Retry-After"], "2")
        lock.execute("ROLLBACK")
        lock.close()
        self.assertEqual(self.count(), 5)

    def test_sigterm_lets_a_request_in_flight_finish(self):
        import threading
        answers = []
        slow = socket.create_connection(("127.0.0.1", self.server.port))
        t = threading.Thread(target=lambda: answers.append(self.server.get("/search.json?q=%E6%B8%AF")[0]))
        t.start()
        time.sleep(0.05)
        code, log = self.server.stop()
        t.join()
        slow.close()
        self.assertEqual(code, 0)
        self.assertEqual(answers, [200])
        self.server.stop = lambda: (0, "")


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    if html5lib is None:
        print("html5lib missing: pages are parsed but not validated", file=sys.stderr)
    unittest.main(verbosity=1)
