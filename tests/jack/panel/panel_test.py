#!/usr/bin/env python3
"""tarvex-jack's web panel in a real browser: headless Chromium, driven by Selenium,
against tarvex-jack --panel under a JACK server with the dummy driver (as the session
test runs it). The page is used as a player would (keys on the controls, a second tab,
a MIDI controller moving a knob), the server is attacked as a stranger on the network
would (no key, a wrong key, a foreign origin, paths out of the folder, an oversized
message, a flood of connections), and the sound made meanwhile is compared bit for bit
with tarvex-render's. The box counts its audio thread's allocations and waits all along.

Usage: panel_test.py TARVEX_JACK RTCHECK TARVEX_RENDER JACK_PROBE SCREENSHOT_DIR
"""
import base64
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(77)

JACK, RTCHECK, RENDER, PROBE, SHOTS = (os.path.abspath(a) for a in sys.argv[1:6])
for tool in ("jackd", "chromium", "chromedriver"):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed (jackd2, chromium, chromium-driver)")
        sys.exit(77)

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_until(condition, seconds=10.0, step=0.02):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


scratch = tempfile.mkdtemp(prefix="tarvex-panel-")
os.chdir(scratch)
os.environ["JACK_DEFAULT_SERVER"] = f"tarvex-panel-{os.getpid()}"
os.environ["JACK_NO_START_SERVER"] = "1"
processes = []


def start(name, program, *args):
    process = subprocess.Popen([program, *args], stdout=open(f"{name}.out", "w"),
                               stderr=open(f"{name}.err", "w"))
    processes.append(process)
    return process


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def cleanup():
    for process in reversed(processes):
        if process.poll() is None:
            process.kill()
            process.wait()
    shutil.rmtree(scratch, ignore_errors=True)


def probe(name, script, frames, *extra):
    with open(f"{name}.script", "w") as f:
        f.write(script)
    return subprocess.run([PROBE, "play", "--script", f"{name}.script", "--to", "tarvex:midi_in",
                           "--from", "tarvex:out_1,tarvex:out_2", "--frames", str(frames),
                           "--record", f"{name}.raw", "--midi-file", f"{name}.mid", *extra],
                          capture_output=True, text=True, timeout=120)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_box(name, program, port, state="box.state", *extra):
    box = start(name, program, "--panel", f"127.0.0.1:{port}", "--state", state,
                "--save-after", "0.2", *extra)
    url = wait_until(lambda: re.search(r"panel at (\S+)", open(f"{name}.err").read()), 20)
    if not url:
        print(open(f"{name}.err").read())
        raise SystemExit(f"FAIL {name}: no panel address printed")
    return box, url.group(1)


