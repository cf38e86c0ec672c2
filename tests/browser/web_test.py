"""The page of `ddhost web` in a real headless Chromium: each test starts its own server against
the simulated device (or a write-protected one served by `ddhost sim`) and saves a screenshot.

Run one case: web_test.py DDHOST COMPONENT SCREENSHOTS CASE  (exits 77 when Chromium is missing).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

DDHOST = COMPONENT = SHOTS = None
CHROMIUM = shutil.which('chromium')
CHROMEDRIVER = shutil.which('chromedriver')

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # reported as a skip below
    webdriver = None

WAIT = 30  # seconds any one thing may take to show


class Program:
    """A ddhost subprocess whose first line naming an address is kept; the rest is drained."""

    def __init__(self, args, pattern, env):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.lines = []
        found = threading.Event()
        self.match = None

        def read(stream):
            for line in stream:
                self.lines.append(line)
                m = re.search(pattern, line)
                if m and not self.match:
                    self.match = m
                    found.set()
            found.set()

        for s in (self.proc.stdout, self.proc.stderr):
            threading.Thread(target=read, args=(s,), daemon=True).start()
        found.wait(WAIT)
        if not self.match:
            self.stop()
            raise AssertionError(f'{args[1]} printed no address:\n' + ''.join(self.lines))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Page(unittest.TestCase):
    """One `ddhost web` and one browser per test."""

    device_args = ()
    web_args = ()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix='ddhost-web-')
        self.addCleanup(shutil.rmtree, self.home, True)
        env = dict(os.environ, XDG_DATA_HOME=self.home, HOME=self.home)
        self.env = env
        device = list(self.device_args)
        self.sim = None
        if getattr(self, 'sim_args', None) is not None:
            self.start_sim('127.0.0.1:0')
            device = ['--device', 'hart-ip://' + self.sim_address]
        self.web = Program([DDHOST, *self.web_args, 'web', '--listen', '127.0.0.1:0', '--component', COMPONENT, *device],
                           r'^Open (http://(\S+?)/\?token=([0-9a-f]{32}))$', env)
        self.addCleanup(self.web.stop)
        self.url, self.origin = self.web.match.group(1), 'http://' + self.web.match.group(2)
        self.driver = self.browser()
        self.addCleanup(self.driver.quit)

    def start_sim(self, listen):
        """`ddhost sim` with this class's sim_args, on `listen` (the same port again after a stop)."""
        self.sim = Program([DDHOST, 'sim', '--listen', listen, '--component', COMPONENT, *self.sim_args],
                           r'listening on (\S+:\d+)', self.env)
        self.addCleanup(self.sim.stop)
        self.sim_address = self.sim.match.group(1)

    def api(self, path, body=None):
        """The server's API as the page calls it, with the tab's token."""
        req = urllib.request.Request(self.origin + path, headers={'Authorization': 'Bearer ' + self.web.match.group(3)})
        if body is not None:
            req.data = json.dumps(body).encode()
            req.add_header('Content-Type', 'application/json')
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read())

    def browser(self):
        opts = Options()
        opts.binary_location = CHROMIUM
        profile = tempfile.mkdtemp(prefix='chromium-', dir=self.home)
        for a in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--disable-dev-shm-usage', f'--user-data-dir={profile}', '--window-size=1440,960'):
            opts.add_argument(a)
        opts.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        return webdriver.Chrome(service=Service(CHROMEDRIVER), options=opts)

    def tearDown(self):
        # Whatever the outcome: the screenshot, and the page's own errors when it failed.
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SHOTS, self._testMethodName.removeprefix('test_') + '.png'))
        errors = [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        if errors:
            print('browser console:', *[e['message'] for e in errors], sep='\n  ', file=sys.stderr)

    # ---- helpers --------------------------------------------------------------------------------

    def wait(self, what, timeout=WAIT, driver=None):
        d = driver or self.driver
        # A row found may be replaced before it is read (an event re-renders the menu): look again.
        return WebDriverWait(d, timeout, poll_frequency=0.1,
                             ignored_exceptions=(StaleElementReferenceException,)).until(lambda _: what(d))

    def css(self, selector, driver=None):
        return (driver or self.driver).find_element(By.CSS_SELECTOR, selector)

    def shown(self, selector, driver=None):
        """Waits for an element that is displayed and returns it."""
        def find(d):
            for e in d.find_elements(By.CSS_SELECTOR, selector):
                if e.is_displayed():
                    return e
            return None
        return self.wait(find, driver=driver)

    def text_of(self, selector, driver=None):
        return self.css(selector, driver).text

    def open(self, driver=None):
        d = driver or self.driver
        d.get(self.url)
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#entries-body tr[data-var="mass_flow"]'), driver=d)

    def tree(self, *labels, driver=None):
        """Opens the menu the tree reaches through `labels`."""
        for label in labels:
            node = self.wait(lambda d: next((b for b in d.find_elements(By.CSS_SELECTOR, '#tree .node')
                                             if b.text == label), None), driver=driver)
            node.click()
            self.wait(lambda d: d.find_element(By.ID, 'menu-title').text == label, driver=driver)

    def row(self, name, driver=None):
        return self.shown(f'#entries-body tr[data-var="{name}"]', driver)

    def value(self, name, driver=None):
        return self.row(name, driver).find_element(By.CSS_SELECTOR, '.value').text

    def edit(self, name, driver=None):
        self.row(name, driver).find_element(By.CSS_SELECTOR, 'button.edit').click()
        return self.shown(f'form.editor[data-var="{name}"]', driver)

    def write(self, name, text, driver=None):
        """Types `text` into the editor of `name`'s text field and sends it; the form is returned."""
        form = self.edit(name, driver)
        field = form.find_element(By.CSS_SELECTOR, 'input[type=text]')
        field.clear()
        field.send_keys(text)
        form.find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
        return form

    def notice(self, driver=None):
        return self.shown('#notice:not(.hidden)', driver)

    def shot(self, name):
        """A named screenshot of what the page shows now (scripts/screenshots.sh picks these up)."""
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SHOTS, name + '.png'))

    def no_horizontal_scroll(self):
        return self.driver.execute_script('return document.documentElement.scrollWidth <= document.documentElement.clientWidth')


