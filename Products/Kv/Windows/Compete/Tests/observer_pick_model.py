"""The automatic observer's choice of games, modelled on its own from the
rules of the selection bookkeeping.

Reads JSON from stdin: {"stream": [random numbers in the order the client
draws them], "ops": [["excluded", [ids]] | ["refresh", [ids]] | ["pick"]]}.
Prints one line per pick (the id, 0 for none) and then the final state:
"fresh ...", "offered ...", "cursor N", "last N".
"""
import json
import sys


class Model:
    def __init__(self, stream):
        self.stream = list(stream)
        self.excluded = set()
        self.fresh = []
        self.offered = []
        self.cursor = 0
        self.last = 0

    def rand(self):
        return self.stream.pop(0)

    def shuffle(self, items):
        # From the last index down to 0: swap element i with element random % count.
        count = len(items)
        i = count - 1
        while i >= 0:
            j = self.rand() % count
            items[i], items[j] = items[j], items[i]
            i -= 1

    def refresh(self, expanded):
        keep = set(expanded)
        self.fresh = [g for g in self.fresh if g in keep]
        offered = []
        cursor = self.cursor
        for index, g in enumerate(self.offered):
            if g in keep:
                offered.append(g)
            elif index < self.cursor:
                cursor -= 1
        self.offered = offered
        self.cursor = min(cursor, len(offered))
        for g in sorted(keep):
            if g not in self.fresh and g not in self.offered:
                self.fresh.append(g)
        self.shuffle(self.fresh)

    def pick(self):
        chosen = 0
        for index, g in enumerate(self.fresh):
            if g in self.excluded:
                continue
            chosen = g
            self.fresh[index] = self.fresh[-1]
            self.fresh.pop()
            self.offered.append(g)
            break
        if chosen == 0 and self.offered:
            count = len(self.offered)
            start = min(self.cursor, count)
            position = start
            wrapped = False
            while True:
                if position == 0:
                    if wrapped:
                        break
                    if count > 1 and start != count:
                        self.shuffle(self.offered)
                    position = count
                    wrapped = True
                position -= 1
                self.cursor = position
                g = self.offered[position]
                if g != self.last and g not in self.excluded:
                    chosen = g
                    break
        self.last = chosen
        return chosen


def main():
    desc = json.loads(sys.stdin.read())
    model = Model(desc["stream"])
    for op in desc["ops"]:
        if op[0] == "excluded":
            model.excluded = set(op[1])
        elif op[0] == "refresh":
            model.refresh(op[1])
        elif op[0] == "pick":
            print(model.pick())
    print("fresh", *model.fresh)
    print("offered", *model.offered)
    print("cursor", model.cursor)
    print("last", model.last)


if __name__ == "__main__":
    main()
