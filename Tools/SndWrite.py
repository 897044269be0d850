#!/usr/bin/env python3
"""Writes the sound files the client loads when sound starts and on the
login screen, and reads them back.

    SndWrite.py categories OUT      the sound category profile
    SndWrite.py reverb OUT          the reverb preset profile
    SndWrite.py music OUT           the login screen's music, an MP3 file
    SndWrite.py effect NAME OUT     the interface's sound effect NAME (EFFECTS),
                                    a short MP3 file
    SndWrite.py ambient NAME OUT    the ambient sound NAME of a map's sound
                                    sources (AMBIENT), a looping MP3 file
    SndWrite.py step NAME OUT       the characters' sound NAME (STEPS: a
                                    footfall), a short MP3 file
    SndWrite.py check KIND FILE     reads FILE back as KIND (categories,
                                    reverb, music, effect-NAME,
                                    ambient-NAME or step-NAME) and prints
                                    what it holds

The two profiles are UTF-16 profiles (TextFileWrite.profile): one section a
category, named by the category's name (at most seven letters; "default"
takes every sound of a category the file does not name, "music" the
music), with the eight keys the sound system reads; one section a reverb
preset, the presets numbered in the order of the sections, with the 23
values (the two pan keys hold three comma-separated elements).

The music and the effects are made from nothing: sox synthesises a chord
(sine tones only, no dither, repeatable random numbers), lame encodes it at
a fixed rate and bit rate without its Info frame (-t), so the same tools
give the same bytes. An effect is one short faded tone of its own pitch. An ambient
sound is synthesised the same way from sox's own generators: the fountain
brown noise through a band-pass filter, the birds a warbling high tone
broken into chirps (its random numbers repeatable as well). A footfall is
a tenth of a second of brown noise below 300 Hz, faded out quickly.

check reads a profile with Python's own profile reader (configparser) and
refuses a section or key the sound system would not read as written; it
reads the music with soxi and mpg123 (Debian's decoders, not ours).

Exit status 0 on success, 1 on a tool, write or check failure, 2 on a bad
command line.
"""
import configparser
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import TextFileWrite  # noqa: E402

# name: {key: value}; keys left out take the sound system's defaults.
CATEGORIES = [
    ('default', {'Volume': 0, 'Effects': -1000, 'MinSounds': 4, 'MaxSounds': 12}),
    ('music', {'Volume': -600, 'Effects': -10000, 'MinSounds': 1, 'MaxSounds': 2}),
    ('ui', {'Volume': 0, 'Effects': -10000, 'MinSounds': 2, 'MaxSounds': 6}),
]
CATEGORY_KEYS = ('Volume', 'Effects', 'MinSounds', 'MaxSounds', 'SoundType', '3DMode', 'Solo', 'Mute')

# The preset keys with their [min, max] (the blend's bounds) and whether the
# value is an integer; pan keys have three elements.
REVERB_KEYS = [
    ('RoomEffect', True, -10000, 0), ('RoomEffectHF', True, -10000, 0), ('RoomEffectLF', True, -10000, 0),
    ('RoomRolloffFactor', False, 0.0, 10.0), ('DecayTime', False, 0.1, 20.1), ('DecayHFRatio', False, 0.1, 2.0),
    ('DecayLFRatio', False, 0.1, 2.0), ('Reflections', True, -10000, 1000), ('ReflectionsDelay', False, 0.0, 0.3),
    ('ReflectionsPan', False, -1.0, 1.0), ('EchoTime', False, 0.075, 0.25), ('EchoDepth', False, 0.0, 1.0),
    ('ModulationTime', False, 0.04, 4.0), ('ModulationDepth', False, 0.0, 1.0), ('Reverb', True, -10000, 2000),
    ('ReverbDelay', False, 0.0, 1.0), ('ReverbPan', False, -1.0, 1.0), ('EnvironmentDiffusion', False, 0.0, 1.0),
    ('AirAbsorptionHF', False, -100.0, 0.0),
]
PAN_KEYS = ('ReflectionsPan', 'ReverbPan')

# Preset 0 is an open field, 1 a stone hall, 2 a small room.
PRESETS = [
    ('field', [-1000, -2500, 0, 0.0, 1.49, 0.54, 1.0, -10000, 0.007, '0, 0, 0', 0.25, 0.0, 0.25, 0.0, -1000, 0.011,
               '1, 0, 0', 0.5, -5.0]),
    ('hall', [-1000, -500, 0, 0.0, 3.92, 0.7, 1.0, -1230, 0.02, '0, 0, 0', 0.25, 0.0, 0.25, 0.0, -2, 0.029,
              '1, 0, 0', 1.0, -5.0]),
    ('room', [-1000, -454, 0, 0.0, 0.4, 0.83, 1.0, -1646, 0.002, '0, 0, 0', 0.25, 0.0, 0.25, 0.0, 53, 0.003,
              '1, 0, 0', 1.0, -5.0]),
]

