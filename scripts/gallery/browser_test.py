# SPDX-License-Identifier: GPL-2.0-or-later
"""Opens the gallery page from disk in headless Chromium and checks what a visitor would see.

    browser_test.py [PAGE] [--native BUILD]   (default build/gallery/index.html, build/release)

Fails (exit 1, one line per fault) on: a console error, an image that does not
decode or has no size, an audio element that cannot play, a missing section or
one without figures (or, for a plug-in, without clips), and any resource that
is not a file beside the page (the page must work without a network).

A page with playgrounds (scripts/gallery.sh --web) is also checked against the
native plug-ins of BUILD (playground_test.py): offline renders through the
worklet against `maruvane render`, the controls' texts, bypass and bad files.
"""
import argparse
import os
import shutil
import sys
import tempfile

import playground_test

SECTIONS = ('signal', 'kneecrush', 'bitgrind', 'sievenest', 'orbitone', 'smearfold')

# Resolves with one entry per image and audio element once each has decoded,
# failed or timed out.
CHECK_MEDIA = """
const done = arguments[arguments.length - 1];
const timeout = (ms, what) => new Promise(r => setTimeout(() => r(what), ms));
const images = [...document.images].map(img =>
  Promise.race([img.decode().then(() => null, e => String(e)), timeout(20000, 'timed out')])
    .then(error => ({kind: 'image', src: img.getAttribute('src'), error,
                     width: img.naturalWidth, height: img.naturalHeight})));
const audios = [...document.querySelectorAll('audio')].map(audio => new Promise(resolve => {
  const report = error => resolve({kind: 'audio', src: audio.getAttribute('src'), error,
                                   state: audio.readyState, duration: audio.duration});
  if (audio.readyState >= 2) return report(null);
  audio.addEventListener('canplay', () => report(null), {once: true});
  audio.addEventListener('error', () => report('error ' + (audio.error ? audio.error.code : '?')), {once: true});
  setTimeout(() => report('timed out'), 20000);
  audio.preload = 'auto';
  audio.load();
}));
Promise.all([...images, ...audios]).then(done);
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('page', nargs='?', default='build/gallery/index.html')
    parser.add_argument('--native', default='build/release',
                        help='the build whose VST 2 plug-ins and maruvane the playgrounds are compared with')
    args = parser.parse_args()
    page = os.path.abspath(args.page)
    if not os.path.isfile(page):
        print(f'browser test: no page {page} (run scripts/gallery.sh first)', file=sys.stderr)
        return 1
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print('browser test: the Python module selenium is missing (Debian package python3-selenium)',
              file=sys.stderr)
        return 1
    driver_path = shutil.which('chromedriver')
    if not driver_path:
        print('browser test: chromedriver is missing (Debian package chromium-driver)', file=sys.stderr)
        return 1

    profile = tempfile.mkdtemp(prefix='maruvane-chromium-')
    options = webdriver.ChromeOptions()
    for flag in ('--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--disable-dev-shm-usage', '--autoplay-policy=no-user-gesture-required',
                 f'--user-data-dir={profile}'):
        options.add_argument(flag)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    faults = []
    driver = None
    try:
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        driver.set_script_timeout(60)
        driver.get('file://' + page)
        for entry in driver.execute_async_script(CHECK_MEDIA):
            if entry['error']:
                faults.append(f'{entry["kind"]} {entry["src"]}: {entry["error"]}')
            elif entry['kind'] == 'image' and not (entry['width'] > 0 and entry['height'] > 0):
                faults.append(f'image {entry["src"]}: decoded with no size')
            elif entry['kind'] == 'audio' and not entry['duration'] > 0:
                faults.append(f'audio {entry["src"]}: no duration')
        for key in SECTIONS:
            counts = driver.execute_script(
                'const s = document.getElementById(arguments[0]);'
                'return s && s.tagName === "SECTION" ? [s.querySelectorAll("figure img").length, '
                's.querySelectorAll("audio").length] : null;', key)
            if counts is None:
                faults.append(f'section {key}: missing')
            elif counts[0] == 0:
                faults.append(f'section {key}: no figure')
            elif counts[1] == 0:
                faults.append(f'section {key}: no clip')
        playgrounds = playground_test.check(driver, os.path.dirname(page), args.native, faults)
        for url in driver.execute_script(
                'return performance.getEntriesByType("resource").map(e => e.name);'):
            # data: and blob: URLs are the page's own (the worklet's processor, renders to download).
            if not url.startswith(('file://' + os.path.dirname(page) + '/', 'data:', 'blob:')):
                faults.append(f'resource {url}: not a file beside the page')
        for entry in driver.get_log('browser'):
            if entry['level'] in ('SEVERE', 'ERROR'):
                faults.append(f'console: {entry["message"]}')
        images = driver.execute_script('return document.images.length;')
        audios = driver.execute_script('return document.querySelectorAll("audio").length;')
    except Exception as error:  # the browser itself failed: one line saying so
        faults.append(f'Chromium failed: {str(error).strip().splitlines()[0] if str(error).strip() else error!r}')
        images = audios = playgrounds = 0
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    for fault in faults:
        print(f'browser test: {fault}', file=sys.stderr)
    if faults:
        return 1
    print(f'browser test: {page}: {len(SECTIONS)} sections, {images} images and {audios} clips load'
          + (f'; {playgrounds} playgrounds equal the native plug-ins' if playgrounds else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
