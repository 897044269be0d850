#!/usr/bin/env python3
"""The second milestone's road: the real client, run by the launcher in its
driver (realm.py run --drive, kv_drive) against the local realm, played
through injected input alone and checked against the pixel models
(login_pixels.py, road_pixels.py) and the realm's transcript.

  1. Login: the login screen matches its model (no picture carries a
     label); a click into the account
     edit, the test account's name typed key by key, Tab, the password,
     Enter (which moves on to the next field), a click on "Log in": the
     realm checks the proof ("loggedin"); the account has not accepted the
     licence agreement, so its dialog comes (its model) and "I accept" is
     clicked: the realm records the version; then the character selection
     matches its model, with the character's name written in the name row
     and the pre-game scene's palette colours in its middle, behind the
     character; no dark (label) pixel inside the selector's cards.
  2. Creation: "Create" opens the kind choice (its model); its first card
     and "Next" travel to the creation: the realm connects a creation, the
     client answers 380 with 131 and sends a profession (88) that the realm
     confirms, and the creation's chapter step shows (its model); "Next"
     through the chapter, profession, sex, appearance and body steps, the
     name "Realm Tester" typed into the name step and "Create": the realm
     creates the character (132, answered 378) and the client plays it
     (10). Still in the creation's game, the client travels through that
     game server (170 to the character's map); the server hands it over
     to the map's (406) and the client enters the map.
  3. In the map: the realm holds the character at the spawn; a capture
     shows the map's sky (the palette's colour) above the horizon and the
     terrain's layers (grass, road: their palette colours) below it; no
     sample point shows the "unclaimed" colour; the standing merchant NPC
     shows its model's palette colour left of the middle; the start menu
     button's label box holds the button's own colour (no label).
  4. Keys: the forward key (W in the default key map) held for two
     seconds: a key walk (54) along the spawn facing and its report (64);
     the report lies along the walk's direction, at the walking speed times the time the key was
     held within 20 %, and the realm holds the character there; the
     terrain region of the captures before and after the walk differs, the
     bottom panels' sample points do not.
  5. Click: with the walking player and guard placed behind the spawn, a
     left click below the screen centre: the client walks to the ground
     point under it (55), inside the map and ahead of the character; the
     realm walks the character there and it stands at the point.
  6. Agent: the realm places the world's other player ahead, left of the
     middle, and walks it to the right: its palette colour's centroid
     moves rightwards; after its removal (22) no pixel of that colour is
     left.
  7. Chat: the realm's scheduled NPC lines are held from the start; Enter
     opens the chat input, "hello realm" is typed and Enter sends it: the
     realm receives it on the local channel (93) and says it back, and the
     chat window's last text row, empty before, shows the local channel's
     text colour; one scheduled NPC line then adds a row in its channel's
     colour at the bottom, the line before moving up.
  8. Inventory: the inventory key (I) opens the inventory window at its
     form's rectangle with the first bag open: the slots holding the
     world's items show their icons' palette colours at their centres (under
     the slot's overlay), the other slots the slot's picture (art.json's
     colours, in the label box at their top-left too: no label); the same
     key closes it.
  9. Log out: the quit question (F12) answered with its in-game choice
     leaves the game (2) and stores the new character's summary; the
     selection shows both characters (two cards; "Create" disabled: the
     slots are taken); the first card chosen (its name in the name row)
     and "Play" enter the map again, at the spawn (check 3 again).
  Then the desktop's close ends the client with exit code 0, the launcher
  and the realm stop, and the session log holds no sanitizer report and no
  complaint about the map's prop and ground-cover files or the NPCs'
  models.

One client process, few captures: each wait is a condition (a capture that
matches, a transcript line the realm's control port waits for, a process's
end), bounded only so that a fault cannot hang the test.

With --record DIR the road is played in DIR (kept) and the client records
the session (kv_drive --record): DIR/road/app/road.rtve, the file the
replay test plays back (replay_test.py); DIR/road/live.json lists the
road's captures with the present count of each.

usage: road_test.py TOOLS_DIR KV_DRIVE [--record DIR]
"""
import contextlib
import json
import math
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'TestSupport'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'Realm'))
sys.path.insert(0, HERE)
import kvcheck  # noqa: E402
from kvcheck import check, finish  # noqa: E402
import road_pixels  # noqa: E402
import login_pixels  # noqa: E402  (road_pixels put its folder on the path)
import world  # noqa: E402