class Access(Page):
    def test_token_opens_the_page_and_nothing_else_does(self):
        d = self.driver
        refused = 'open the address that ddhost web printed'
        d.get(self.origin + '/')
        self.wait(lambda d: refused in d.find_element(By.ID, 'banner').text.lower())
        d.get(self.origin + '/?token=' + '0' * 32)
        self.wait(lambda d: refused in d.find_element(By.ID, 'banner').text.lower())
        # A cookie is no credential: every server of this host would receive it.
        for path, headers in (('/api/state', {}), ('/api/events', {}),
                              ('/api/state', {'Cookie': 'ddhost_token=' + self.web.match.group(3)})):
            with self.assertRaises(urllib.error.HTTPError) as answer:
                urllib.request.urlopen(urllib.request.Request(self.origin + path, headers=headers), timeout=10)
            self.assertEqual(answer.exception.code, 401, path)
        # The printed address: the page takes the token out of the address bar, keeps it for this tab,
        # and comes up whole, under its CSP.
        self.open()
        self.assertEqual(d.current_url, self.origin + '/')
        self.wait(lambda d: self.text_of('#connection') == 'connected')
        self.assertEqual(self.text_of('#device-tag'), 'FT-101')
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#status-badges .badge'))
        # One button per menu: entries 1 and 2 both upload, 4 and 5 both observe.
        tools = [b.get_attribute('data-icon') for b in d.find_elements(By.CSS_SELECTOR, '#toolbar-entries .tool')]
        self.assertEqual(tools, ['upload', 'print', 'observe', 'status', 'simulation', 'connection'])
        self.assertTrue(d.execute_script(
            "return [...document.images].filter(i => i.classList.contains('icon')).every(i => i.complete && i.naturalWidth > 0)"))
        self.assertEqual(d.execute_script('return document.cookie'), '', 'no cookie carries the token')

    def test_the_first_screen_speaks_as_a_device_manager(self):
        d = self.driver
        d.set_window_size(1280, 900)
        self.open()
        self.wait(lambda d: self.text_of('#device-model') == 'VELTRIX40')
        self.assertEqual(self.text_of('#device-tag'), 'FT-101')
        self.assertTrue(self.text_of('#device-maker'))
        ids = self.text_of('#device-ids')
        self.assertRegex(ids, r'^Dev id [0-9A-F]{6}$')
        self.assertIn(ids.split()[-1], self.text_of('#device-describe'), 'one form of the device id')
        # The connection string is its own small line, not the title.
        self.assertNotIn(self.text_of('#device-describe'), self.text_of('#header h1'))
        # Values in the user's terms once read: no code before an enumeration's text, numbers in
        # their display format; never-read values say so and are not marked stale.
        self.wait(lambda d: self.text_of('#header-values [data-var="mass_flow"] .value') not in ('', 'not read'))
        self.assertRegex(self.text_of('#header-values [data-var="mass_flow"] .value'), r'^-?\d+\.\d+$')
        self.wait(lambda d: 'System OK' in self.text_of('#header-values [data-var="header_status"] .value'))
        self.assertEqual(self.text_of('#header-values [data-var="header_status"] .value'), 'System OK')
        badge = self.wait(lambda d: next((b for b in d.find_elements(By.CSS_SELECTOR, '#status-badges .badge-status')
                                          if 'badge-unread' not in b.get_attribute('class')), None))
        self.assertNotIn('badge-failure', badge.get_attribute('class'))
        self.assertTrue(self.no_horizontal_scroll(), 'the page scrolls sideways at 1280 px')
        self.shot('first_screen')
        for row in d.find_elements(By.CSS_SELECTOR, '#entries-body tr.row-variable'):
            text = row.text
            self.assertNotRegex(text, r'^\S.*\b\d+ \(', 'a value shows its code: ' + text)
            self.assertNotIn('(empty)', text)
            if 'not read' in text:
                self.assertNotIn('stale', text)
        self.tree('Matrix group sel.', 'System units')
        self.assertEqual(self.value('units_massflow_local'), 'kg/h')
        self.assertTrue(self.no_horizontal_scroll(), 'the page scrolls sideways at 1280 px')
        header = d.execute_script("return document.getElementById('header').offsetHeight")
        self.shown('#toolbar-entries .tool[data-icon="status"]').click()
        self.shown('#status-view')
        self.assertEqual(d.execute_script("return document.getElementById('header').offsetHeight"), header)
        self.assertTrue(self.no_horizontal_scroll(), 'the status display scrolls sideways at 1280 px')


