"""The page of `meshmark serve` in a real browser (Debian's Chromium, headless,
through chromedriver): a marked model dropped on it shows its verdict, text,
vote chart and 3D view; a broken one says why; many fill a table that sorts
and downloads as CSV. A screenshot of each state is kept in
$MESHMARK_SCREENSHOTS (the build tree's tests/serve-screenshots/)."""

import csv
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from serve_server import PROGRAM, Server

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "serve_stand_in.py")

CHROMIUM, DRIVER = shutil.which("chromium"), shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None
if webdriver is None or not CHROMIUM or not DRIVER:
    raise unittest.SkipTest("the page's browser test needs Chromium, chromedriver and Selenium "
                            "(Debian: chromium chromium-driver python3-selenium)")

GENERATOR = os.path.abspath(os.environ["MESHMARK_GEN"])
SHOTS = os.environ.get("MESHMARK_SCREENSHOTS") or tempfile.mkdtemp(prefix="serve-screenshots-")
WAIT = 90  # seconds for a state to appear: a shared machine may be slow


def run(*arguments):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)


class Browser(unittest.TestCase):
    """A browser on the page of a server of the class's `server_options`."""

    @classmethod
    def server_options(cls, folder):
        return {}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="serve-browser-")
        models = cls.models = {}
        for name, make in [
                ("sample.ply", [PROGRAM, "embed", "-q", "--sample", "44100", "--text", "Shop A copy"]),
                ("unmarked.stl", [GENERATOR, "--points", "44100", "--coded", "X" * 103, "--format", "stl"]),
                ("damaged.ply", [GENERATOR, "--points", "44100", "--coded", "11" + "0" * 101])]:
            models[name] = os.path.join(cls.folder.name, name)
            run(*make, models[name])
        models["broken.ply"] = os.path.join(cls.folder.name, "broken.ply")
        with open(models["sample.ply"], "rb") as whole, open(models["broken.ply"], "wb") as part:
            part.write(whole.read(200000))
        cls.downloads = os.path.join(cls.folder.name, "downloads")
        os.makedirs(cls.downloads)
        os.makedirs(SHOTS, exist_ok=True)
        options = cls.server_options(cls.folder.name)
        cls.server = Server(*options.get("arguments", []), environment=options.get("environment"))
        cls.browser = cls.start_browser()

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     # WebGL on the CPU, which headless Chromium without a GPU no longer falls back to unasked.
                     "--enable-unsafe-swiftshader", "--window-size=1280,1500",
                     "--user-data-dir=" + os.path.join(cls.folder.name, "profile")]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        browser = webdriver.Chrome(service=Service(DRIVER), options=options)
        browser.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": cls.downloads})
        return browser

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.close()
        cls.folder.cleanup()

    def setUp(self):
        self.browser.get(self.server.base + "/")
        self.until(lambda b: b.find_element(By.ID, "registry-status").text not in ("", "…"), "the status")

    def until(self, condition, what):
        try:
            return WebDriverWait(self.browser, WAIT).until(condition)
        except TimeoutException:
            self.shoot("timeout-" + self._testMethodName)
            raise AssertionError(f"{what} did not appear within {WAIT} s; the browser said: "
                                 f"{self.browser.get_log('browser')}") from None

    def shoot(self, name):
        self.browser.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).text

    def drop(self, *names):
        """Drops the models on the drop zone as a drag from the desktop does."""
        self.browser.execute_script(
            "const i = document.createElement('input'); i.type = 'file'; i.multiple = true;"
            "i.id = 'dragged'; i.hidden = true; document.body.append(i);")
        self.browser.find_element(By.ID, "dragged").send_keys("\n".join(self.models[n] for n in names))
        self.browser.execute_script(
            "const i = document.getElementById('dragged'); const carried = new DataTransfer();"
            "for (const f of i.files) carried.items.add(f); i.remove();"
            "document.getElementById('drop').dispatchEvent("
            "  new DragEvent('drop', {dataTransfer: carried, bubbles: true, cancelable: true}));")

    def choose(self, *names):
        self.browser.find_element(By.ID, "file-input").send_keys("\n".join(self.models[n] for n in names))

    def verdict_is(self, verdict):
        return lambda b: b.find_element(By.ID, "detail-verdict").text == verdict

    def inspected(self, name):
        out = subprocess.run([PROGRAM, "--json", "inspect", self.models[name]], capture_output=True, text=True).stdout
        return json.loads(out.splitlines()[0])