TOOLS, DRIVE = sys.argv[1:3]
RECORD = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == '--record' else None
# The recorded session's file name, in the client's folder.
RECORDING = 'road.rtve'
REALM = os.path.join(ROOT, 'Tools', 'Realm', 'realm.py')
SIZE = (800, 600)
# Bounds only a fault reaches (a sanitized client on a loaded machine is slow).
LIMIT = 600
# A screen is awaited by a capture after every STEP presents, at most TRIES times.
STEP, TRIES = 10, 60
# How long the key walk holds the forward key, in seconds.
HOLD = 2.0
ACCOUNT = world.ACCOUNTS[1]
NEW_CHARACTER = 'Realm Tester'
# The keys (virtual-key codes) of the characters the road types, on the
# default layout: (key, shifted).
VK_SHIFT, VK_TAB, VK_RETURN = 0x10, 0x09, 0x0D
# Walking forward (key action 173): the default key map binds it to W.
VK_FORWARD = 0x57
# The inventory window (key action 139): I.
VK_INVENTORY = 0x49
# The quit question (key action 135): F12.
VK_QUIT = 0x7B
QUIT_TO_SELECTION = (400, 340)
# The chat line the road types (Enter, key action 136, opens the input).
CHAT_TEXT = 'hello realm'
KEYS = {'@': (0x32, True), '.': (0xBE, False), ' ': (0x20, False), '-': (0xBD, False)}
SANITIZER = re.compile(r'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer')


class Road:
    """The launcher with the driver, the driver's answers, the realm's
    control port."""

    def __init__(self, directory, cache, size=SIZE, options=(), switches=()):
        """options: more of the launcher's options; switches: the client's."""
        self.dir = directory
        self.shots = os.path.join(directory, 'shots')
        os.makedirs(self.shots, exist_ok=True)
        env = dict(os.environ)
        for k in ('DISPLAY', 'WAYLAND_DISPLAY'):
            env.pop(k, None)
        command = [sys.executable, REALM, 'run', '--drive', '--headless', '--dir', directory, '--cache', cache,
                   '--tools', TOOLS, '--kv', DRIVE, '--size', '%dx%d' % size] + list(options)
        if switches:
            command += ['--'] + list(switches)
        self.err = open(os.path.join(directory, 'launcher.txt'), 'w')
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                     text=True, env=env, start_new_session=True)
        self.answers = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()
        self.count = 0
        self.control = None
        self.token = None
        # (capture path, present count) of every capture, for the replay.
        self.shots_taken = []

    def read(self):
        for line in self.proc.stdout:
            self.answers.put(line.rstrip('\n'))
        self.answers.put(None)

    def ask(self, command):
        """The driver's answer to one command ('' when it is gone)."""
        try:
            self.proc.stdin.write(command + '\n')
            self.proc.stdin.flush()
        except OSError:
            return ''
        try:
            answer = self.answers.get(timeout=LIMIT)
        except queue.Empty:
            return ''
        return answer or ''

    def do(self, command):
        answer = self.ask(command)
        return check(answer == 'ok', '%s: %r' % (command, answer))

    def click(self, x, y):
        return self.do('move %d %d' % (x, y)) and self.do('button 0 down') and self.do('button 0 up')

    def key(self, vk):
        return self.do('key %d down' % vk) and self.do('key %d up' % vk)

    def type(self, text):
        """Each character by its key, as a person types it."""
        for ch in text:
            if ch.isalpha():
                vk, shifted = ord(ch.upper()), ch.isupper()
            elif ch.isdigit():
                vk, shifted = ord(ch), False
            else:
                vk, shifted = KEYS[ch]
            if shifted and not self.do('key %d down' % VK_SHIFT):
                return False
            if not self.key(vk):
                return False
            if shifted and not self.do('key %d up' % VK_SHIFT):
                return False
        return True

    def capture(self, presents):
        """A capture after that many presents: its path, or None."""
        if presents and not self.ask('present %d' % presents).startswith('presents '):
            return None
        self.count += 1
        path = os.path.join(self.shots, 'shot-%03d.png' % self.count)
        answer = self.ask('capture %s' % path)
        if not answer.startswith('captured '):
            return None
        # The present count and the interface's drawn steps of the frame.
        words = answer.split()
        self.shots_taken.append((path, int(words[1]), int(words[2])))
        return path

    def await_screen(self, compare, what):
        """The first capture that the model accepts; its misses otherwise."""
        missed = ['no capture']
        for _ in range(TRIES):
            path = self.capture(STEP)
            if path is None:
                break
            missed = compare(path)
            if not missed:
                return path
        check(False, '%s: a capture matches the model (last misses: %r)' % (what, missed))
        return None

    def realm(self, request):
        """One request to the realm's control port: its reply lines."""
        if self.control is None:
            with open(os.path.join(self.dir, 'realm', 'realm.json')) as f:
                self.control = ('127.0.0.1', json.load(f)['control'])
            # Every request carries the realm's token (its 0600 file).
            with open(os.path.join(self.dir, 'realm', 'control.token')) as f:
                self.token = f.read().strip()
        request = dict(request, token=self.token)
        with socket.create_connection(self.control, timeout=LIMIT + 30) as s:
            s.sendall((json.dumps(request) + '\n').encode())
            data = b''
            while not data.endswith(b'\n.\n') and data != b'.\n':
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return data.decode('utf-8', 'replace').splitlines()[:-1]

    def await_line(self, first, pattern):
        """The first transcript line of the realm starting with `first` that
        matches pattern, waited for by the realm's own wait."""
        wanted = re.compile(pattern)
        count = 1
        while True:
            lines = self.realm({'cmd': 'wait', 'prefix': first + ' ', 'count': count, 'timeout': LIMIT})
            if lines == ['error timeout'] or not lines:
                return None
            for line in lines:
                if wanted.search(line):
                    return line
            count = len(lines) + 1

    def close(self):
        """The desktop's close; the launcher's exit code and its lines."""
        answer = self.ask('close')
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            code = self.proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            code = self.proc.wait()
        self.err.close()
        with open(os.path.join(self.dir, 'launcher.txt')) as f:
            return answer, code, f.read().splitlines()