# ---- Raw HTTP and WebSocket, to send what a browser never would ----
def request(port, text, wait=3.0):
    """The server's whole answer: every refusal closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as s:
        got = b""
        try:
            s.sendall(text.encode("latin-1"))
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
        except (socket.timeout, ConnectionResetError, BrokenPipeError):
            pass
        return got.decode("latin-1")


def received(s, seconds):
    s.settimeout(0.05)
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        except socket.timeout:
            continue
    return got.decode("latin-1", "replace")


def status_of(answer):
    return answer.split(" ")[1] if answer.startswith("HTTP/1.1 ") else "closed"


def upgrade(port, query, origin):
    s = socket.create_connection(("127.0.0.1", port), timeout=3)
    origin_line = f"Origin: {origin}\r\n" if origin else ""
    s.sendall((f"GET /ws{query} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
               f"Sec-WebSocket-Key: {base64.b64encode(os.urandom(16)).decode()}\r\n"
               f"{origin_line}\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
    return s, status_of(answer.decode("latin-1"))


def send_text(s, text):
    data = text.encode()
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(data) < 126:
        header += bytes([0x80 | len(data)])
    else:
        header += bytes([0x80 | 126]) + len(data).to_bytes(2, "big")
    s.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def closed_within(s, seconds):
    s.settimeout(0.05)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = s.recv(65536)
            if not chunk:
                return True
            if chunk[0] == 0x88:  # a close frame
                return True
        except socket.timeout:
            continue
        except (ConnectionResetError, OSError):
            return True
    return False


def decode_qr(text):
    """Reads the QR code tarvex-jack printed (half blocks, light modules drawn, as it
    prints to a file or the journal) back through zbar, as a phone's camera would."""
    import zbar
    lines = [l for l in text.splitlines() if l and set(l) <= set("\u2588\u2580\u2584 ")]
    if not lines:
        return None
    halves = {"\u2588": (1, 1), "\u2580": (1, 0), "\u2584": (0, 1), " ": (0, 0)}
    rows = []
    for line in lines:
        pairs = [halves[c] for c in line]
        rows.append([p[0] for p in pairs])
        rows.append([p[1] for p in pairs])
    scale, margin = 4, 8
    width = (len(rows[0]) + 2 * margin) * scale
    pixels = bytearray(b"\xff" * (width * (len(rows) + 2 * margin) * scale))
    for y, row in enumerate(rows):
        for x, light in enumerate(row):
            if light:
                continue
            for dy in range(scale):
                start = ((y + margin) * scale + dy) * width + (x + margin) * scale
                pixels[start:start + scale] = b"\x00" * scale
    scanner = zbar.ImageScanner()
    scanner.parse_config("enable")
    image = zbar.Image(width, len(pixels) // width, "Y800", bytes(pixels))
    scanner.scan(image)
    found = [symbol.data for symbol in image]
    return found[0] if found else None


def main():
    jackd = start("jackd", "jackd", "-S", "-n", os.environ["JACK_DEFAULT_SERVER"], "-d", "dummy",
                  "-r", "48000", "-p", "64")
    if not wait_until(lambda: subprocess.run(["jack_lsp"], capture_output=True).returncode == 0):
        raise SystemExit("FAIL: jackd did not start: " + open("jackd.err").read())

    # A pattern the sequencer waits with (no MIDI start comes), so that the pages below
    # show the step editor beside the sound.
    with open("shown.txt", "w") as f:
        f.write(EDITED_PATTERN)
    port = free_port()
    box, url = start_box("box", RTCHECK, port, "box.state", "--pattern", "shown.txt",
                         "--wait-for-start")
    key = re.search(r"key=([0-9a-f]{32})", url).group(1)
    check(oct(os.stat("box.state.key").st_mode & 0o777) == "0o600",
          "the access key is kept beside the state, mode 0600")
    decoded = decode_qr(open("box.out").read())
    check(decoded == url, f"the QR code printed reads as the panel's address: {decoded}")

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--window-size=390,844",
                 f"--user-data-dir={scratch}/chromium"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    processes.append(driver.service.process)
    try:
        run_page(driver, port, url, key)
        notes = "\n".join(["24000 90 24 7f", "27000 90 30 50", "30000 80 24 00", "33000 80 30 00",
                           "36000 90 27 50", "40000 80 27 00"]) + "\n"
        played = probe("panel", notes, 96000, "--freewheel", "yes")
        check(played.returncode == 0, "notes played while the page is connected: " + played.stderr)
        result = stop(box)
        counts = re.search(r"real-time check: .*", open("box.out").read())
        check(result == 0 and counts and "0 allocations, 0 lock or wait calls" in counts.group(0),
              f"audio thread with a browser working the panel: {counts.group(0) if counts else open('box.err').read()}")

        # The box restarts; the open page finds it again, with the saved sound and theme.
        check(wait_until(lambda: "reconnecting" in driver.find_element(By.ID, "status").text, 5),
              "the page sees the box go")
        again, _ = start_box("again", JACK, port)
        check(wait_until(lambda: driver.find_element(By.ID, "status").text == "connected", 15),
              "the page reconnects by itself after the box restarts")
        check(wait_until(lambda: control(driver, "Cutoff").get_attribute("value") == "100", 5),
              "after the restart the page shows the saved cutoff")
        check(driver.execute_script("return document.body.dataset.theme") == "black",
              "the theme was saved with the sound")
        stop(again)
        # While the box was down the page's reconnect attempts were refused, which the
        # browser logs as errors; those are expected, anything else is not. Reading the log
        # here also keeps them out of the step editor's check below.
        unexpected = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"
                      and "ERR_CONNECTION_REFUSED" not in e["message"]]
        check(not unexpected, f"no console errors but refused reconnects while the box was down: {unexpected}")
        run_editor(driver)
    finally:
        driver.quit()

    # The sound: what the box played after the page's and the controller's changes is what
    # tarvex-render makes of the same notes with the sound the box saved...
    subprocess.run([RENDER, "panel.mid", "-r", "48000", "-b", "64", "-f", "float", "--tail", "3",
                    "-q", "-o", "panel.wav", "--load-state", "box.state"], check=True)
    compared = subprocess.run([PROBE, "compare", "panel.raw", "panel.wav", "96000"],
                              capture_output=True, text=True)
    check(compared.returncode == 0, "page's knob heard as tarvex-render renders it: " + compared.stdout.strip())
    # ...and what the same changes made by MIDI controllers give.
    cc = start("cc", JACK)
    wait_until(lambda: "playing" in open("cc.out").read(), 20)
    played = probe("cc", "64 b0 4a 64\n128 b0 47 40\n" + notes, 96000, "--freewheel", "yes")
    stop(cc)
    compared = subprocess.run([PROBE, "compare", "cc.raw", "panel.wav", "96000"],
                              capture_output=True, text=True)
    check(played.returncode == 0 and compared.returncode == 0,
          "the same changes by MIDI controller sound the same: " + compared.stdout.strip())
    stop(jackd)


