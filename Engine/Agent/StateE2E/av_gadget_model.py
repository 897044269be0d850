# The model of the gadget end to end: reads the seven colour records' dyes
# (one line each, "a,b,c,d,e") and the scenario's steps ("op<TAB>code<TAB>
# [values]") and prints, at each dump, the gadget avatars, the gadget
# records, the gadget UI messages and the map's prop and sight calls that the
# gadget rules give. Gadget models are not loaded (no archive), so launches
# and activations are due at once; frames are 0.25 s.
import json
import sys

SEQUENCES = [0, 904310313, 1025477234, 835972552, 810560450, 816996793,
             823433136, 829869479, 836305822, 921722417]
LAUNCH, HIT = 15, 14
FRAME = 0.25

lines = sys.stdin.read().split("\n")
dyes = lines[:7]
steps = [line.split("\t") for line in lines[7:] if line]

entries = []          # [word0, flags, word2, name]
records = {}          # agent -> gadget record (type-2 agents)
avatars = {}          # agent -> avatar
queue = []            # triggers
pending_text = None
clock = 0.0
serial = 0
out, ui, props = [], [], []


def hexa(v):
    return "0" if v == 0 else hex(v)


def grow(index):
    while len(entries) <= index:
        entries.append([0, 0, 0, None])


def add_trigger(kind, agent, delay, owner):
    global serial
    serial += 1
    t = {"kind": kind, "agent": agent, "due": clock + delay, "attached": [], "serial": serial, "owner": owner}
    queue.append(t)
    if owner is not None:
        owner["owned"].append(t)
    return t


def drop_trigger(t):
    queue.remove(t)
    if t["owner"] is not None and t in t["owner"]["owned"]:
        t["owner"]["owned"].remove(t)


def release(action):
    av = avatars.get(action["agent"])
    if av is not None and action in av["actions"]:
        av["actions"].remove(action)
    for t in queue:
        if action in t["attached"]:
            t["attached"].remove(action)


def queue_action(agent, kind, action):
    av = avatars.get(agent)
    if av is None:
        return
    found = [t for t in av["owned"] if t["kind"] == kind]
    t = found[0] if found else add_trigger(kind, agent, 0.0, None)
    action["agent"] = agent
    av["actions"].append(action)
    t["attached"].append(action)


def fire(t):
    av = avatars.get(t["agent"])
    if av is not None and t["kind"] == LAUNCH:
        for a in list(t["attached"]):
            if a["kind"] == "shot":
                add_trigger(HIT, t["agent"], a["flight"], av)
    for a in list(t["attached"]):
        release(a)
    drop_trigger(t)


def advance():
    global clock
    clock += FRAME
    while True:
        due = [t for t in queue if t["due"] <= clock]
        if not due:
            return
        fire(min(due, key=lambda t: (t["due"], t["serial"])))


def halt(agent):
    # The manager halts the avatar before deleting it: its own triggers go
    # (a launch fires first, but the hits it adds are cancelled with the
    # rest) and every record it queued is released.
    av = avatars.pop(agent)
    for t in list(av["owned"]):
        drop_trigger(t)
    for a in av["actions"]:
        for t in queue:
            if a in t["attached"]:
                t["attached"].remove(a)


def dump():
    out.append("avatars" + "".join(" %d" % a for a in sorted(avatars)))
    for agent in sorted(records):
        r = records[agent]
        name = r["own"]
        if name is None and r["index"] < len(entries):
            name = entries[r["index"]][3]
        line = "gadget %d entry %d flags %s name %s" % (agent, r["index"], hexa(r["flags"]), name or "-")
        av = avatars.get(agent)
        if av is not None:
            pick = 1 if (av["value"] & 6) and not (av["state"] & 0x20000) else 0
            line += " avatar state %s pick %d launches %d hits %d actions %d" % (
                hexa(av["state"]), pick, sum(t["kind"] == LAUNCH for t in av["owned"]),
                sum(t["kind"] == HIT for t in av["owned"]), len(av["actions"]))
        out.append(line)
    out.extend(ui)
    out.extend("prop " + p for p in props)
    ui.clear()
    props.clear()


dumps = 0
for op, code, values in steps:
    code = int(code)
    v = json.loads(values)
    if op == "dump":
        dumps += 1
        out.append("dump %d" % dumps)
        dump()
    elif op == "frames":
        for _ in range(code):
            advance()
    elif op == "shot":
        agent, x, y, plane, flight, effect, c = v
        queue_action(agent, LAUNCH, {"kind": "shot", "flight": flight})
    elif op == "hit":
        queue_action(v[0], HIT, {"kind": "hit"})
    elif code == 253:
        index, word0, flags, word2, name = v
        grow(index)
        entries[index][:3] = [word0, flags, word2]
        if name:
            entries[index][3] = name
    elif code == 254:
        grow(v[0])
        entries[v[0]][1] = 1
    elif code == 255:
        ui.append("ui 0x100000a1 %d %s" % (v[0], v[1]))
    elif code == 257:
        pending_text = (pending_text or "") + v[0]
    elif code == 258:
        # The long text's own interface id: 0x100000a3 is the NPC window's
        # dialog text (docs/names.md, interface broadcast ids).
        ui.append("ui 0x10000201 %d %s" % (v[0], pending_text if pending_text is not None else "null"))
        pending_text = None
    elif code == 260:
        key, seq, flags = v
        props.append("MapPropSetSequence(%d,%d,%d)" % (key, SEQUENCES[seq + 1],
                                                       (3 if flags & 1 else 0) + (4 if flags & 2 else 0)))
    elif code == 261:
        key, colour = v
        if colour == 0:
            props += ["MapPropRestoreTexture(%d,1)" % key, "MapPropRestoreTexture(%d,2)" % key]
        else:
            props.append("MapPropSetDye(%d,%s)" % (key, dyes[min(colour, 7) - 1]))
    elif code == 262:
        key, value = v
        props.append("MapPropSetTexturePainter(%d,%s,%d)" % (key, "fn" if value else "null", value))
    elif code == 263:
        key, a, b = v
        for bit in range(32):
            if b & (1 << bit):
                on = bool(a & (1 << bit))
                props.append("MapPropSetPathBlock(%d,%d,%d)" % (key, bit, 0 if on else 1))
                props.append("MapSightSetState(%d,%d)" % (key, 2 if on else 1))
    elif code == 21:
        agent, word, kind = v[0], v[1], v[2]
        if kind == 2:
            flags = entries[word][1] if word < len(entries) else 1
            records[agent] = {"index": word, "flags": 0, "own": None, "eflags": flags}
            if not flags & 1:
                avatars[agent] = {"value": flags, "state": 0, "owned": [], "actions": []}
    elif code == 22:
        if v[0] in avatars:
            halt(v[0])
        records.pop(v[0], None)
    elif code == 259:
        if v[0] in avatars:
            add_trigger(LAUNCH, v[0], 0.0, avatars[v[0]])
            records[v[0]]["flags"] &= ~1
    elif code == 265:
        if v[0] in records and v[1]:
            records[v[0]]["own"] = v[1]
    elif code == 267:
        agent, flags = v
        if agent in records:
            old = records[agent]["flags"]
            records[agent]["flags"] = flags
            av = avatars.get(agent)
            if av is not None:
                av["state"] = (av["state"] & ~0x8000) | (0x8000 if flags & 1 else 0)
                if (old ^ flags) & 0x20:
                    av["state"] = (av["state"] & ~0x20000) | (0x20000 if flags & 0x20 else 0)
    # 264 and 266: no model is loaded and no instance entry exists, so
    # neither changes anything the dump shows.

print("\n".join(out))