class Edits(Page):
    def test_walk_to_a_variable_and_the_pages_own_check(self):
        d = self.driver
        self.open()
        self.tree('Matrix group sel.', 'System parameter')
        self.assertIn('Access code', self.row('code_entry').text)
        self.assertTrue(self.row('code_entry').find_element(By.CSS_SELECTOR, 'th').get_attribute('title'))
        form = self.edit('code_entry')
        field = form.find_element(By.CSS_SELECTOR, 'input[type=number]')
        self.assertEqual((field.get_attribute('min'), field.get_attribute('max')), ('-1', '9999'))
        field.clear()
        field.send_keys('12345')
        form.find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
        self.assertEqual(self.shown('form.editor .edit-error').text, 'The highest value is 9999.')
        self.assertEqual(d.execute_script('return performance.getEntriesByType("resource").filter(r => r.initiatorType == "fetch" && r.name.includes("/api/variable/code_entry")).length'), 1,
                         'only the GET of the variable: the refused value was never sent')
        # A choice list offers only the entries of the enumeration.
        form.find_element(By.XPATH, ".//button[text()='Cancel']").click()
        self.tree('System units')
        form = self.edit('units_massflow_local')
        options = [o.text for o in Select(form.find_element(By.TAG_NAME, 'select')).options]
        self.assertEqual(options[:3], ['g/min', 'g/h', 'kg/s'])
        self.assertIn('ton/day', options)

    def test_a_unit_written_updates_what_it_qualifies(self):
        self.open()
        self.assertEqual(self.text_of('#header-values [data-var="mass_flow"] .unit'), 'kg/h')
        self.tree('Matrix group sel.', 'System units')
        form = self.edit('units_massflow_local')
        Select(form.find_element(By.TAG_NAME, 'select')).select_by_visible_text('lb/hr')
        form.find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
        self.assertIn('lb/hr', self.notice().text)
        self.wait(lambda d: self.value('units_massflow_local') == 'lb/hr' or '11' in self.value('units_massflow_local'))
        # The refresh relation re-read the mass flow: the header shows it in the new unit.
        self.wait(lambda d: self.text_of('#header-values [data-var="mass_flow"] .unit') == 'lb/hr')
        self.assertTrue(self.text_of('#header-values [data-var="mass_flow"] .value').startswith('2721.6'))


class Refusal(Page):
    sim_args = ['--write-protect']

    def test_the_device_refuses_and_the_old_value_stays(self):
        self.open()
        self.shown('#toolbar-entries .tool[data-icon="connection"]').click()
        self.assertIn('FT-101', self.value('tag'))
        form = self.edit('tag')
        field = form.find_element(By.CSS_SELECTOR, 'input[type=text]')
        self.assertEqual(field.get_attribute('maxlength'), '8')
        field.clear()
        field.send_keys('NEW TAG')
        form.find_element(By.CSS_SELECTOR, 'button[type=submit]').click()
        notice = self.notice()
        # The device's own words first; the command and its response code behind the details.
        self.assertIn('write protect', notice.text.lower())
        self.assertNotIn('response code', notice.text)
        notice.find_element(By.CSS_SELECTOR, 'details summary').click()
        self.wait(lambda d: 'response code 7' in self.notice().text)
        self.shot('refusal_notice')
        self.wait(lambda d: 'FT-101' in self.value('tag'))
        self.assertEqual(self.text_of('#device-tag'), 'FT-101')
        # The red notice was about that edit: the next menu opens without it.
        self.tree('Matrix group sel.')
        self.wait(lambda d: not self.css('#notice').is_displayed())