# The music: sample rate, channels, length (s), chord (Hz), lame options.
MUSIC_RATE = 22050
MUSIC_SECONDS = 6
MUSIC_CHORD = (220.0, 277.18, 329.63)
MUSIC_LAME = ['--quiet', '-t', '-m', 'm', '-b', '32', '--resample', '22.05']


# The interface's sound effects, by name: (archive file id, tone in Hz,
# length in seconds). The buttons of the character screens click, the
# creation's cards sound as they turn, are hovered and chosen, its sliders
# and its typing tick, the game view sounds as it is left, and the pre-game
# scene plays its theme after the login screen's loop.
EFFECTS = {'click': (175328, 880.0, 0.2), 'reveal': (175326, 660.0, 0.4), 'leave': (265626, 440.0, 0.4),
           'hover': (175324, 1320.0, 0.15), 'choose': (175330, 990.0, 0.25), 'slider': (175332, 1100.0, 0.15),
           'typing': (175334, 1500.0, 0.15), 'theme': (134812, 330.0, 3.0)}


# The maps' ambient sounds (the file ids are the map's: Tools/Realm/world.py
# AMBIENT_SOUNDS): name: (seconds, sox's synth and effect arguments after
# the length). Both loop without a click: faded in and out over a tenth of
# their length.
AMBIENT = {'fountain': (4.0, ['brownnoise', 'sinc', '400-2500', 'tremolo', '3', '20']),
           'birds': (3.0, ['sine', '3200-4100', 'tremolo', '9', '100', 'tremolo', '0.7', '90'])}

# The characters' sounds (the file ids are the realm's: Tools/Realm/world.py
# FOOTSTEP_SOUND): name: (seconds, sox's synth and effect arguments, fade in
# and fade out in seconds).
STEPS = {'footstep': (0.1, ['brownnoise', 'sinc', '-300'], 0.005, 0.06)}


class WriteError(Exception):
    pass


def categories():
    items = []
    for name, keys in CATEGORIES:
        items.append('[%s]' % name)
        items += ['%s=%d' % (k, v) for k, v in keys.items()]
    return TextFileWrite.profile(items)


def reverb():
    items = []
    for name, values in PRESETS:
        items.append('[%s]' % name)
        items += ['%s=%s' % (key[0], value) for key, value in zip(REVERB_KEYS, values)]
    return TextFileWrite.profile(items)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise WriteError('%s failed (exit %d): %s' % (command[0], result.returncode, result.stderr.strip()[-400:]))
    return result.stdout


def chord(frequencies, seconds, fade):
    """An MP3 file of sine tones mixed to one channel, faded in and out."""
    with tempfile.TemporaryDirectory() as tmp:
        wav, mp3 = os.path.join(tmp, 'music.wav'), os.path.join(tmp, 'music.mp3')
        tones = []
        for f in frequencies:
            tones += ['sine', '%g' % f]
        # One tone a channel, mixed down to one, faded in and out so the loop has no click.
        run(['sox', '-D', '-R', '-r', str(MUSIC_RATE), '-c', str(len(frequencies)), '-n',
             '-r', str(MUSIC_RATE), '-c', '1', '-b', '16', wav, 'synth', '%g' % seconds] + tones +
            ['remix', '-', 'fade', 'q', '%g' % fade, '%g' % seconds, '%g' % fade, 'gain', '-n', '-6'])
        run(['lame'] + MUSIC_LAME + [wav, mp3])
        with open(mp3, 'rb') as f:
            return f.read()


def music():
    return chord(MUSIC_CHORD, MUSIC_SECONDS, 0.5)


def synthesised(seconds, synth, fade_in, fade_out):
    """An MP3 file of one of sox's generators with its effects (synth: the
    generator, a sine's frequency range, then effects), faded in and out."""
    with tempfile.TemporaryDirectory() as tmp:
        wav, mp3 = os.path.join(tmp, 'sound.wav'), os.path.join(tmp, 'sound.mp3')
        head = synth[:2] if synth[0] == 'sine' else synth[:1]
        rest = synth[len(head):]
        run(['sox', '-D', '-R', '-r', str(MUSIC_RATE), '-c', '1', '-n', '-b', '16', wav, 'synth', '%g' % seconds] +
            head + rest + ['fade', 'q', '%g' % fade_in, '%g' % seconds, '%g' % fade_out, 'gain', '-n', '-9'])
        run(['lame'] + MUSIC_LAME + [wav, mp3])
        with open(mp3, 'rb') as f:
            return f.read()