# ---- The step editor ----
EDITED_PATTERN = """tempo 240
C2 C2:A D#2:S F2 | G2 . C3:AS C2 | A#1 - C2:S C2 | G1 D#2:A . C2:S
"""
# The file after the edits run_editor makes on the page.
EXPECTED_SAVE = """# written by tarvex-jack's step editor
tempo 250
steps 16
gate 50
G2 C2 D#2:S F3 | G2 A#2:S C3:AS C2 | A#1 - C2:S C2 | G1 D#2:A . .
"""
# The line of seed 12345 (as the unit test pins it), on a row in the second octave.
SEED_LINE = "D#3 . C2 . | . C2 C3 G2 | C1:AS G#2 . G2 | C2 C2 C2 D2:A\n"

ROW_JS = """return [...document.querySelectorAll('#steps li')].map(li =>
    [...li.querySelectorAll('select')].map(s => s.value).concat(
    [...li.querySelectorAll('input')].map(i => i.checked ? '1' : '0')).join(''))"""


def run_editor(driver):
    with open("edit.txt", "w") as f:
        f.write(EDITED_PATTERN)
    with open("fancy.txt", "w") as f:
        # A set line too: a switch of the clock makes it again with the box's second
        # instance of the plug-in, never the playing one.
        f.write("set cutoff 30\nC2 D#2 *2\nrepeat 2\n")
    port = free_port()
    box, url = start_box("editor", RTCHECK, port, "edit.state", "--pattern", "edit.txt",
                         "--pattern", "fancy.txt", "--wait-for-start")
    driver.get(url)
    row = lambda: driver.execute_script(ROW_JS)
    if not check(bool(wait_until(lambda: driver.find_element(By.ID, "status").text == "connected"
                                 and len(row()) == 16, 15)), "the step editor shows the pattern's 16 steps"):
        return
    # note, octave (0 down 1 - 2 up), gate (0 note 1 tie 2 rest), accent, slide
    shown = row()
    check(shown[1] == "01010" and shown[2] == "31001" and shown[5][2] == "2" and shown[9][2] == "1"
          and shown[6] == "02011", f"the row is the file's: {shown[:10]}")
    info = lambda: driver.find_element(By.ID, "pattern-info").text
    check("edit.txt" in info() and "internal clock" in info(), f"the file and the clock are named: {info()}")

    # Edits as a player makes them: lists chosen, flags toggled and an octave moved with the keyboard.
    step = lambda i, what: driver.find_element(By.ID, f"step-{i}-{what}")
    Select(step(0, "note")).select_by_visible_text("G")
    step(1, "accent").send_keys(Keys.SPACE)
    step(3, "octave").send_keys(Keys.ARROW_DOWN)
    Select(step(5, "gate")).select_by_visible_text("note")
    time.sleep(0.1)
    Select(step(5, "note")).select_by_visible_text("A#")
    step(5, "slide").send_keys(Keys.SPACE)
    Select(step(15, "gate")).select_by_visible_text("rest")
    tempo = driver.find_element(By.ID, "tempo")
    tempo.send_keys(Keys.CONTROL, "a")
    tempo.send_keys("250", Keys.TAB)
    check(wait_until(lambda: "not saved" in info() and row()[3] == "52000" and row()[5] == "101001"
                     and row()[15][2] == "2", 5), f"the edits reach the box and come back: {row()}")
    time.sleep(0.5)  # past the page's hold on the steps just changed
    driver.find_element(By.ID, "save").send_keys(Keys.ENTER)
    check(wait_until(lambda: "not saved" not in info(), 5), "saved")
    saved = open("edit.txt").read()
    check(saved == EXPECTED_SAVE, f"the saved file is the expected notation:\n{saved}")

    # The next loop: the box plays the edited row from its first step, as tarvex-render
    # renders the saved file (twice over, for the loop).
    played = probe("edited", "0 fa\n80000 fc\n", 80000, "--freewheel", "yes")
    with open("edited-twice.txt", "w") as f:
        f.write(saved + "repeat 2\n")
    subprocess.run([RENDER, "edited-twice.txt", "-r", "48000", "-b", "64", "-f", "float", "--tail",
                    "3", "-q", "-o", "edited.wav"], check=True)
    compared = subprocess.run([PROBE, "compare", "edited.raw", "edited.wav", "80000"],
                              capture_output=True, text=True)
    check(played.returncode == 0 and compared.returncode == 0,
          "the edited pattern plays as tarvex-render renders the saved file: " + compared.stdout.strip())

    # A line from a seed: the same seed, the same line, on the page and in the saved file.
    seed = driver.find_element(By.ID, "seed")
    def line(value):
        seed.send_keys(Keys.CONTROL, "a")
        seed.send_keys(str(value))
        driver.find_element(By.ID, "line").click()
        wait_until(lambda: seed.get_attribute("value") == str(value) and "not saved" in info(), 5)
        time.sleep(0.3)
        return row()
    first = line(12345)
    other = line(777)
    again = line(12345)
    check(first == again and first != other, "the same seed gives the same line, another seed another")
    driver.find_element(By.ID, "save").click()
    wait_until(lambda: "not saved" not in info(), 5)
    text = open("edit.txt").read()
    check(text.endswith(SEED_LINE), f"seed 12345's line is the one the box always makes: {text}")

    # Start and stop from the page; the playing step is highlighted meanwhile.
    driver.find_element(By.ID, "start").click()
    lit = wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, "#steps li.playing"), 5)
    driver.execute_script("document.getElementById('seq').scrollIntoView()")
    driver.save_screenshot(os.path.join(SHOTS, "panel-steps.png"))
    steps_seen = set()
    end = time.monotonic() + 1.2
    while time.monotonic() < end:
        steps_seen.add(driver.execute_script(
            "return [...document.querySelectorAll('#steps li')].findIndex(li => li.classList.contains('playing'))"))
        time.sleep(0.05)
    driver.find_element(By.ID, "stop").click()
    check(bool(lit) and len(steps_seen) >= 4, f"the playing step is highlighted as it moves: {sorted(steps_seen)}")
    check(wait_until(lambda: not driver.find_elements(By.CSS_SELECTOR, "#steps li.playing"), 5),
          "stopped: no step is lit")

    # The clock from the page, while playing: on MIDI clock the sequencer stops, ticks
    # alone do not start it, and from a MIDI Start it steps as the ticks come (six to a
    # sixteenth: 45 ticks end in the eighth step). Back on its own clock, Start runs it.
    lit_step = lambda: driver.execute_script(
        "return [...document.querySelectorAll('#steps li')].findIndex(li => li.classList.contains('playing'))")
    clock = Select(driver.find_element(By.ID, "clock"))
    driver.find_element(By.ID, "start").click()
    wait_until(lambda: lit_step() >= 0, 5)
    clock.select_by_visible_text("MIDI clock")
    check(wait_until(lambda: "MIDI clock" in info() and lit_step() == -1, 5),
          f"switched to MIDI clock from the page while playing: stopped, {info()}")
    ticks = probe("ticks", "ticks 0 1000 24\n", 26000)
    time.sleep(0.1)
    check(ticks.returncode == 0 and lit_step() == -1, "on MIDI clock, ticks without a MIDI Start play nothing")
    clocked = probe("clocked", "0 fa\nticks 1000 1000 45\n", 50000)
    check(clocked.returncode == 0 and wait_until(lambda: lit_step() == 7, 3),
          f"a MIDI Start, then 45 ticks: the eighth step is the one reached ({lit_step()})")
    clock.select_by_visible_text("Internal")
    check(wait_until(lambda: "internal clock" in info() and lit_step() == -1, 5),
          f"back on the internal clock, stopped: {info()}")
    driver.find_element(By.ID, "start").click()
    check(wait_until(lambda: lit_step() >= 0, 5), "on the internal clock, Start from the page plays again")
    driver.find_element(By.ID, "stop").click()
    wait_until(lambda: lit_step() == -1, 5)

    # The file changed outside the box: once the box reloads it, the page shows its row.
    with open("edit.txt", "w") as f:
        f.write("tempo 240\nsteps 16\nF2 . . . | . . . . | . . . . | . . . .\n")
    check(wait_until(lambda: len(row()) == 16 and row()[0] == "51000"
                     and all(r[2] == "2" for r in row()[1:]), 5),
          f"a pattern file edited outside the box shows on the page: {row()[:4]}")

    # The second pattern sets a parameter and repeats itself: shown read-only, with the reason.
    Select(driver.find_element(By.ID, "pattern")).select_by_visible_text("Pattern 2")
    check(wait_until(lambda: "fancy.txt" in info() and "read-only" in info()
                     and step(0, "note").get_attribute("disabled") is not None, 5),
          f"a pattern with set lines and repeats is shown read-only: {info()}")
    # A new pattern: a new file beside the first, a bar of rests, and a third pattern to pick.
    driver.find_element(By.ID, "new-pattern").click()
    check(wait_until(lambda: "pattern-3.txt" in info() and os.path.exists("pattern-3.txt")
                     and len(driver.find_elements(By.CSS_SELECTOR, "#pattern option")) == 3, 5)
          and all(r[2] == "2" for r in row()), f"a new pattern: {info()}")

    # Sound slots: the sound stored from the page into slot 2, then recalled as a program.
    Select(driver.find_element(By.ID, "sound-slot")).select_by_visible_text("Slot 2")
    driver.find_element(By.ID, "store").click()
    check(wait_until(lambda: os.path.exists("edit.state.slot2")
                     and driver.find_elements(By.XPATH, "//select[@id='program']/option[contains(., 'Slot 2')]"), 5),
          "the sound is stored into slot 2 from the page, and offered as a program")
    # Recalled after a knob moved away: the sound comes back and the page shows the slot
    # as the program, also to a page that connects later.
    cutoff = control(driver, "Cutoff")
    stored = cutoff.get_attribute("value")
    cutoff.send_keys(Keys.HOME if stored != "0" else Keys.END)
    wait_until(lambda: cutoff.get_attribute("value") != stored, 5)
    # The recall comes while the knob is still held (the page ignores the echo of a
    # control being moved for 400 ms): the recalled value must show once the hold ends.
    time.sleep(0.05)
    Select(driver.find_element(By.ID, "program")).select_by_visible_text("9 Slot 2")
    shown_program = lambda: Select(driver.find_element(By.ID, "program")).first_selected_option.text
    recalled = wait_until(lambda: cutoff.get_attribute("value") == stored, 5)
    time.sleep(0.3)  # the box's state after the recall has come in
    check(bool(recalled) and shown_program() == "9 Slot 2",
          f"a recalled slot's sound, and the slot shown: {shown_program()}")
    driver.refresh()
    check(wait_until(lambda: driver.find_element(By.ID, "status").text == "connected"
                     and shown_program() == "9 Slot 2", 10), f"a new page shows the recalled slot: {shown_program()}")

    # Hostile editor messages: an error each, and the files stay as they are.
    before = open("edit.txt").read()
    key = re.search(r"key=(\w+)", url).group(1)
    s, _ = upgrade(port, f"?key={key}", f"http://127.0.0.1:{port}")
    for text in ['{"slot":7,"length":4}', '{"slot":0,"step":40,"note":1,"octave":1,"gate":0,"accent":0,"slide":0}',
                 '{"slot":0,"step":1,"note":12,"octave":1,"gate":0,"accent":0,"slide":0}', '{"slot":0,"tempo":9999}',
                 '{"slot":0,"seed":4294967296}', '{"save":1}', '{"slot":1,"length":4}', '{"store":0}',
                 '{"program":20}', '{"newpattern":2}', '{"slot":0,"length":4,"x":1}',
                 '{"clock":2}', '{"clock":1,"slot":0}', '{"clock":"midi"}']:
        send_text(s, text)
    replies = received(s, 0.5)
    check(replies.count('"type":"error"') == 14 and open("edit.txt").read() == before
          and "internal clock" in info() and '"midiClock":true' not in replies,
          f"hostile editor messages get an error reply each and change nothing: {replies.count('error')}")
    s.close()

    width = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    check(width[0] <= width[1], f"with the step editor, no horizontal scrolling at 390 px: {width}")
    labelled = driver.execute_script(
        "return [...document.querySelectorAll('input, select')].every(e => e.labels.length > 0)")
    check(labelled, "every control of the step editor has a label")
    # Until the address above was opened, the page of the box stopped before kept trying
    # to reconnect to its own port and was refused (a slow build starts this box late
    # enough for a few such tries); those are expected, anything else is not.
    own_port = f":{port}/"
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"
              and not ("ERR_CONNECTION_REFUSED" in e["message"] and own_port not in e["message"])]
    check(not errors, f"no console errors in the step editor: {errors}")
    result = stop(box)
    counts = re.search(r"real-time check: .*", open("editor.out").read())
    check(result == 0 and counts and "0 allocations, 0 lock or wait calls" in counts.group(0),
          f"audio thread while the step editor works: {counts.group(0) if counts else open('editor.err').read()}")