class Methods(Page):
    def test_the_loop_test_through_its_dialogs_to_the_end(self):
        d = self.driver
        self.open()
        self.css('#methods').click()
        # Picked from the list the server gives, narrowed by typing part of its label.
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#methods-list button[data-method]')) >= 3)
        self.assertFalse(self.css('#methods-run').is_displayed(), 'with a list there is no name to type and run')
        self.css('#methods-name').send_keys('loop test')
        self.wait(lambda d: [b.text for b in d.find_elements(By.CSS_SELECTOR, '#methods-list button') if b.is_displayed()]
                  == ['Loop test\nloop_test'])
        self.shown('#methods-list button[data-method="loop_test"]').click()
        dialog = self.shown('#method-dialog')
        self.assertEqual(self.text_of('#method-title'), 'Loop test')
        seen = []

        def step(op, button='#method-ok'):
            self.wait(lambda d: dialog.get_attribute('data-op') == op and self.css(button).is_displayed())
            seen.append(self.text_of('#method-text'))

        def choose(option):
            step('SelectFromList')
            label = self.wait(lambda d: next((l for l in dialog.find_elements(By.CSS_SELECTOR, 'label.choice')
                                              if l.text.strip() == option), None))
            label.click()
            self.css('#method-ok').click()

        def ok(op='Acknowledgement'):
            step(op)
            self.css('#method-ok').click()

        step('Acknowledgement')
        self.shot('method_dialog')
        self.css('#method-ok').click()
        choose('4mA')
        ok()
        choose('20mA')
        ok()
        choose('End')
        # End runs the abort method: a timed wait with its progress (nothing to answer), then a note.
        step('DelayFor', '#method-delay')
        ok()
        self.wait(lambda d: dialog.get_attribute('data-op') == 'end')
        self.assertEqual(seen[-2:], ['Returning fld dev to original output', 'NOTE-Loop may be returned to automatic control'])
        self.assertEqual(self.text_of('#method-text'), 'Loop test has ended.')
        self.assertNotIn('failed', dialog.get_attribute('class') or '')
        texts = '\n'.join(seen)
        self.assertIn('Loop should be removed from automatic control', texts)
        self.assertIn('Fld dev output is fixed at 4 mA', texts)
        self.assertIn('Fld dev output is fixed at 20 mA', texts)
        self.css('#method-transcript').click()
        steps = [li.text for li in self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#transcript-steps li'))]
        self.assertIn('Choose analog output level \u2192 20mA', steps)
        # Commands as what they carried, their numbers only in the tooltip.
        self.assertTrue([s for s in steps if s.startswith('Wrote to the device: ')], steps)
        self.assertFalse([s for s in steps if re.search(r'command \d', s)], steps)
        self.assertFalse(self.css('#transcript-text').is_displayed(), 'the JSON stays behind its toggle')
        self.css('.transcript-json summary').click()
        self.assertIn('leave_fixed_current_mode', self.shown('#transcript-text').text)
        d.save_screenshot(os.path.join(SHOTS, 'loop_test_transcript.png'))

    def test_the_list_offers_what_the_menus_offer(self):
        self.open()
        self.css('#methods').click()
        names = self.wait(lambda d: [b.get_attribute('data-method') for b in d.find_elements(By.CSS_SELECTOR, '#methods-list button[data-method]')] or None)
        self.assertIn('loop_test', names)
        self.assertFalse([n for n in names if n.startswith(('set_option_', 'unlock_'))], names)
        labels = [e.text for e in self.driver.find_elements(By.CSS_SELECTOR, '#methods-list .method-label')]
        self.assertNotIn('x', labels)


class Live(Page):
    def test_the_trend_receives_points(self):
        d = self.driver
        self.open()
        self.shown('#toolbar-entries .tool[data-icon="observe"]').click()
        self.shown('#trend-chart')
        self.wait(lambda d: int(self.css('#trend-chart').get_attribute('data-points') or 0) >= 3, timeout=60)
        series = d.execute_script(
            "const c = Chart.getChart(document.getElementById('trend-chart'));"
            "return c.data.datasets.map(s => [s.label, s.data.length]);")
        self.assertTrue(series and all(n >= 3 for _, n in series), series)
        self.assertTrue(any('[kg/h]' in label for label, _ in series), series)
        # One y-axis per unit; the table's numbers in their display format.
        axes = d.execute_script("const c = Chart.getChart(document.getElementById('trend-chart'));"
                                "return Object.keys(c.options.scales).filter(k => k != 'x').length")
        units = set(d.execute_script("return [...document.querySelectorAll('#trend-latest td.unit')].map(u => u.textContent)"))
        self.assertEqual(axes, len(units))
        # Read in one go: each new point re-renders the table.
        for text in d.execute_script("return [...document.querySelectorAll('#trend-latest td.value')].map(c => c.textContent)"):
            self.assertNotRegex(text, r'\.\d{7,}', 'a number past its display format')
        self.shot('trend')
        # Paused, the chart stands still while points still arrive.
        self.css('#trend-pause').click()
        frozen = d.execute_script("return Chart.getChart(document.getElementById('trend-chart')).scales.x.max")
        before = int(self.css('#trend-chart').get_attribute('data-points'))
        self.wait(lambda d: int(self.css('#trend-chart').get_attribute('data-points')) > before, timeout=60)
        self.assertEqual(d.execute_script("return Chart.getChart(document.getElementById('trend-chart')).scales.x.max"), frozen)

    def test_two_windows_see_the_same_change(self):
        d = self.driver
        self.open()
        first = d.current_window_handle
        d.switch_to.new_window('window')
        second = d.current_window_handle
        self.open()
        for w in (first, second):
            d.switch_to.window(w)
            self.shown('#toolbar-entries .tool[data-icon="connection"]').click()
            self.row('tag')
        d.switch_to.window(first)
        self.write('tag', 'FT-202')
        self.wait(lambda d: 'FT-202' in self.value('tag'))
        d.switch_to.window(second)
        # No reload: the change arrives as an event.
        self.wait(lambda d: 'FT-202' in self.value('tag'))
        self.wait(lambda d: self.text_of('#device-tag') == 'FT-202')


class MovingDevice(Page):
    sim_args = ['--profile', 'ramp']

    def test_the_mass_flow_on_screen_moves_by_itself(self):
        self.open()
        cell = '#entries-body tr[data-var="mass_flow"] .value'
        self.wait(lambda d: self.text_of(cell) not in ('', 'not read'))
        # No click, no reload: the refresh engine's cycles bring each new value to the open menu.
        seen, start = [], time.time()
        while len(seen) < 6 and time.time() - start < 12:
            cells = self.driver.find_elements(By.CSS_SELECTOR, cell)
            try:
                text = cells[0].text if cells else ''
            except StaleElementReferenceException:
                text = ''
            if text and (not seen or text != seen[-1]):
                seen.append(text)
            time.sleep(0.1)
        took = time.time() - start
        self.assertGreaterEqual(len(seen), 6, f'{len(seen)} values in {took:.1f} s: {seen}')
        self.assertLessEqual(took / (len(seen) - 1), 2.0, f'a new value every {took / (len(seen) - 1):.1f} s')


class LostDevice(Page):
    sim_args = []

    def stale_rows(self):
        return [r for r in self.driver.find_elements(By.CSS_SELECTOR, '#entries-body tr.row-variable')
                if 'stale' in (r.get_attribute('class') or '').split()]

    def test_a_lost_device_is_shown_and_found_again(self):
        self.open()
        self.wait(lambda d: self.text_of('#connection') == 'connected')
        self.wait(lambda d: self.value('mass_flow') not in ('', 'not read'))
        killed = time.time()
        self.sim.proc.kill()
        self.sim.proc.wait()
        self.wait(lambda d: self.text_of('#connection') == 'disconnected')
        self.assertLess(time.time() - killed, 5.0, 'the lost device was shown late')
        self.assertIn('disconnected', self.css('body').get_attribute('class'))
        self.wait(lambda d: self.stale_rows())
        # Each stale value says how old it is.
        for row in self.stale_rows():
            self.assertRegex(row.find_element(By.CSS_SELECTOR, '.mark-stale').text, r'^stale \d+ (s|min)$', row.text)
        self.shot('lost_device')
        # Back on its port: the session finds it by itself and reads the open menu anew.
        self.start_sim(self.sim_address)
        self.wait(lambda d: self.text_of('#connection') == 'connected', timeout=60)
        self.wait(lambda d: not self.stale_rows())


class LostReply(Page):
    # The device takes the tag, descriptor and date but its one reply is lost; sent once.
    sim_args = ['--fault-command', '18', '--fault', 'silent']
    web_args = ['--retries', '0']

    def test_a_write_whose_reply_is_lost_is_a_warning_then_settled(self):
        self.open()
        self.driver.execute_script("""
            window.noticesSeen = [];
            const n = document.getElementById('notice');
            new MutationObserver(() => window.noticesSeen.push([n.className, n.textContent]))
                .observe(n, {attributes: true, childList: true, characterData: true, subtree: true});""")
        self.shown('#toolbar-entries .tool[data-icon="connection"]').click()
        self.write('tag', 'LOST-1')
        # Never a success of the write itself: its warning, then the read-back's verdict joined to it
        # (the two may come in either order, and within milliseconds: every notice shown is recorded).
        def settled(d):
            seen = d.execute_script('return window.noticesSeen')
            warned = any('notice-warn' in c and 'No valid reply' in t for c, t in seen)
            confirms = [t for _, t in seen if 'device confirms' in t.lower()]
            return confirms and (warned or 'No valid reply' in confirms[-1]) and seen
        try:
            seen = self.wait(settled)
        except Exception:
            print('notices seen:', self.driver.execute_script('return window.noticesSeen'), file=sys.stderr)
            raise
        self.assertTrue(any('LOST-1' in t for _, t in seen if 'device confirms' in t.lower()), seen)
        self.assertFalse([t for _, t in seen if t.startswith('Tag: Written')], seen)
        self.wait(lambda d: 'LOST-1' in self.value('tag'))


class IdlePage(Page):
    # A server that ends a HART-IP session after 1 s of silence: a few seconds of a page left alone
    # stand for minutes of one against a server that grants a minute.
    sim_args = ['--max-inactivity', '1000']

    def test_a_page_left_alone_still_writes(self):
        self.open()
        self.shown('#toolbar-entries .tool[data-icon="connection"]').click()
        self.row('tag')
        time.sleep(5)  # the idleness is what is tested
        # The header's values are read every cycle: their age says so even when none changed.
        self.assertRegex(self.text_of('#age'), r'^values [0-3] s old$')
        self.write('tag', 'IDLE-1')
        self.assertIn('notice-ok', self.notice().get_attribute('class'), self.text_of('#notice'))
        self.wait(lambda d: 'IDLE-1' in self.value('tag'))


class MethodSafety(Page):
    sim_args = []

    def output_fixed(self):
        """Whether the device says its loop current is fixed (device status bit 0x08), read anew."""
        for b in self.api('/api/status')['bytes']:
            if b['name'] == 'device_status':
                return bool(b['value'] & 0x08)
        raise AssertionError('no device status')

    def start_loop_test(self):
        self.css('#methods').click()
        self.shown('#methods-list button[data-method="loop_test"]').click()
        return self.shown('#method-dialog')

    def step(self, dialog, op):
        self.wait(lambda d: dialog.get_attribute('data-op') == op and self.css('#method-ok').is_displayed())

    def choose(self, dialog, option):
        self.step(dialog, 'SelectFromList')
        self.wait(lambda d: next((l for l in dialog.find_elements(By.CSS_SELECTOR, 'label.choice') if l.text.strip() == option), None)).click()
        self.css('#method-ok').click()

    def test_a_malformed_answer_is_refused_and_cancel_restores_the_output(self):
        self.open()
        dialog = self.start_loop_test()
        self.step(dialog, 'Acknowledgement')
        self.css('#method-ok').click()
        self.choose(dialog, '4mA')
        self.step(dialog, 'Acknowledgement')  # fixed at 4 mA
        self.assertTrue(self.output_fixed())
        self.css('#method-ok').click()
        self.choose(dialog, 'Other')
        for bad in ('12,5', '1e400'):  # a decimal comma is no number in English
            self.step(dialog, 'GetDevVarValue')
            field = self.css('#method-input input[name=value]')
            field.clear()
            field.send_keys(bad)
            self.css('#method-ok').click()
            self.wait(lambda d: self.text_of('#method-error'))
            self.step(dialog, 'GetDevVarValue')  # the same question again: the method goes on
        self.assertTrue(self.output_fixed())
        self.css('#method-cancel').click()
        # Cancelled: the abort methods put the output back; their notes are acknowledged.
        for _ in range(10):
            op = self.wait(lambda d: dialog.get_attribute('data-op') if (dialog.get_attribute('data-op') == 'end' or
                                                                          self.css('#method-ok').is_displayed()) else None)
            if op == 'end':
                break
            self.css('#method-ok').click()
        self.wait(lambda d: dialog.get_attribute('data-op') == 'end')
        self.assertIn('cancel', self.text_of('#method-text').lower())
        self.assertFalse(self.output_fixed(), 'the output was left fixed')

    def test_a_dialog_in_one_window_leaves_the_other_working(self):
        d = self.driver
        self.open()
        first = d.current_window_handle
        dialog = self.start_loop_test()
        self.step(dialog, 'Acknowledgement')
        d.switch_to.new_window('window')
        self.open()
        self.tree('Matrix group sel.', 'System units')
        self.assertEqual(self.value('units_massflow_local'), 'kg/h')
        self.shown('#toolbar-entries .tool[data-icon="connection"]').click()
        self.write('tag', 'OTHER')
        self.assertIn('a method is running on this device', self.shown('form.editor .edit-error').text)
        d.switch_to.window(first)
        self.assertEqual(dialog.get_attribute('data-op'), 'Acknowledgement')
        self.css('#method-cancel').click()


class Status(Page):
    def test_the_status_button_shows_the_status_display(self):
        d = self.driver
        self.open()
        self.shown('#toolbar-entries .tool[data-icon="status"]').click()
        self.shown('#status-view')
        # Every status byte, read: the device status byte and the extended status of command 48.
        self.wait(lambda d: re.fullmatch(r'0x[0-9A-F]{2}', self.text_of('#status-bytes tr[data-var="device_status"] td.value')))
        names = [r.get_attribute('data-var') for r in d.find_elements(By.CSS_SELECTOR, '#status-bytes tr')]
        self.assertEqual(names[0], 'device_status')
        self.assertIn('xmtr_specific_status_0', names)
        self.assertNotIn('not read', self.text_of('#status-bytes'))
        # Conditions grouped by severity, each with when it was first seen.
        for group in d.find_elements(By.CSS_SELECTOR, '#status-groups .status-group'):
            self.assertIn(group.get_attribute('data-severity'), ('failure', 'check', 'out-of-limits', 'maintenance', 'info'))
            for li in group.find_elements(By.CSS_SELECTOR, 'li'):
                self.assertIn('first seen', li.text)
        self.assertTrue(self.text_of('#status-summary') or d.find_elements(By.CSS_SELECTOR, '#status-groups .status-group'))
        self.assertNotIn('no menu named', self.css('body').text)
        self.assertFalse(self.css('#notice').is_displayed())
        self.shot('status_display')
        # The header's badge opens the same display.
        self.tree('Matrix group sel.')
        self.shown('#status-badges .badge-status').click()
        self.shown('#status-view')


class Print(Page):
    def test_the_print_view_starts_with_the_identity_block(self):
        d = self.driver
        self.open()
        self.shown('#toolbar-entries .tool[data-icon="print"]').click()
        ident = self.wait(lambda d: (t := self.text_of('#print-identity')) and 'VELTRIX40' in t and t)
        for part in ('FT-101', 'Dev id', 'Printed', 'Software rev'):
            self.assertIn(part, ident)
        self.assertTrue(d.execute_script(
            "return !!(document.getElementById('print-identity').compareDocumentPosition(document.querySelector('.print-table'))"
            " & Node.DOCUMENT_POSITION_FOLLOWING)"), 'the identity block comes first')
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#print-body tr.print-variable')) > 5)
        for row in d.find_elements(By.CSS_SELECTOR, '#print-body tr.invalid'):
            self.assertTrue(row.find_elements(By.CSS_SELECTOR, '.mark-invalid'), row.text)
        self.assertNotIn('(empty)', self.text_of('#print-body'))
        self.shot('print_view')


class Offline(Page):
    def test_a_stored_snapshot_is_labelled_as_such(self):
        self.open()
        # The upload's end keeps a snapshot; the select offers it once the page loads the list anew.
        self.wait(lambda d: not self.css('#upload').is_displayed(), timeout=90)
        snap = None
        for _ in range(3):
            self.driver.refresh()
            self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#entries-body tr[data-var="mass_flow"]'))
            options = self.driver.find_elements(By.CSS_SELECTOR, '#snapshot option[value]:not([value=""])')
            if options:
                snap = options[0].get_attribute('value')
                self.assertRegex(options[0].text, r'^#\d+ .+ \(\w+, \d+ values\)$')
                break
        self.assertTrue(snap, 'no stored snapshot offered')
        Select(self.css('#snapshot')).select_by_value(snap)
        self.wait(lambda d: re.fullmatch(r'offline: snapshot %s of \d{1,2} \w+\.?' % snap, self.text_of('#connection')))
        self.assertNotIn('disconnected', self.css('body').get_attribute('class'))


class OfflineRestore(Page):
    # A device of its own (`ddhost sim`): what the restore wrote is read back from it afterwards.
    sim_args = []

    def device_dialog(self, stage):
        self.wait(lambda d: self.css('#device-dialog').get_attribute('data-stage') == stage)
        return self.css('#device-dialog')

    def test_the_offline_configuration_is_compared_planned_and_written(self):
        self.open()
        self.wait(lambda d: not self.css('#upload').is_displayed(), timeout=90)
        snap = self.wait(lambda d: self.api('/api/snapshots') or None)[0]['id']
        self.driver.refresh()
        select = self.wait(lambda d: self.css('#snapshot') if self.css('#snapshot').is_displayed() else None)
        Select(select).select_by_value(str(snap))
        self.wait(lambda d: self.text_of('#connection').startswith('offline: snapshot'))
        # Offline edits (the editor has its own tests): a unit, which re-expresses what it qualifies, and the tag.
        self.api('/api/variable/units_massflow_local', {'value': 't/h'})
        self.api('/api/variable/tag', {'value': 'OFF-1'})

        self.shown('#offline-compare').click()
        dialog = self.device_dialog('compared')
        row = dialog.find_element(By.CSS_SELECTOR, '#device-body tr[data-var="tag"]')
        self.assertEqual(row.find_element(By.CSS_SELECTOR, '.offline-value').text, '"OFF-1"')
        self.assertEqual(row.find_element(By.CSS_SELECTOR, '.device-value').text, '"FT-101"')
        self.shot('offline_compare')

        self.css('#device-go').click()
        dialog = self.device_dialog('plan')
        planned = dialog.find_element(By.CSS_SELECTOR, '#device-body tr[data-var="tag"]')
        self.assertEqual(planned.find_element(By.CSS_SELECTOR, '.now').text, '"FT-101"')
        self.assertEqual(planned.find_element(By.CSS_SELECTOR, '.wanted').text, '"OFF-1"')
        unit = dialog.find_element(By.CSS_SELECTOR, '#device-body tr[data-var="units_massflow_local"]')
        self.assertEqual(unit.find_element(By.CSS_SELECTOR, '.wanted').text, 't/h', 'an enumeration as its text')
        # In the order the CLI plans: the unit before the values that depend on it.
        order = [r.get_attribute('data-var') for r in dialog.find_elements(By.CSS_SELECTOR, '#device-body tr[data-var]')]
        self.assertLess(order.index('units_massflow_local'), order.index('tag'), order)
        self.assertIn('Nothing is written until you confirm', self.text_of('#device-text'))
        # The plan as ddhost restore prints it is there for who wants it.
        self.css('#device-details summary').click()
        self.assertIn('Tag [tag]: "FT-101" -> "OFF-1"', self.text_of('#device-detail-text'))
        self.css('#device-details summary').click()  # folded again for the picture
        self.shot('offline_restore_plan')

        go = self.css('#device-go')
        self.assertEqual(go.text, 'Write 2 values')
        go.click()
        dialog = self.device_dialog('done')
        for name in ('tag', 'units_massflow_local'):
            outcome = dialog.find_element(By.CSS_SELECTOR, f'.outcomes li[data-var="{name}"]')
            self.assertEqual(outcome.get_attribute('data-status'), 'written', outcome.text)
            self.assertIn('outcome-ok', outcome.get_attribute('class'))
        self.assertIn('written and confirmed', self.text_of('#device-text'))
        self.shot('offline_restore_done')
        self.css('#device-close').click()

        # Back online the device is read anew: it holds the value.
        self.shown('#online').click()
        self.wait(lambda d: self.text_of('#connection') == 'connected')
        self.assertEqual(self.api('/api/variable/tag')['value'], '"OFF-1"')
        self.assertEqual(self.api('/api/variable/full_scale_value_1_1')['unit'], 't/h')

        # The work's report, saved from the page: the first upload as found, the newest as left.
        downloads = tempfile.mkdtemp(prefix='downloads-', dir=self.home)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
        self.shown('#report').click()
        self.shown('#report-dialog')
        Select(self.css('#report-found')).select_by_value(str(snap))
        self.assertNotEqual(self.css('#report-left').get_attribute('value'), str(snap), 'the newest is as left')
        self.css('#report-get').click()
        saved = self.wait(lambda d: [f for f in os.listdir(downloads) if f.endswith('.html')], timeout=30)
        self.assertIn(saved[0], self.text_of('#notice'))
        with open(os.path.join(downloads, saved[0]), encoding='utf-8') as f:
            report = f.read()
        for shown in ('FT-101', 'OFF-1', 'As found', 'As left'):
            self.assertIn(shown, report)
        # Numbers only: nothing else names a snapshot, least of all a file of the server's.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.api('/api/report?found=/etc/passwd&left=1')
        self.assertEqual(refused.exception.code, 400)


class UploadStopped(Page):
    # A slow loop: the upload is still running when the device goes.
    sim_args = ['--line-speed', '1200']

    def test_an_upload_the_device_left_shows_stopped_then_runs_again(self):
        self.open()
        bar = self.shown('#upload')
        self.wait(lambda d: bar.get_attribute('data-state') == 'running' and self.css('#upload-progress').get_attribute('value') not in (None, '0'))
        self.sim.proc.kill()
        self.sim.proc.wait()
        self.wait(lambda d: bar.get_attribute('data-state') == 'stopped')
        self.assertTrue(bar.is_displayed())
        self.assertIn('Upload stopped at', self.text_of('#upload-text'))
        self.css('#upload-details summary').click()
        self.wait(lambda d: self.text_of('#upload-why'))  # the technical cause, behind the details
        stopped_at = self.css('#upload-progress').get_attribute('value')
        self.shot('upload_stopped')
        # The bar stands still while the device is away.
        self.assertEqual(self.css('#upload-progress').get_attribute('value'), stopped_at)
        # Back: the upload runs again (or is done).
        self.start_sim(self.sim_address)
        self.wait(lambda d: self.text_of('#connection') == 'connected', timeout=60)
        self.wait(lambda d: not bar.is_displayed() or bar.get_attribute('data-state') == 'running')


class Languages(Page):
    def test_every_language_has_its_own_page_texts(self):
        d = self.driver
        self.open()
        seen = {}
        for code in ('en', 'fr', 'de', 'kt'):
            Select(self.css('#lang')).select_by_value(code)
            self.wait(lambda d: d.execute_script('return document.documentElement.lang') == code)
            self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#entries-body tr[data-var="mass_flow"]'))
            texts = (self.text_of('#toolbar-entries'), self.text_of('#entries thead'), self.text_of('#methods'),
                     self.text_of('.lang'), self.text_of('#connection'))
            self.assertTrue(all(texts), (code, texts))
            seen[code] = texts
            self.assertNotRegex(self.css('body').text, r'\.[be]\.', code + ': raw text marks shown')
        self.assertEqual(len(set(seen.values())), 4, seen)
        # The transliterated texts keep Latin names between marks: the page shows the name alone.
        self.wait(lambda d: self.text_of('#header-values [data-var="actual_current_1"] .hv-label') == 'AO1')
        self.shot('language_kt')


if __name__ == '__main__':
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    DDHOST, COMPONENT, SHOTS, case = sys.argv[1:]
    if webdriver is None or not CHROMIUM or not CHROMEDRIVER:
        print('SKIPPED: the browser tests need chromium, chromium-driver and python3-selenium', file=sys.stderr)
        sys.exit(77)
    usage = subprocess.run([DDHOST, '--help'], capture_output=True, text=True, timeout=30).stdout
    if not re.search(r'^\s+web\s', usage, re.M):
        print('SKIPPED: this ddhost has no web command', file=sys.stderr)
        sys.exit(77)
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromName(case, sys.modules[__name__]))
    sys.exit(0 if result.wasSuccessful() else 1)