def ambient(name):
    """An MP3 file of the ambient sound NAME (AMBIENT)."""
    if name not in AMBIENT:
        raise WriteError('no ambient sound %r (%s)' % (name, ', '.join(sorted(AMBIENT))))
    seconds, synth = AMBIENT[name]
    return synthesised(seconds, synth, seconds / 10, seconds / 10)


def step(name):
    """An MP3 file of the characters' sound NAME (STEPS)."""
    if name not in STEPS:
        raise WriteError('no character sound %r (%s)' % (name, ', '.join(sorted(STEPS))))
    return synthesised(*STEPS[name])


def effect(name):
    if name not in EFFECTS:
        raise WriteError('no effect %r (%s)' % (name, ', '.join(sorted(EFFECTS))))
    _, tone, seconds = EFFECTS[name]
    return chord((tone,), seconds, seconds / 4)


def read_profile(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] != b'\xff\xfe':
        raise WriteError('%s has no UTF-16 byte-order mark' % path)
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(data[2:].decode('utf-16-le'))
    return parser


def check_categories(path):
    parser = read_profile(path)
    lines = []
    for section in parser.sections():
        if len(section) > 7:
            raise WriteError('category %r is longer than seven characters' % section)
        for key, value in parser[section].items():
            if key not in CATEGORY_KEYS:
                raise WriteError('category %s: unknown key %s' % (section, key))
            int(value)
        lines.append('%s %s' % (section, ' '.join('%s=%s' % kv for kv in parser[section].items())))
    if 'default' not in parser.sections():
        raise WriteError('no default category: its sounds could not start')
    return lines


def check_reverb(path):
    parser = read_profile(path)
    known = {k[0]: k for k in REVERB_KEYS}
    lines = []
    for section in parser.sections():
        for key, value in parser[section].items():
            if key not in known:
                raise WriteError('preset %s: unknown key %s' % (section, key))
            _, integer, low, high = known[key]
            elements = [v.strip() for v in value.split(',')]
            if len(elements) != (3 if key in PAN_KEYS else 1):
                raise WriteError('preset %s: %s has %d elements' % (section, key, len(elements)))
            for element in elements:
                number = int(element) if integer else float(element)
                if not low <= number <= high:
                    raise WriteError('preset %s: %s %s outside [%s, %s]' % (section, key, element, low, high))
        lines.append('%s %d keys' % (section, len(parser[section])))
    if not lines:
        raise WriteError('no preset')
    return lines


def check_mp3(path, what, length):
    with tempfile.TemporaryDirectory() as tmp:
        # mpg123 decodes every frame into a WAV file, which soxi describes.
        wav = os.path.join(tmp, 'music.wav')
        run(['mpg123', '-q', '-w', wav, path])
        rate = int(run(['soxi', '-r', wav]).strip())
        channels = int(run(['soxi', '-c', wav]).strip())
        seconds = float(run(['soxi', '-D', wav]).strip())
    # The encoder's delay and padding lengthen the decoded sound by a frame or two.
    if rate != MUSIC_RATE or channels != 1 or not length <= seconds <= length + 0.1:
        raise WriteError('%s: %d Hz, %d channels, %.3f s' % (what, rate, channels, seconds))
    return ['%s %d Hz %d channel %.3f s' % (what, rate, channels, seconds)]


def check_music(path):
    return check_mp3(path, 'music', MUSIC_SECONDS)


WRITERS = {'categories': categories, 'reverb': reverb, 'music': music}
CHECKS = {'categories': check_categories, 'reverb': check_reverb, 'music': check_music}
for _name, (_, _, _seconds) in EFFECTS.items():
    CHECKS['effect-' + _name] = lambda path, n=_name, s=_seconds: check_mp3(path, n, s)
for _name, (_seconds, _) in AMBIENT.items():
    CHECKS['ambient-' + _name] = lambda path, n=_name, s=_seconds: check_mp3(path, n, s)
for _name, (_seconds, _, _, _) in STEPS.items():
    CHECKS['step-' + _name] = lambda path, n=_name, s=_seconds: check_mp3(path, n, s)


def main(argv):
    if len(argv) == 3 and argv[0] == 'check' and argv[1] in CHECKS:
        try:
            print('\n'.join(CHECKS[argv[1]](argv[2])))
        except (WriteError, OSError, ValueError, configparser.Error) as e:
            print('SndWrite: %s' % e, file=sys.stderr)
            return 1
        return 0
    if not ((len(argv) == 2 and argv[0] in WRITERS) or (len(argv) == 3 and argv[0] in ('effect', 'ambient', 'step'))):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        named = {'effect': effect, 'ambient': ambient, 'step': step}
        data = named[argv[0]](argv[1]) if len(argv) == 3 else WRITERS[argv[0]]()
        out = argv[-1]
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        with open(out, 'wb') as f:
            f.write(data)
    except (WriteError, OSError) as e:
        print('SndWrite: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