def control(driver, name):
    label = driver.find_element(By.XPATH, f"//label[text()='{name}']")
    return driver.find_element(By.ID, label.get_attribute("for"))


def run_page(driver, port, url, key):
    # A phone-sized screen, as a phone reports it.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    driver.get(url)
    ready = wait_until(lambda: driver.find_element(By.ID, "status").text == "connected"
                       and driver.find_elements(By.CSS_SELECTOR, ".control input"), 15)
    if not check(bool(ready), "the page loads and connects"):
        return
    sliders = driver.find_elements(By.CSS_SELECTOR, "input[type=range]")
    labelled = driver.execute_script(
        "return [...document.querySelectorAll('input, select')].every(e => e.labels.length > 0)")
    check(len(sliders) >= 10 and labelled, f"{len(sliders)} sliders; every control has a label")
    texts = [o.text for o in driver.find_elements(By.CSS_SELECTOR, ".control output")]
    check(any(t.endswith(" ms") for t in texts) and any(t.endswith("%") for t in texts),
          f"values with their units as the plug-in displays them: {texts[:5]}")
    check(len(driver.find_elements(By.CSS_SELECTOR, ".light")) == 2, "the accent and slide lights")
    width = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    check(width[0] <= width[1], f"no horizontal scrolling at 390x844: content {width[0]} px in {width[1]} px")

    # The look follows the Theme parameter.
    os.makedirs(SHOTS, exist_ok=True)
    silver = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
    driver.save_screenshot(os.path.join(SHOTS, "panel-silver.png"))
    Select(control(driver, "Theme")).select_by_visible_text("Black")
    check(wait_until(lambda: driver.execute_script("return document.body.dataset.theme") == "black"),
          "choosing Black sets the theme through the box")
    black = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
    check(silver != black, f"the theme changes the page's colours: {silver} -> {black}")
    time.sleep(0.3)
    driver.save_screenshot(os.path.join(SHOTS, "panel-black.png"))

    # Strangers: refused, bounded, and the page goes on.
    wrong = "0" * 32 if key != "0" * 32 else "1" * 32
    cases = [
        ("no key", f"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "403"),
        ("wrong key", f"GET /?key={wrong} HTTP/1.1\r\nHost: x\r\n\r\n", "403"),
        ("wrong key in a cookie", f"GET / HTTP/1.1\r\nHost: x\r\nCookie: tarvex_panel_key={wrong}\r\n\r\n", "403"),
        ("path out of the folder", f"GET /../../../etc/passwd?key={key} HTTP/1.1\r\nHost: x\r\n\r\n", "404"),
        ("encoded path out", f"GET /..%2f..%2fetc%2fpasswd?key={key} HTTP/1.1\r\nHost: x\r\n\r\n", "404"),
        ("absolute path", f"GET /etc/passwd?key={key} HTTP/1.1\r\nHost: x\r\n\r\n", "404"),
        # Past the header limit, or with a body: the connection is cut.
        ("oversized request", f"GET /?key={key} HTTP/1.1\r\nHost: x\r\nX: {'a' * 20000}\r\n\r\n", "closed"),
        ("a body", f"POST /?key={key} HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "closed"),
        ("the page, with the key", f"GET /?key={key} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "200"),
    ]
    for name, text, expected in cases:
        got = status_of(request(port, text))
        check(got == expected, f"{name}: {got}")
    for name, query, origin, expected in [
            ("live connection without a key", "", f"http://127.0.0.1:{port}", "403"),
            ("live connection with a wrong key", f"?key={wrong}", f"http://127.0.0.1:{port}", "403"),
            ("live connection from a foreign origin", f"?key={key}", "http://evil.example", "403"),
            ("live connection without an origin", f"?key={key}", "", "403"),
            ("live connection from the panel", f"?key={key}", f"http://127.0.0.1:{port}", "101")]:
        s, got = upgrade(port, query, origin)
        check(got == expected, f"{name}: {got}")
        s.close()
    s, _ = upgrade(port, f"?key={key}", f"http://127.0.0.1:{port}")
    send_text(s, '{"set":1,"to":' + "9" * 3000 + "}")
    check(closed_within(s, 3), "an oversized message ends its connection")
    s.close()
    s, _ = upgrade(port, f"?key={key}", f"http://127.0.0.1:{port}")
    for text in ['{"set":15,"to":127}', '{"set":999,"to":1}', "not json", '{"program":99}']:
        send_text(s, text)
    replies = received(s, 0.5)
    check(replies.count('"type":"error"') == 4, "hostile messages get an error reply each")
    s.close()
    flood = []
    for _ in range(100):
        try:
            flood.append(socket.create_connection(("127.0.0.1", port), timeout=2))
        except OSError:
            pass
    cut = sum(1 for c in flood if closed_within(c, 0.05))
    for c in flood:
        c.close()
    check(cut >= 80, f"a flood of 100 connections: {cut} closed at once, the rest bounded")
    check(driver.find_element(By.ID, "status").text == "connected", "the page stays connected through it all")

    # A knob moved from the keyboard reaches the box, which echoes it to every page.
    cutoff = control(driver, "Cutoff")
    before = driver.find_element(By.CSS_SELECTOR, f"output[for={cutoff.get_attribute('id')}]").text
    cutoff.send_keys(Keys.END)
    for _ in range(27):
        cutoff.send_keys(Keys.ARROW_LEFT)
    shown = lambda: driver.find_element(By.CSS_SELECTOR, f"output[for={cutoff.get_attribute('id')}]").text
    check(wait_until(lambda: cutoff.get_attribute("value") == "100" and shown() != before),
          f"the cutoff knob moved from the keyboard: {before} -> {shown()}")
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(url)
    check(wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, ".control input")
                     and control(driver, "Cutoff").get_attribute("value") == "100", 10),
          "a second browser shows the knob where the first left it")
    driver.close()
    driver.switch_to.window(first)

    # A MIDI controller moves the knob on the page (controller 71 is Resonance).
    resonance = control(driver, "Resonance")
    for value in (20, 90, 64):
        sent = probe(f"cc{value}", f"0 b0 47 {value:02x}\n", 480)
        moved = wait_until(lambda: resonance.get_attribute("value") == str(value), 5)
        check(sent.returncode == 0 and bool(moved), f"controller 71 = {value} moves Resonance on the page")

    # How soon the page hears of a change the audio thread made: a change sent from the
    # page and seen back, timed in the page. A controller's change takes the second half
    # of this way (the audio thread publishes it, the server sends it within 20 ms).
    trips = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const select = document.querySelector('label[for]') && [...document.querySelectorAll('label')]
            .find(l => l.textContent === 'Theme').control;
        const times = [];
        function once() {
            const next = select.selectedIndex === 0 ? 1 : 0;
            const wanted = select.options[next].textContent.toLowerCase();
            const started = performance.now();
            const watch = new MutationObserver(() => {
                if (document.body.dataset.theme !== wanted) return;
                watch.disconnect();
                times.push(performance.now() - started);
                if (times.length < 10) setTimeout(once, 60); else done(times);
            });
            watch.observe(document.body, { attributes: true });
            select.selectedIndex = next;
            select.dispatchEvent(new Event('change'));
        }
        once();""")
    trips = sorted(trips)
    print(f"     page -> box -> page, 10 changes: median {trips[5]:.1f} ms, longest {trips[-1]:.1f} ms")

    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    check(not errors, f"no console errors: {errors}")


try:
    main()
finally:
    cleanup()
print(f"{len(failures)} failure(s)" if failures else "all passed")
sys.exit(1 if failures else 0)