class Page(Browser):
    def test_a_dropped_marked_model_shows_its_text_chart_and_3d_view(self):
        self.drop("sample.ply")
        self.until(self.verdict_is("Marked"), "the verdict")
        self.assertEqual(self.text("detail-text"), "“Shop A copy”")
        self.assertIn("marked and intact", self.text("detail-diagnosis"))
        self.until(lambda b: b.execute_script(
            "const c = document.getElementById('detail-chart'); return c.complete && c.naturalWidth > 0"), "the chart")
        self.until(lambda b: b.find_element(By.ID, "viewer").get_attribute("data-state") == "shown", "the 3D view")
        self.assertGreater(self.colours_in_view(), 4, "the 3D view shows no coloured groups")
        facts = self.text("facts")
        self.assertIn("undecided groups", facts)
        self.assertIn("0 of 103", facts)
        self.shoot("marked")
        self.browser.find_element(By.ID, "focus-reference").click()
        time.sleep(0.5)
        self.shoot("marked-reference-point")

    def colours_in_view(self):
        """How many distinct colours the 3D view's canvas holds."""
        return self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const image = new Image(); image.onload = () => {"
            "  const c = document.createElement('canvas'); c.width = image.width; c.height = image.height;"
            "  const g = c.getContext('2d'); g.drawImage(image, 0, 0);"
            "  const data = g.getImageData(0, 0, c.width, c.height).data; const seen = new Set();"
            "  for (let i = 0; i < data.length; i += 4 * 7) seen.add((data[i] >> 3) << 10 | (data[i + 1] >> 3) << 5"
            "    | data[i + 2] >> 3);"
            "  done(seen.size); };"
            "image.src = document.querySelector('#viewer canvas').toDataURL();")

    def test_a_broken_model_says_why(self):
        self.choose("broken.ply")
        self.until(self.verdict_is("Cannot be checked"), "the verdict")
        self.assertIn("damaged", self.text("detail-diagnosis"))
        # Nothing to draw: neither the chart nor the 3D view is shown.
        self.assertFalse(self.browser.find_element(By.ID, "chart-figure").is_displayed())
        self.assertFalse(self.browser.find_element(By.ID, "view-figure").is_displayed())
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#results tbody tr")
        self.assertEqual(len(rows), 1)
        self.assertIn("damaged", rows[0].text)
        self.shoot("broken")

    def test_many_models_fill_a_table_that_sorts_and_downloads(self):
        names = ["sample.ply", "unmarked.stl", "damaged.ply", "broken.ply"]
        self.drop(*names)
        self.until(lambda b: self.text("progress-text") == f"{len(names)} of {len(names)} checked", "every answer")
        self.browser.find_element(By.CSS_SELECTOR, '#results th[data-key="verdict"]').click()
        shown = [row.find_elements(By.TAG_NAME, "td")[1].text
                 for row in self.browser.find_elements(By.CSS_SELECTOR, "#results tbody tr")]
        self.assertEqual(shown, sorted(shown))
        self.assertEqual(len(set(shown)), 4, shown)
        self.browser.find_element(By.ID, "csv").click()
        path = os.path.join(self.downloads, "meshmark-check.csv")
        self.until(lambda b: os.path.exists(path), "the CSV file")
        with open(path, newline="", encoding="utf-8") as file:
            rows = list(csv.DictReader(file))
        self.assertEqual([row["verdict"] for row in rows], shown)
        expected = {name: self.inspected(name) for name in names}
        for row in rows:
            self.assertEqual(row["why"], expected[row["file"]]["diagnosis"]["text"])
        # Another row opens with its own reading.
        self.browser.find_elements(By.CSS_SELECTOR, "#results tbody tr")[shown.index("Not marked")].click()
        self.until(lambda b: self.text("detail-name") == "unmarked.stl", "the row's reading")
        self.until(lambda b: b.find_element(By.ID, "viewer").get_attribute("data-state") == "shown", "its 3D view")
        self.shoot("table")

class PageWithRegistry(Browser):
    """Against the command itself, with a registry of its own."""

    @classmethod
    def server_options(cls, folder):
        return {"environment": {"MESHMARK_REGISTRY": os.path.join(folder, "registry.sqlite")}}

    def test_a_copy_marked_for_a_recipient_is_traced_back_to_them(self):
        self.assertEqual(self.text("registry-status"), "registry connected")
        self.browser.find_element(By.CSS_SELECTOR, '#tabs button[data-tab="mark"]').click()
        self.browser.find_element(By.ID, "mark-file").send_keys(self.models["unmarked.stl"])
        self.browser.find_element(By.ID, "mark-recipient").send_keys("Shop B")
        self.browser.find_element(By.CSS_SELECTOR, "#mark-form button").click()
        self.until(lambda b: b.find_element(By.ID, "mark-download").is_displayed(), "the marked copy")
        self.assertIn("Marked for Shop B", self.text("mark-result"))
        self.shoot("registry-mark")
        self.browser.find_element(By.ID, "mark-download").click()
        copy = os.path.join(self.downloads, "unmarked-Shop_B.stl")
        self.until(lambda b: os.path.exists(copy), "the downloaded copy")

        self.browser.find_element(By.CSS_SELECTOR, '#tabs button[data-tab="check"]').click()
        self.models["copy"] = copy
        self.choose("copy")
        self.until(self.verdict_is("Marked"), "the copy's verdict")
        self.until(lambda b: self.text("detail-recipient").startswith("Shop B"), "the recipient")
        self.until(lambda b: b.find_element(By.ID, "viewer").get_attribute("data-state") == "shown", "the 3D view")
        self.shoot("registry-check")

        self.browser.find_element(By.CSS_SELECTOR, '#tabs button[data-tab="registry"]').click()
        self.browser.find_element(By.ID, "registry-query").send_keys("shop b")
        self.browser.find_element(By.CSS_SELECTOR, "#registry-form button").click()
        self.until(lambda b: "match" in self.text("registry-note"), "the search")
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#registry-table tbody tr")
        self.assertEqual(len(rows), 1)
        self.assertIn("Shop B", rows[0].text)
        self.shoot("registry-list")


if __name__ == "__main__":
    unittest.main()