def centre(layout, rect):
    return layout.pixel((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2)


def login(road):
    """Check 1: the login, the agreement and the character selection."""
    if road.await_screen(login_pixels.compare, 'login screen') is None:
        return False
    layout = road_pixels.Layout(*SIZE)
    boxes = login_pixels.layout(*SIZE)
    road.click(*centre(layout, boxes['edit account']))
    road.type(ACCOUNT['name'])
    road.key(VK_TAB)
    road.type(ACCOUNT['password'])
    # Enter in the password edit moves on to the security name; the login
    # button sends the login.
    road.key(VK_RETURN)
    road.click(*centre(layout, boxes['login button']))
    line = road.await_line('login', r' loggedin %s$' % re.escape(ACCOUNT['name']))
    if not check(line is not None, 'login: the realm checks the proof of %s' % ACCOUNT['name']):
        return False
    if road.await_screen(road_pixels.compare_eula, 'licence agreement') is None:
        return False
    road.click(*centre(layout, road_pixels.eula_accept(*SIZE)))
    line = road.await_line('login', r' agreed %d$' % world.AGREEMENT)
    check(line is not None, 'login: the realm records the agreement accepted (%d)' % world.AGREEMENT)
    # The selection's middle shows the pre-game scene behind the character;
    # the selector's cards carry no label.
    def selection(path):
        return road_pixels.compare_selection(path) + road_pixels.compare_scene_centre(path) + \
            road_pixels.selector_label_misses(path)
    return road.await_screen(selection, 'character selection over the pre-game scene') is not None


def creation(road):
    """Check 2, as far as the client goes: Create opens the kind choice;
    its first card and "Next" travel to the creation (the realm connects a
    creation), the client answers 380 with 131 and chooses a profession
    (88, which the realm confirms), the creation's first step shows, the
    steps pass and the named character is created and played."""
    layout = road_pixels.Layout(*SIZE)
    road.click(*centre(layout, layout.rect('UiCharSelect', 'CharCreate')))
    if road.await_screen(road_pixels.compare_kind_choice, 'creation: kind choice') is None:
        return False
    cards = layout.rect('CharCreate-PvpPvm', 'Cards')
    road.click(*layout.pixel(cards[0] + (cards[2] - cards[0]) / 4, (cards[1] + cards[3]) / 2))
    road.click(*centre(layout, layout.rect('CharCreate-PvpPvm', 'Next')))
    check(road.await_line('game', r'^game \d+ creation$') is not None, 'creation: the realm connects a creation')
    check(road.await_line('game', r'^game \d+ msg 131 ') is not None, 'creation: the client answers 380 with 131')
    if not check(road.await_line('game', r'^game \d+ profession \d+$') is not None,
                 'creation: the realm confirms a profession (88)'):
        return False
    if road.await_screen(road_pixels.compare_chapter_step, 'creation: the chapter step') is None:
        return False
    # The chapter, profession, sex, appearance and body steps, each passed
    # with "Next" (one rectangle in every step's form); a few presents let
    # each step take its click before the next one.
    step_next = centre(layout, layout.rect('CharCreate-StateChapterSelection', 'StateNext'))
    for _ in range(5):
        road.click(*step_next)
        road.ask('present %d' % STEP)
    # The name step has the focus in its name edit; "Create" sits where
    # "Next" was.
    road.type(NEW_CHARACTER)
    road.ask('present %d' % STEP)
    road.click(*centre(layout, layout.rect('CharCreate-StateName', 'StateCreate')))
    if not check(road.await_line('game', r'^game \d+ created %s$' % re.escape(NEW_CHARACTER)) is not None,
                 'creation: the realm creates %s (132, answered 378)' % NEW_CHARACTER):
        return False
    # The client plays the new character (10).
    played = road.await_line('login', r'^login \d+ msg 10 .*"%s"' % re.escape(NEW_CHARACTER))
    if not check(played is not None, 'creation: the client plays the new character (10)'):
        return False
    # Still in the creation's game, the client travels through its game
    # server (170 to the character's map); the game server hands it over to
    # the map's (406) and the client enters the map with the new character.
    check(road.await_line('game', r'^game \d+ msg 170 \[%d,' % world.MAP_ID) is not None,
          'creation: the client travels to map %d from the creation\'s game (170)' % world.MAP_ID)
    check(road.await_line('game', r'^game \d+ transfer \d+ %d$' % world.MAP_ID) is not None,
          'creation: the game server hands the client over (406)')
    entered = road.await_line('game', r'^game \d+ entered %d$' % world.MAP_ID)
    return check(entered is not None, 'creation: the client enters map %d' % world.MAP_ID)


def own_state(road):
    """The realm's state of the own character (the last game connection's)."""
    lines = road.realm({'cmd': 'state'})
    own = json.loads(lines[0])['own'] if lines else []
    return own[-1] if own else None


def in_map(road):
    """Check 3, as far as the realm sees it: the character stands at the
    spawn once the client has entered; the sky, the ground and the standing
    merchant NPC show in their palette colours."""
    own = own_state(road)
    if not check(own is not None, 'map: the realm holds the own character'):
        return False
    spawn = world.MAP['spawn']
    ok = check(math.hypot(own['x'] - spawn[0], own['y'] - spawn[1]) < 1.0 and not own['moving'],
               'map: the character stands at the spawn %r: %r' % (spawn, own))
    # The pointer leaves the interface (the last click may have left it on
    # the start menu's button, which then shows its hover picture).
    if not road.do('move %d %d' % (SIZE[0] // 2, SIZE[1] // 10)):
        return False
    # The captures: the map's sky above the horizon and the terrain's
    # layers below it, in one capture; none of their sample points shows
    # the "unclaimed" colour.
    def sky_and_ground(path):
        return road_pixels.compare_sky(path) + road_pixels.compare_ground(path)
    shot = road.await_screen(sky_and_ground, 'map: the sky above the horizon, the terrain below it')
    if shot is None:
        return False
    unclaimed = road_pixels.unclaimed_points(shot)
    ok = check(not unclaimed, 'map: no sample point shows the unclaimed colour: %r' % unclaimed[:5]) and ok
    # The heads-up display's pictures carry no label: the start menu
    # button's label box shows the button's own colour.
    labels = road_pixels.start_button_label_misses(shot)
    ok = check(not labels, 'map: the start menu button\'s label box holds its own colour: %r' % labels) and ok
    # The weapon bar's slots stay in its form rectangle, off the view.
    outside = road_pixels.weapon_labels_outside(shot)
    ok = check(outside[0] == 0, 'map: no weapon bar key label outside its rectangle: %r' % (outside,)) and ok
    # The standing merchant (ahead of the spawn and left of it, the view
    # facing north) wears its model's palette colour left of the middle.
    merchant = next(a for a in world.AGENTS if a['kind'] == 'npc' and a['model'] == 'merchant')
    colour = world.PALETTE['model'][merchant['model']]

    def merchant_left(path):
        count, x, _ = road_pixels.colour_pixels(path, colour, road_pixels.world_box(*SIZE))
        return [] if count > 0 and x < SIZE[0] / 2 else [('merchant left of the middle', count, x)]
    return road.await_screen(merchant_left, 'map: %s stands left of the middle' % merchant['name']) is not None and ok


def spawn_facing():
    """The unit facing of the spawn (the heading byte as the realm turns it)."""
    heading = world.MAP['heading'] * 2 * math.pi / 255
    return math.cos(heading), math.sin(heading)


def keys(road):
    """Check 4, as far as the realm sees it: the forward key (the key the
    default key map binds to walking forward) held for HOLD seconds: the
    client starts a key walk (54) and reports where it stopped (64); the
    way from the start to the report goes along the walk's direction and
    is the walking speed times the time between the two within 20 %."""
    # The time held: from the key's injection down to its injection up, as
    # the driver answers them (the realm's receipts of 54 and 64 wait on
    # the client's send batching, which is not the walk's time).
    before = road.capture(STEP)
    if not check(before is not None, 'keys: a capture before the walk'):
        return False
    if not road.do('key %d down' % VK_FORWARD):
        return False
    # The key is held for HOLD seconds of presents (at least 30 of them, so
    # the view moves): a fixed count of presents would hold it as long as
    # the machine is slow, and a long walk leaves the walkable area ahead
    # of the spawn (the realm stops it at the edge; the click needs room).
    pressed = time.monotonic()
    presents = 0
    while presents < 30 or time.monotonic() - pressed < HOLD:
        if not road.ask('present 5').startswith('presents '):
            return False
        presents += 5
    held = time.monotonic() - pressed
    if not road.do('key %d up' % VK_FORWARD):
        return False
    # The captures: the terrain's region changes with the walk, the bottom
    # panels' sample points do not. The capture waits two presents, so the
    # client has taken the key's release before it spends a frame on the
    # picture (a capture at once would delay the release by its encoding).
    after = road.capture(2)
    if check(after is not None, 'keys: a capture after the walk'):
        changed = road_pixels.ground_changed(before, after)
        check(changed > 100, 'keys: the terrain region changes with the walk (%d pixels)' % changed)
        moved = road_pixels.hud_moved(before, after)
        check(not moved, 'keys: the bottom panels\' sample points stay: %r' % moved)
    began = road.await_line('game', r'^game \d+ keys ')
    report = road.await_line('game', r'^game \d+ report ')
    if not check(began is not None and report is not None, 'keys: a key walk (54) and its report (64)'):
        return False
    x0, y0, dx, dy = (float(v) for v in began.split()[3:7])
    x1, y1 = (float(v) for v in report.split()[3:5])
    seconds = held
    walked = math.hypot(x1 - x0, y1 - y0)
    aim = math.hypot(dx, dy)
    ok = check(aim > 0 and walked > 0, 'keys: the walk has a direction and moves: %r %r' % (began, report))
    if ok:
        along = ((x1 - x0) * dx + (y1 - y0) * dy) / (walked * aim)
        check(along > 0.99, 'keys: the report lies along the walk\'s direction (cosine %.3f)' % along)
        fx, fy = spawn_facing()
        facing = (dx * fx + dy * fy) / aim
        check(facing > 0.99, 'keys: the walk goes along the spawn facing (cosine %.3f)' % facing)
        expected = world.WALK_SPEED * seconds
        check(abs(walked - expected) <= 0.2 * expected,
              'keys: walked %.1f units in %.3f s at %.0f units a second' % (walked, seconds, world.WALK_SPEED))
    own = own_state(road)
    return check(own is not None and math.hypot(own['x'] - x1, own['y'] - y1) < 1.0,
                 'keys: the realm holds the character where it reported: %r' % (own,))


def click(road):
    """Check 5: a left click on the ground below the screen centre sends a
    walk to a point (55) inside the map's rectangle, ahead of the character
    (along the spawn facing, which the key walk kept); the realm walks the
    character there and it stands within 1 unit of the point."""
    before = own_state(road)
    if not check(before is not None, 'click: the realm holds the own character'):
        return False
    # The world's other player and the guard walk their routes through the
    # view: they stand behind the spawn during the click, so the click meets
    # the ground (check 6 places the player ahead again).
    for walker, at in (('player', (-1500.0, -1400.0)), ('npc', (-1500.0, -1500.0))):
        a = next(a for a in world.AGENTS if a['kind'] == walker and a['speed'] > 0)
        if not check(road.realm({'cmd': 'place', 'agent': a['agent'], 'x': at[0], 'y': at[1]}) == ['1'],
                     'click: the realm places %s behind the spawn' % a['name']):
            return False
    if not road.click(SIZE[0] // 2, SIZE[1] * 11 // 20):
        return False
    line = road.await_line('game', r'^game \d+ (walk|placed) ')
    if not check(line is not None and line.split()[2] == 'walk', 'click: a walk to a point (55): %r' % line):
        return False
    x, y = (float(v) for v in line.split()[3:5])
    fx, fy = spawn_facing()
    ahead = (x - before['x']) * fx + (y - before['y']) * fy
    ok = check(world.in_rect(x, y) and ahead > 0,
               'click: the point (%.1f, %.1f) lies in the map, ahead of the character at (%.1f, %.1f)'
               % (x, y, before['x'], before['y']))
    # The realm walks the character at its speed: its state says when it stands.
    own = None
    for _ in range(TRIES):
        if not road.ask('present %d' % STEP).startswith('presents '):
            break
        own = own_state(road)
        if own is not None and not own['moving']:
            break
    return check(own is not None and not own['moving'] and math.hypot(own['x'] - x, own['y'] - y) < 1.0,
                 'click: the character stands at the clicked point: %r' % (own,)) and ok


def npc_lines(road):
    """How many NPC lines the realm has said so far."""
    return len([l for l in road.realm({'cmd': 'transcript'}) if l.startswith('npc ')])


def chat(road):
    """Check 7: Enter (key action 136 in the default key map) opens the chat
    input, "hello realm" is typed and Enter sends it: the realm receives it
    on the local channel (93) and says it back; the chat window's last text
    row, empty before, shows the local channel's colour. Then one scheduled
    NPC line (the realm's lines are off since the start) adds a row in the
    NPC channel's colour: the newest at the bottom, the line before above it."""
    path = road.capture(STEP)
    if not check(path is not None, 'chat: a capture before the line'):
        return False
    before = road_pixels.chat_rows(path)
    if not (road.key(VK_RETURN) and road.ask('present %d' % STEP).startswith('presents ')):
        return False
    road.type(CHAT_TEXT)
    road.key(VK_RETURN)
    line = road.await_line('game', r'^game \d+ chat 3 %s$' % re.escape(CHAT_TEXT))
    if not check(line is not None, 'chat: the realm receives %r on the local channel (93)' % CHAT_TEXT):
        return False

    def kinds(rows):
        return [max(counts, key=counts.get) for _, _, counts in rows]

    def added(rows, kind, empty):
        """The misses of a capture whose rows are rows (in their order, the
        log keeps its newest line at the bottom) plus a last one of that
        kind; where empty, that last row had no text in rows."""
        def compare(path):
            now = road_pixels.chat_rows(path)
            if kinds(now) != kinds(rows) + [kind]:
                return [('rows', now, 'before', rows)]
            top, bottom = now[-1][:2]
            return [('the last row had text before', r) for r in rows if empty and r[0] < bottom and top < r[1]]
        return compare

    shot = road.await_screen(added(before, 'local', True), 'chat: the line said back in the log\'s last row')
    if shot is None:
        return False
    said = npc_lines(road)
    check(road.realm({'cmd': 'lines', 'every': 1.0}) == ['1'], 'chat: the NPC lines are scheduled')
    npc = road.realm({'cmd': 'wait', 'prefix': 'npc ', 'count': said + 1, 'timeout': LIMIT})
    road.realm({'cmd': 'lines', 'every': 0})
    if not check(len(npc) > said and npc != ['error timeout'], 'chat: an NPC says a scheduled line'):
        return False
    return road.await_screen(added(road_pixels.chat_rows(shot), 'npc', False),
                             'chat: the NPC line adds a row') is not None


def inventory(road):
    """Check 8: the inventory key (key action 139, on I in the default key
    map) opens the inventory window at its form's rectangle with the first
    bag's panel: each slot holding one of the world's items shows its
    icon's palette colour at its centre (the books and the book page's item
    the plain one), every other slot the slot's own picture; the same key
    closes the window again."""
    first = next(bag for bag, (kind, number, _) in world.BAGS.items() if kind == 1 and number == 0)
    slots = world.BAGS[first][2]
    items = {it['slot']: world.PALETTE['icon'][it['icon']] for it in world.ITEMS if it['bag'] == first}
    # The books and the book page's item show the plain item model's icon.
    items.update({b['slot']: world.PALETTE['icon']['plain'] for b in world.BOOKS + world.BOOK_PAGE_ITEMS
                  if b['bag'] == first})
    if not road.key(VK_INVENTORY):
        return False
    shot = road.await_screen(lambda path: road_pixels.compare_inventory(path, slots, items),
                             'inventory: the window shows the first bag\'s slots')
    if shot is None:
        return False
    labels = road_pixels.inventory_label_misses(shot, slots, items)
    check(not labels, 'inventory: the empty slots\' label boxes show the slot\'s own colour: %r' % labels[:3])
    if not road.key(VK_INVENTORY):
        return False
    return road.await_screen(road_pixels.inventory_gone, 'inventory: the same key closes the window') is not None


def view_stretch(x, y):
    """A stretch across the view ahead of a character at (x, y) that faces
    the spawn facing: its left and right ends, both walkable with the way
    between. The view looks along the facing with world z down, so its
    right is the facing turned a quarter: (fy, -fx)."""
    fx, fy = spawn_facing()
    rx, ry = fy, -fx
    for ahead in (700.0, 600.0, 800.0, 500.0, 400.0):
        for half in (500.0, 400.0, 300.0):
            cx, cy = x + ahead * fx, y + ahead * fy
            left, right = (cx - half * rx, cy - half * ry), (cx + half * rx, cy + half * ry)
            if world.walkable_segment(left, right):
                return left, right
    return None


def agent(road):
    """Check 6: the realm places the world's other player ahead of the
    character, left of the view's middle, and walks it to the right across
    the view: the centroid of its palette colour moves rightwards over the
    captures of the walk (at least four); once the realm removes it (22) no
    pixel of that colour is left."""
    wanderer = next(a for a in world.AGENTS if a['kind'] == 'player')
    colour = world.PALETTE['model'][wanderer['model']]
    own = own_state(road)
    stretch = view_stretch(own['x'], own['y']) if own is not None else None
    if not check(stretch is not None, 'agent: a walkable stretch across the view ahead of %r' % (own,)):
        return False
    (lx, ly), (rx, ry) = stretch
    if not check(road.realm({'cmd': 'place', 'agent': wanderer['agent'], 'x': lx, 'y': ly}) == ['1'],
                 'agent: the realm places %s at (%.0f, %.0f)' % (wanderer['name'], lx, ly)):
        return False

    def on_the_left(path):
        count, x, _ = road_pixels.colour_pixels(path, colour, road_pixels.world_box(*SIZE))
        return [] if count > 0 and x < SIZE[0] / 2 else [('left of the middle', count, x)]
    if road.await_screen(on_the_left, 'agent: the other player stands left of the middle') is None:
        return False
    if not check(road.realm({'cmd': 'move', 'agent': wanderer['agent'], 'x': rx, 'y': ry}) == ['1'],
                 'agent: the realm walks %s to (%.0f, %.0f)' % (wanderer['name'], rx, ry)):
        return False
    # Captures a few presents apart while it walks, and one once it stands.
    xs = []
    for _ in range(TRIES * 5):
        state = json.loads(road.realm({'cmd': 'state'})[0])
        moving = next((a['moving'] for a in state['agents'] if a['agent'] == wanderer['agent']), False)
        path = road.capture(2)
        if path is None:
            break
        count, x, _ = road_pixels.colour_pixels(path, colour, road_pixels.world_box(*SIZE))
        if count > 0:
            xs.append(round(x, 1))
        if not moving:
            break
    steps = list(zip(xs, xs[1:]))
    check(len(xs) >= 4 and all(b >= a - 2 for a, b in steps) and xs[-1] - xs[0] > SIZE[0] / 8,
          'agent: the colour\'s centroid moves rightwards over the walk\'s captures: %r' % xs)
    if not check(road.realm({'cmd': 'remove', 'agent': wanderer['agent']}) == ['1'],
                 'agent: the realm removes %s (22)' % wanderer['name']):
        return False

    def gone(path):
        count, x, y = road_pixels.colour_pixels(path, colour, road_pixels.world_box(*SIZE))
        return [] if count == 0 else [('pixels left', count, x, y)]
    return road.await_screen(gone, 'agent: no pixel of the other player\'s colour is left') is not None


def log_out(road):
    """Check 9: the quit question (key action 135, on F12 in the default
    key map) answered with its in-game choice (the middle button: back to
    the character selection) leaves the game (2); the client stores the
    character's summary under its name, the selection shows again with
    both characters, and Play enters the map again."""
    game = road.await_line('game', r'^game \d+ entered ').split()[1]
    if not (road.key(VK_QUIT) and road.ask('present %d' % STEP).startswith('presents ')):
        return False
    # The question is a message dialog laid out by its code (no form): at
    # this window size its middle button's centre is here. A click that
    # misses leaves the game running, and the checks below fail.
    road.click(*QUIT_TO_SELECTION)
    left = road.await_line('game', r'^game %s leave$' % game)
    if not check(left is not None, 'log out: the client leaves the game (2)'):
        return False
    check(road.await_line('login', r'^login \d+ summary %s$' % re.escape(NEW_CHARACTER)) is not None,
          'log out: the client stores the summary of %s' % NEW_CHARACTER)
    # The selection again: its buttons (Create is disabled now: the
    # account's two slots are taken), and two cards in the selector. No
    # character is selected (the session learnt no current character: the
    # new one travelled from the creation's game, not through the login
    # service), so the name row stays empty until a card is chosen.
    def two_cards(path):
        cards = road_pixels.selector_cards(path)
        return road_pixels.compare_selection_full(path) + ([] if len(cards) == 2 else [('cards', cards)])
    shot = road.await_screen(two_cards, 'log out: character selection with two characters')
    if shot is None:
        return False
    x0, x1, y = road_pixels.selector_cards(shot)[0]
    road.click((x0 + x1) // 2, y)
    if road.await_screen(road_pixels.compare_selection_full_named, 'log out: the first character chosen') is None:
        return False
    layout = road_pixels.Layout(*SIZE)
    road.click(*centre(layout, layout.rect('UiCharSelect', 'Play')))
    entered = road.await_line('game', r'^game (?!%s )\d+ entered %d$' % (game, world.MAP_ID))
    return check(entered is not None, 'log out: Play enters the map again')


def main():
    # KV_ROAD_KEEP=DIR keeps the road's folder (captures, session log,
    # transcript) in DIR for a look after the run.
    keep = RECORD or os.environ.get('KV_ROAD_KEEP')
    if keep:
        if RECORD:
            shutil.rmtree(keep, ignore_errors=True)
        os.makedirs(keep, exist_ok=True)
    with (contextlib.nullcontext(keep) if keep else tempfile.TemporaryDirectory()) as tmp:
        cache = os.environ.get('KV_REALM_CACHE') or os.path.join(tmp, 'cache')
        # A recorded road runs without downloads: the replay has no file server.
        switches = ('--record', RECORDING, '--no-download') if RECORD else ()
        road = Road(os.path.join(tmp, 'road'), cache, switches=switches)
        try:
            check(road.ask('present 1').startswith('presents '), 'the client presents its first frame')
            # The NPCs' scheduled lines wait until the chat step asks for one.
            check(road.realm({'cmd': 'lines', 'every': 0}) == ['1'], 'the realm\'s NPC lines are held')
            if login(road) and creation(road) and in_map(road) and keys(road) and click(road) and agent(road) \
                    and chat(road) and inventory(road) and log_out(road):
                in_map(road)
        finally:
            answer, code, lines = road.close()
            with open(os.path.join(tmp, 'road', 'live.json'), 'w') as f:
                json.dump({'shots': road.shots_taken, 'size': SIZE}, f)
        check(answer == 'ok', 'the desktop\'s close is taken: %r' % answer)
        check(code == 0 and 'client exit code 0' in lines,
              'the client ends with exit code 0 (launcher %s): %r' % (code, lines[-4:]))
        with open(os.path.join(tmp, 'road', 'session.log'), 'rb') as f:
            log = f.read().decode('utf-8', 'replace').splitlines()
        reports = [n for n, l in enumerate(log) if SANITIZER.search(l)]
        if not check(not reports, 'no sanitizer report: %r' % [log[n] for n in reports[:5]]):
            # The first report whole (its stacks), for the test's output.
            print('\n'.join(log[reports[0]:reports[0] + 80]))
        # The map's props and ground cover load: the client logs a model or
        # texture file only when it cannot open or use it.
        # So do the NPCs' models, which their definitions name.
        own = [i for pair in list(world.PROP_MODELS.values()) + [world.COVER_MODEL] + list(world.NPC_MODELS.values())
               for i in pair]
        named = [l for l in log if any("'%#08x'" % i in l for i in own) or 'has no model file' in l]
        check(not named, 'the props\', the ground cover\'s and the NPCs\' files load without a complaint: %r'
              % named[:5])
        with open(os.path.join(tmp, 'road', 'realm', 'transcript.txt'), encoding='utf-8') as f:
            transcript = f.read().splitlines()
        check(transcript[-1:] == ['end'], 'the realm has stopped: %r' % transcript[-3:])
        errors = [l for l in transcript if l.startswith('error ')]
        check(not errors, 'the realm saw no protocol error: %r' % errors[:5])
        if kvcheck.failures:
            # The realm's last lines, for the test's output.
            print('\n'.join(['transcript:'] + [l for l in transcript if not l.startswith('file ')][-40:]))
    finish()


if __name__ == '__main__':
    main()
