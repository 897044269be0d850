# Three characters over 20 s of frames (dt = 1/32), from the rules of the
# characters' display: the own player (category 1), a party hero
# (category 1, name flag 0x20) and a hostile NPC (category 3) on an
# explorable instance (type 1) without team colours and one mission team.
# The hostile loses 0.05 health a second from the start and dies at 15 s;
# the hero is hovered from 5 s to 8 s and leaves the party at 10 s.
# The own player attacks at the start of each second from 1 s to 12 s (it
# is engaged and the calm time restarts); the hostile has level 9, the
# others level 1. Prints, for each whole second and character: "t agent
# tracked colour wanted fill" (fill with 4 decimals), then the music's
# "t music combat ratio calm params" (params: the music parameter calls
# of the second before; the sound's music mode stays 0).
#
# Standard input may name the three agents and "mode": the sound system
# then keeps the music mode the parameters set (2 in combat, 0 after), and
# the music line ends with that mode in place of the parameter calls; and
# "listed" when the character client lists every character it knows, so
# that the hostile (no party name flags) is tracked as well.
import sys

import numpy as np

f32 = np.float32
DT = f32(1.0 / 32)
ARGS = sys.stdin.read().split()
OWN, HERO, FOE = (int(a) for a in ARGS[:3]) if len(ARGS) >= 3 else (1, 2, 3)
KEEPS_MODE = "mode" in ARGS[3:]
LISTED = "listed" in ARGS[3:]


def colour(category, dead):
    # A player or not: on instance type 1 without team colours the category
    # colour stands (one team: the hostile stays red).
    if dead:
        return 0xFFA0A0A0
    return {3: 0xFFFF0000, 6: 0xFFA0FF00}.get(category, 0xFF00FF00)


def main():
    health = {OWN: f32(1), HERO: f32(1), FOE: f32(1)}
    fill = {OWN: f32(1), HERO: f32(1), FOE: f32(1)}
    rate = {OWN: f32(0), HERO: f32(0), FOE: f32(-0.05)}
    in_party = True
    frame = 0
    clock, ratio, calm, combat, params, mode = f32(0), f32(0), f32(30), 0, 0, 0
    for t in range(21):
        dead = t >= 15
        hovered = 5 <= t < 8
        tracked = {OWN: 1, HERO: 1 if in_party else 0, FOE: 1 if LISTED else 0}
        for a, cat in ((OWN, 1), (HERO, 1), (FOE, 3)):
            d = dead and a == FOE
            wanted = 0
            if a != OWN and not d and ((a == HERO and hovered) or health[a] < 1):
                wanted = 1
            print("%d %d %d %#x %d %.4f" % (t, a, tracked[a], colour(cat, d), wanted, fill[a]))
        print("%d music %d %.3f %.3f %d" % (t, combat, ratio, calm, mode if KEEPS_MODE else params))
        params = 0
        if t == 20:
            break
        # The events at this second, then its 32 frames.
        if t == 10:
            in_party = False
        engaged = 1 <= t <= 15
        if 1 <= t <= 12:
            calm = f32(0)
        for _ in range(32):
            frame += 1
            # The music's update (after the avatars' frame).
            clock = f32(clock + DT)
            if clock >= 1:
                clock = f32(0)
                hostile = 0 if t >= 15 else 9
                party = 1 + (1 if in_party else 0)
                ratio = f32(f32(hostile) / f32(party))
            calm = f32(calm + DT)
            if combat:
                if (not engaged and calm >= 30) or (ratio <= f32(0.1) and calm >= 5):
                    combat = 0
            elif engaged and calm < 30 and ratio >= f32(0.5):
                combat = 1
            if combat and (mode == 0 or not KEEPS_MODE):
                params += 1
                mode = 2
            elif not combat and mode == 2:
                mode = 0
            for a in (OWN, HERO, FOE):
                if a == FOE and dead:
                    continue
                if rate[a] != 0:
                    v = f32(health[a] + f32(rate[a] * DT))
                    health[a] = min(v, f32(1)) if v >= min(health[a], f32(0)) else min(health[a], f32(0))
                marked = a == HERO and 5 <= t < 8
                if marked or health[a] < 1:
                    nf = min(max(health[a], f32(0)), f32(1))
                    if abs(nf - fill[a]) >= f32(0.005) or (nf == 0 and fill[a] != 0):
                        fill[a] = nf
        if t + 1 == 15:
            dead = True


main()
