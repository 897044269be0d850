#!/usr/bin/env python3
"""A model of the creation context's request pacing, written from the rules:
a profession request (88) goes at once unless the character is created, a
request is in flight, or (for a click) less than 50 ms passed since the last
profession request or deferral; a deferred one is the single pending
profession. A colour request (125) likewise with 500 ms and a pending bit
per colour slot. Every sent request is in flight until the next item
arrival or profession confirmation; a profession request is followed at
once by a colour request for every colour slot with a slot kind. The tick
sends, when nothing is in flight and the character is not created, the
pending profession once 50 ms have passed, else the lowest pending colour
slot once 500 ms have passed: one request a tick.

Input on standard input: a first line "start MS COLOUR", then one event a
line: "click P", "chapter N", "colour SLOT C", "confirm P", "item SLOT",
"advance MS" (then a tick), "created". Output: one line per request sent,
"EVENT_INDEX 88 CHAPTER PROFESSION" or "EVENT_INDEX 125 KIND COLOUR".
"""
import sys

KINDS = [4, 2, 3, 6, 5, 0, 1, None, None]


def profession_chapter(p):
    return 2 if p in (7, 8) else 3 if p in (9, 10) else 0


def main():
    lines = sys.stdin.read().split("\n")
    _, start, colour = lines[0].split()
    now = int(start)
    colours = [int(colour)] * 9
    chapter, profession = 0, 1
    created = in_flight = False
    pending_profession = None
    profession_time = colour_time = 0
    pending = set()
    out = []

    def send_profession(index, p):
        nonlocal pending_profession, profession_time, in_flight
        pending_profession = None
        profession_time = now
        in_flight = True
        out.append("%d 88 %d %d" % (index, chapter, p))
        for s, kind in enumerate(KINDS):
            if kind is not None:
                out.append("%d 125 %d %d" % (index, kind, colours[s]))

    def send_colour(index, s):
        nonlocal colour_time, in_flight
        colour_time = now
        in_flight = True
        out.append("%d 125 %d %d" % (index, KINDS[s], colours[s]))

    for index, line in enumerate(lines[1:]):
        words = line.split()
        if not words:
            continue
        op, args = words[0], [int(w) for w in words[1:]]
        if op == "click":
            if created or in_flight or now - profession_time < 50:
                pending_profession, profession_time = args[0], now
            else:
                send_profession(index, args[0])
        elif op == "chapter":
            chapter = args[0]
            p = profession if profession_chapter(profession) == chapter else 1
            if created or in_flight:
                pending_profession, profession_time = p, now
            else:
                send_profession(index, p)
        elif op == "colour":
            s, c = args
            if colours[s] == c:
                continue
            colours[s] = c
            if created or in_flight or now - colour_time < 500:
                pending.add(s)
                colour_time = now
            else:
                send_colour(index, s)
        elif op == "confirm":
            profession = args[0]
            in_flight = False
        elif op == "item":
            in_flight = False
        elif op == "advance":
            now += args[0]
            if created or in_flight:
                continue
            if pending_profession is not None and now - profession_time >= 50:
                send_profession(index, pending_profession)
            elif pending and now - colour_time >= 500:
                s = min(pending)
                pending.remove(s)
                send_colour(index, s)
        elif op == "created":
            created = True
    print("\n".join(out))


if __name__ == "__main__":
    main()
