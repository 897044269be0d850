"""Model of the character queues' end-to-end script, written from the
action and effect rules: an attack with its release action and damage, a
skill activation (cast time given) whose release action carries an aura,
a health and an energy change, a level change and the death. It prints the
UI messages the queues send ("F frame id words") and the target's shown
health when it changes ("H frame value") and the sequences the avatars
start ("S frame agent action key"; the idle and fidget actions 0-7, chosen
at random, are left out), frame by frame, as the client's single-precision
clock fires them. Reads the skill id on stdin."""
import struct
import sys

DT = 1.0 / 32
FRAMES = 320              # 10 seconds
ATTACKER, TARGET = 1, 2
MAXIMUM = 100
# The script's frames: the calls are made before that frame's step.
S_ATTACK, S_SKILL, S_BARS, S_LEVEL, S_DEATH = 1, 65, 129, 161, 193
CAST = 1.0

MSG_DAMAGE = 0x1000000b
MSG_VALUE = 0x1000000f
MSG_STATUS = 0x10000009
MSG_LEVEL = 0x10000014
MSG_RELEASED = 0x10000024
MSG_SKILL = 0x10000027


# Primary animation groups of the actions the script shows; every action of
# the test model is in stance u (letter index 19).
GROUPS = {35: 0x3712868a, 36: 0x30321b82, 41: 0x337c96c1, 50: 0x305009be, 62: 0x30213bc4}
NATURAL = 1.0             # every sequence of the test model lasts 1 s


def seq_key(action):
    return (23 * GROUPS[action] + 19 - 0x20000000) & 0xffffffff


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def u32(v):
    return v & 0xffffffff


def clock(frame):
    # The trigger clock after the frame's advance (exact: dt is a power of 2).
    return frame * DT


def fire_frame(added_frame, delay):
    """The frame whose advance fires a trigger added during the step of
    added_frame with delay: the first whose clock (as a float) reaches the
    due time (stored as a float)."""
    due = f32(clock(added_frame) + delay)
    frame = added_frame + 1
    while f32(clock(frame)) < due:
        frame += 1
    return frame


def rnd(x):
    # Nearest integer, halves away from zero.
    return int(x + 0.5) if x >= 0 else -int(-x + 0.5)


def main():
    skill = int(sys.stdin.read().split()[0])
    events = {}          # frame -> [line]
    health = {}          # frame -> shown health
    starts = {}          # frame -> [line], after the frame's messages

    def emit(frame, msg, *words):
        events.setdefault(frame, []).append('F %d %#x %s' % (frame, msg, ' '.join(str(u32(w)) for w in words)))

    def start(frame, agent, action):
        # A sequence starts from the avatar's draw in the frame its action
        # is played.
        starts.setdefault(frame, []).append('S %d %d %d %#x' % (frame, agent, action, seq_key(action)))

    def bar_change(frame, amount, shown):
        # The attacker is the own character: the target's change concerns
        # the player; the target is not friendly (category 2): the damage
        # message and the floating value (the target is seen).
        v = rnd(f32(MAXIMUM * f32(amount)))
        if v <= 0:
            emit(frame, MSG_DAMAGE, -v, 0)
        emit(frame, MSG_VALUE, TARGET, ATTACKER, v)
        health[frame] = shown

    # The attack: no hit marker in the swing (0.001), D = 1: the release at
    # t6 = (0.5 D - 0.1) + 0.1; the damage waits for it.
    t18 = f32(f32(0.5) - f32(0.1))
    t6 = f32(t18 + f32(0.1))
    release = fire_frame(S_ATTACK, t6)
    # The swing has no hit marker (h = 0.001): t6 lies beyond it, so action
    # 35 plays at once and the follow-through (41, its stored sequence)
    # from trigger 4 after w = t6 - h.
    start(S_ATTACK, ATTACKER, 35)
    start(fire_frame(S_ATTACK, f32(t6 - f32(0.001))), ATTACKER, 41)
    bar_change(release, -0.2, f32(1.0 - f32(0.2)))
    # The skill activation with a cast time of 1 s: its message at once,
    # the release action's message when trigger 6 fires after the cast
    # time (the aura it carries sends none).
    emit(S_SKILL, MSG_SKILL, ATTACKER, skill, bits(CAST), bits(CAST))
    # No target: loop action 36 and, for 0.667 < t <= 1.5, finish action 50,
    # whose sequence has no marker 1 (h = 0): w = t > 0.1, so the loop plays
    # now and trigger 5 plays the finish after w.
    start(S_SKILL, ATTACKER, 36)
    start(fire_frame(S_SKILL, f32(CAST)), ATTACKER, 50)
    emit(fire_frame(S_SKILL, f32(CAST)), MSG_RELEASED, ATTACKER, skill)
    # The health change from the attacker, shown in its frame.
    bar_change(S_BARS, -0.3, f32(f32(1.0 - f32(0.2)) - f32(0.3)))
    emit(S_LEVEL, MSG_LEVEL, TARGET, 7)
    # The death: the status message and the health gone.
    emit(S_DEATH, MSG_STATUS, TARGET, 0x10, 0x10)
    health[S_DEATH] = 0.0
    # The next queue step (the same frame) shows the death: action 62.
    start(S_DEATH, TARGET, 62)
    for frame in range(1, FRAMES + 1):
        for line in events.get(frame, []) + starts.get(frame, []):
            print(line)
        if frame in health:
            print('H %d %.4f' % (frame, health[frame]))


if __name__ == '__main__':
    main()
