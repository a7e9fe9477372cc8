#!/usr/bin/python3
"""The web administrator's page in headless Chromium (Selenium): compose and
send on the simulated gateway, the status turning to sent without a reload, a
received SMS appearing live, mark read, delete; screenshots of each view, wide
and at a phone's 390 px, into SCREENSHOTS.

usage: browser_test.py TGSMS TG500SIM SCREENSHOTS
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

TGSMS, SIM, SHOTS = sys.argv[1:4]
os.makedirs(SHOTS, exist_ok=True)


def wait_line(proc, pattern, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        line = proc.stdout.readline()
        if not line:
            if proc.poll() is not None:
                break
            continue
        m = re.search(pattern, line)
        if m:
            return m
    raise RuntimeError('no line matching %r' % pattern)


class Sim:
    def __init__(self, work):
        self.proc = subprocess.Popen(
            [SIM, '--control-port', '0', '--no-stdin', '--log', os.path.join(work, 'sim.log')],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.pty = wait_line(self.proc, r'^pty (\S+)').group(1)
        port = int(wait_line(self.proc, r'^control-port (\d+)').group(1))
        wait_line(self.proc, r'^ready')
        self.control = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.reader = self.control.makefile('r', encoding='utf-8')

    def command(self, line):
        self.control.sendall((line + '\n').encode('utf-8'))
        while True:
            answer = self.reader.readline().strip()
            if answer == 'ok':
                return
            if answer.startswith('error') or not answer:
                raise RuntimeError('sim: ' + answer)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def token_page(driver, work):
    """With a token file the page asks for the token once and keeps it for the tab."""
    folder = os.path.join(work, 'token')
    os.makedirs(folder)
    token = 'Xq4hT8mW2pZ7kL9v'
    with open(os.path.join(folder, 'token'), 'w') as f:
        f.write(token + '\n')
    run = subprocess.Popen([TGSMS, 'run', '--none', '--http', '127.0.0.1:0', '--http-token-file',
                            os.path.join(folder, 'token'), '--settings',
                            os.path.join(folder, 't.cfg')],
                           cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        url = wait_line(run, r'web administrator on (http://127\.0\.0\.1:\d+/)').group(1)
        wait = WebDriverWait(driver, 30, poll_frequency=0.1)
        driver.get(url)
        wait.until(lambda d: d.find_element(By.ID, 'token-dialog').is_displayed())
        driver.save_screenshot(os.path.join(SHOTS, 'web_token.png'))
        driver.find_element(By.ID, 'token').send_keys('wrong-token-123456')
        driver.find_element(By.ID, 'token-ok').click()
        wait.until(lambda d: d.find_element(By.ID, 'token-error').is_displayed())
        driver.find_element(By.ID, 'token').send_keys(token)
        driver.find_element(By.ID, 'token-ok').click()
        wait.until(lambda d: not d.find_element(By.ID, 'token-dialog').is_displayed())
        wait.until(lambda d: d.find_element(By.ID, 'empty').is_displayed())
        # Kept for the tab: a reload asks no more.
        driver.refresh()
        wait.until(lambda d: d.find_element(By.ID, 'empty').is_displayed())
        assert not driver.find_element(By.ID, 'token-dialog').is_displayed()
    finally:
        run.send_signal(signal.SIGTERM)
        run.wait(20)


def main():
    work = tempfile.mkdtemp(prefix='tgsms-browser-')
    sim = Sim(work)
    run = subprocess.Popen([TGSMS, 'run', '--direct', sim.pty, '--http', '127.0.0.1:0',
                            '--settings', os.path.join(work, 't.cfg')],
                           cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    driver = None
    try:
        url = wait_line(run, r'web administrator on (http://127\.0\.0\.1:\d+/)').group(1)
        o = Options()
        o.binary_location = '/usr/bin/chromium'
        for a in ['--headless=new', '--disable-gpu', '--window-size=1100,760',
                  '--lang=cs-CZ', '--disable-dev-shm-usage']:
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument('--no-sandbox')
        driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)
        wait = WebDriverWait(driver, 60, poll_frequency=0.1)
        driver.get(url)
        wait.until(EC.text_to_be_present_in_element((By.ID, 'st-link'), 'Připojeno na'))
        assert 'Odeslané SMS zprávy' in driver.find_element(By.ID, 'view-title').text

        def shot(name):
            driver.save_screenshot(os.path.join(SHOTS, name + '.png'))

        def phone(on):
            if on:
                driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                    'width': 390, 'height': 844, 'deviceScaleFactor': 1, 'mobile': True})
            else:
                driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
            time.sleep(0.3)

        def no_sideways_scroll():
            w = driver.execute_script('return document.documentElement.scrollWidth')
            assert w <= 390, 'the page is %d px wide at 390 px' % w

        # Read in one script: the rows are replaced as events come.
        def statuses():
            return driver.execute_script(
                "return [...document.querySelectorAll('#rows td.c-icon')].map(e => e.dataset.status)")

        def first_row_text():
            return driver.execute_script(
                "const r = document.querySelector('#rows tr'); return r ? r.innerText : ''")

        # Compose: the counter as the window program's.
        driver.find_element(By.ID, 'new').click()
        driver.find_element(By.ID, 'numbers').send_keys('111; 222')
        text = 'Příliš žluťoučký kůň úpěl ďábelské ódy'
        driver.find_element(By.ID, 'text').send_keys(text)
        counter = driver.find_element(By.ID, 'counter').text
        assert counter == 'Počet znaků %d, zbývá %d' % (len(text), 511 - len(text)), counter
        shot('web_compose')
        phone(True)
        shot('web_compose_390')
        no_sideways_scroll()
        phone(False)
        driver.find_element(By.ID, 'send').click()
        wait.until(lambda d: len(statuses()) == 1)
        # Sent on the simulator; the icon turns without a reload.
        marker = driver.execute_script('window.tgMarker = 1; return window.tgMarker')
        wait.until(lambda d: statuses() == ['sent'])
        assert driver.execute_script('return window.tgMarker') == marker, 'the page was reloaded'
        row = first_row_text()
        assert '111, 222' in row and text in row, row
        shot('web_sent')
        phone(True)
        shot('web_sent_390')
        no_sideways_scroll()
        phone(False)

        # Received live.
        driver.find_element(By.ID, 'tab-received').click()
        wait.until(EC.text_to_be_present_in_element((By.ID, 'view-title'), 'Přijaté SMS zprávy'))
        wait.until(lambda d: d.find_element(By.ID, 'empty').is_displayed())
        sim.command('sms --time 240105090703 +420777000111 Přijatá zpráva s háčky')
        wait.until(lambda d: statuses() == ['new'])
        assert driver.execute_script('return window.tgMarker') == marker, 'the page was reloaded'
        row = first_row_text()
        assert '+420777000111' in row and 'Přijatá zpráva s háčky' in row, row
        assert '05-01-24 09:07' in row, row
        shot('web_received')
        phone(True)
        shot('web_received_390')
        no_sideways_scroll()
        phone(False)
        driver.find_element(By.CSS_SELECTOR, '#rows button.mark').click()
        wait.until(lambda d: statuses() == ['read'])
        driver.find_element(By.CSS_SELECTOR, '#rows button.delete').click()
        wait.until(EC.alert_is_present())
        driver.switch_to.alert.accept()
        wait.until(lambda d: statuses() == [])
        wait.until(lambda d: d.find_element(By.ID, 'empty').is_displayed())
        shot('web_received_empty')
        errors = [e for e in driver.get_log('browser') if e['level'] == 'SEVERE']
        assert not errors, errors
        token_page(driver, work)
        print('browser test: ok')
        return 0
    finally:
        if driver:
            driver.quit()
        run.send_signal(signal.SIGTERM)
        try:
            run.wait(20)
        except subprocess.TimeoutExpired:
            run.kill()
        sim.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
