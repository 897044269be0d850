#!/usr/bin/env python3
"""Makes the data of the interface's end-to-end test: the English strings of
the dialog, packed into string blocks by Tools/StrPack.py and stored in a new
archive with kvarc, and the form file of the dialog written by
Tools/FormPack.py and stored in the same archive as file 96337. Prints, for the dialog's outer rectangle given, the
rectangle the form gives each control, as the form-file model
(Engine/Controls/Tests/formfile.py) places it:

    rect <control> <left> <bottom> <right> <top>

usage: ui_e2e_data.py SOURCE_DIR KVARC OUT_DIR DIALOG_LEFT DIALOG_BOTTOM DIALOG_WIDTH DIALOG_HEIGHT
"""
import csv
import json
import os
import subprocess
import sys

source, kvarc, out = sys.argv[1:4]
dialog = [float(v) for v in sys.argv[4:8]]
os.makedirs(out, exist_ok=True)

# The strings (language 0, English). The ids are shared with UiE2ETest.cpp.
STRINGS = [
    (100, 'Name your hero before you set out. <a=5>Read the rules</a><br>Choose a class below.'),
    (101, 'Type a name'),
    (102, 'OK'),
    (103, 'Cancel'),
    (110, 'Archer'), (111, 'Knight'), (112, 'Healer'), (113, 'Mage'), (114, 'Scout'),
    (120, 'Bow'), (121, 'Sword'), (122, 'Staff'), (123, 'Wand'), (124, 'Dagger'),
    (130, 'The name you chose is taken by another hero of this world. You can keep it for this session, '
          'choose another one now, or <b>leave</b> the choice for later; nothing is lost either way.'),
    (131, 'Keep'),
    (132, 'Back'),
]

# The dialog's form: design size 500 x 360; each control is x, y (down from
# the top), width, height, anchors, default width, default height.
SECTIONS = [{
    'name': 'Dialog',
    'defsize': [500, 360],
    'controls': [
        ['Text', [20, 20, 460, 60, 'LRT', 0, 0]],
        ['Edit', [20, 100, 300, 24, 'LT', 0, 0]],
        ['List', [20, 140, 460, 130, 'LRT', 0, 0]],
        ['Ok', [280, 300, 90, 30, 'RB', 0, 0]],
        ['Cancel', [390, 300, 90, 30, 'RB', 0, 0]],
    ],
}]

archive = os.path.join(out, 'Kv.dat')
if os.path.exists(archive):
    os.remove(archive)
strings = os.path.join(out, 'strings.csv')
with open(strings, 'w', newline='', encoding='utf-8') as f:
    w = csv.writer(f)
    w.writerow(['language', 'id', 'text'])
    for i, text in STRINGS:
        w.writerow(['en', i, text])
subprocess.run([sys.executable, os.path.join(source, 'Tools', 'StrPack.py'), '--csv', strings,
                '--archive', archive, '--kvarc', kvarc], check=True)

form = os.path.join(out, 'forms.txt')
description = {'path': form, 'sections': SECTIONS,
               'place': {'section': 'Dialog', 'screen': [1024, 768], 'parents': [dialog]}}
model = subprocess.run([sys.executable, os.path.join(source, 'Engine', 'Controls', 'Tests', 'formfile.py')],
                       input=json.dumps(description), capture_output=True, text=True, check=True)
sys.path.insert(0, os.path.join(source, 'Tools'))
sys.dont_write_bytecode = True
import FormPack  # noqa: E402
if not FormPack.store(open(form, 'rb').read(), archive, kvarc):
    sys.exit('FormPack could not store the form file')
if open(form, 'rb').read() != FormPack.write(SECTIONS):
    sys.exit('the form model and FormPack wrote different files')
for line in model.stdout.splitlines():
    if line.startswith('rect '):
        _, _, key, *edges = line.split()
        print('rect', key, *edges)
