"""skdisk serve in a real browser (headless chromium through selenium):
search in Japanese, follow a hit to its file with the match marked,
download its text and compare it with `skdisk get`, switch the language,
narrow by year, search as you type; the hostile floppy's markup never runs.
Usage: serve_browser.py BUILD_DIR [--screens DIR]   (exit 77: no browser)"""
import os
import shutil
import sys
import tempfile
import time
import unittest

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

from serve_support import Archive, Server

BUILD = None


def browser(profile, width=1000, height=900):
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=%d,%d" % (width, height), "--lang=ja"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    binary = shutil.which("chromium")
    if binary:
        options.binary_location = binary
    service = webdriver.ChromeService(executable_path=shutil.which("chromedriver")) \
        if hasattr(webdriver, "ChromeService") else None
    return webdriver.Chrome(options=options, service=service) if service else webdriver.Chrome(options=options)


# The bytes at a URL, fetched by the page itself.
FETCH_BYTES = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => done(Array.from(new Uint8Array(b))));
"""


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Archive(BUILD)
        cls.server = Server(cls.archive)
        cls.profile = tempfile.mkdtemp(prefix="serve-browser-")
        cls.driver = browser(cls.profile)
        cls.driver.set_script_timeout(20)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.archive.tmp.cleanup()

    def open(self, path):
        self.driver.get(self.server.base + path)

    def no_script_ran(self):
        try:
            self.driver.switch_to.alert
            self.fail("an alert opened")
        except NoAlertPresentException:
            pass
        self.assertNotEqual(self.driver.title, "pwned")
        self.assertIsNone(self.driver.execute_script("return window.pwned"))

    def test_search_in_japanese_follow_a_hit_and_download_its_text(self):
        d = self.driver
        self.open("/")
        box = d.find_element(By.ID, "q")
        box.send_keys("港町")
        box.submit()
        WebDriverWait(d, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#hits li"))
        hits = d.find_elements(By.CSS_SELECTOR, "#hits li")
        self.assertEqual(len(hits), 2)
        self.assertEqual({h.find_element(By.TAG_NAME, "mark").text for h in hits}, {"港町"})
        hits[0].find_element(By.CSS_SELECTOR, "a.file").click()
        WebDriverWait(d, 10).until(lambda d: "/file/" in d.current_url)
        self.assertTrue(d.current_url.endswith("#L1"), d.current_url)
        marks = d.find_elements(By.CSS_SELECTOR, "#L1 mark")
        self.assertEqual([m.text for m in marks], ["港町"])
        self.assertEqual([m.text for m in d.find_elements(By.CSS_SELECTOR, "#L3 mark")], ["港町"])
        href = d.find_element(By.ID, "utf8").get_attribute("href")
        got = bytes(d.execute_async_script(FETCH_BYTES, href))
        image = os.path.join(self.archive.dir, "images", "bunko1.d88")
        self.assertEqual(got, self.archive.sk("get", "--utf8", image, "MANU0001-01", "-").stdout)

    def test_language_switch_sticks(self):
        d = self.driver
        d.delete_all_cookies()
        self.open("/search?q=%E6%B8%AF")
        before = d.find_element(By.TAG_NAME, "html").get_attribute("lang")
        d.find_element(By.ID, "lang").click()
        WebDriverWait(d, 10).until(lambda d: d.find_element(By.TAG_NAME, "html").get_attribute("lang") != before)
        after = d.find_element(By.TAG_NAME, "html").get_attribute("lang")
        self.assertEqual({before, after}, {"ja", "en"})
        self.open("/")  # the cookie keeps the choice
        self.assertEqual(d.find_element(By.TAG_NAME, "html").get_attribute("lang"), after)
        self.assertEqual(d.find_element(By.TAG_NAME, "h1").text, "アーカイブ" if after == "ja" else "The archive")
        d.find_element(By.ID, "lang").click()
        WebDriverWait(d, 10).until(lambda d: d.find_element(By.TAG_NAME, "html").get_attribute("lang") == before)

    def test_narrow_by_year(self):
        d = self.driver
        self.open("/search?q=%E6%B8%AF")
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#hits li")), 4)
        d.find_element(By.ID, "year").send_keys("1987")
        d.find_element(By.ID, "narrow").click()
        WebDriverWait(d, 10).until(lambda d: "year=1987" in d.current_url)
        dates = [e.text for e in d.find_elements(By.CSS_SELECTOR, "#hits li .date")]
        self.assertEqual(dates, ["1987-04-12", "1987-04-12"])

    def test_search_as_you_type(self):
        d = self.driver
        self.open("/")
        d.find_element(By.ID, "q").send_keys("雨が")
        WebDriverWait(d, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#live li"))
        self.assertEqual({m.text for m in d.find_elements(By.CSS_SELECTOR, "#live mark")}, {"雨が"})

    def test_hostile_names_and_texts_never_run(self):
        d = self.driver
        for path in ("/", "/image/3", "/file/4", "/file/4?q=%3Cscript%3E", "/search?q=onerror",
                     "/search?q=%3Cscript%3E", "/images?volume=%3Cb%3E%22%26%1B"):
            self.open(path)
            self.no_script_ran()
        self.open("/file/4")
        self.assertIn("<script>document.title='pwned'</script>", d.find_element(By.ID, "L1").text)
        self.open("/")
        d.find_element(By.ID, "q").send_keys("<img")
        WebDriverWait(d, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#live li"))
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#live img"), [])
        self.no_script_ran()


def screens(out):
    """The README's pictures: the archive, a search and a file, as a phone and a desktop show them."""
    archive = Archive(BUILD)
    server = Server(archive)
    profile = tempfile.mkdtemp(prefix="serve-screens-")
    try:
        for name, path, size in (("serve_archive", "/?lang=ja", (900, 700)),
                                 ("serve_search", "/search?q=%E6%B8%AF%E7%94%BA&lang=ja", (900, 700)),
                                 ("serve_file", "/file/1?q=%E6%B8%AF&lang=en", (900, 760)),
                                 ("serve_phone", "/search?q=%E6%B8%AF&lang=ja", (390, 760))):
            d = browser(profile, *size)
            d.get(server.base + path)
            time.sleep(0.3)
            d.save_screenshot(os.path.join(out, name + ".png"))
            d.quit()
    finally:
        server.stop()
        shutil.rmtree(profile, ignore_errors=True)
        archive.tmp.cleanup()


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    if webdriver is None or not shutil.which("chromedriver"):
        print("no selenium or chromium-driver: skipped", file=sys.stderr)
        sys.exit(77)
    if len(sys.argv) == 3 and sys.argv[1] == "--screens":
        screens(os.path.abspath(sys.argv[2]))
        sys.exit(0)
    unittest.main(verbosity=1)
