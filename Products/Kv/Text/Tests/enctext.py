#!/usr/bin/env python3
"""enctext: an independent encoder, validator and dumper of encoded texts,
the 16-bit word strings in which the game's texts travel. Written from the
word format alone; it shares no code with the client.

Words: 0 ends a whole text; 1 ends a literal run, a literal parameter or a
nested text; 2 joins a further segment; 3 starts a literal run; 4-9 are
invalid; in literal context every word >= 10 is a UTF-16 unit. A number is a
chain of value words in base 0x7F00, most significant digit first: each word
holds digit + 0x100 in its low 15 bits, and bit 15 on every word but the
last. A segment is an id chain, an optional key chain (present when the word
after the id has bit 15 set; at least two words) and parameter groups: a
marker 0x100 + kind, then a number (kinds 1-6, 13-15), literal characters up
to 1 (kinds 7-9, with "[", "\\" and "]" escaped by a backslash), or a nested
text up to 1 (kinds 10-12).

Readable form (what dump prints and encode reads):

    text     := "()"                      the empty text (a lone end word)
              | ["+"] piece (join piece)*  a leading "+" is a leading word 2
    join     := "+"                       word 2 before a segment; nothing
                                          before a literal run
              | (blank)                   literal run then segment, no word 2
    piece    := segment | string          a string alone is a literal run
    segment  := "id(" number ("," param)* ")"
    param    := "key=" number             (first, right after the id)
              | "num" K "=" number        K = 1-6 or 13-15
              | "str" K "=" string        K = 7-9, escaped when encoded
              | "str" K "=raw" string     K = 7-9, the words as they stand
              | "text" K "=" text         K = 10-12
    number   := decimal | "0x" hex | "<" hex words ">" (a chain as it stands)
    string   := '"' ... '"'  with \\" \\\\ and \\uXXXX escapes

dump writes ids and numbers in decimal, keys in hex, a chain that is not
the shortest one for its value (or too large for its field) as <words>, and
strings with every unit outside 0x20-0x7E as \\uXXXX.

Use as a module (encode, dump, validate, is_valid_encoded, the builders Seg,
Lit, Text, Raw, Chain) or from the command line:

    enctext.py encode READABLE      prints the words in hex
    enctext.py dump HEX...          prints the readable form (exit 1 if invalid)
    enctext.py valid HEX...         prints 1 or 0 (TextIsValidEncoded)
"""
import sys

TERMINATOR = 0
INTERMEDIATE = 1
CONCAT = 2
LITERAL = 3
CHAR_FIRST = 10
VALUE_BASE = 0x100
MORE = 0x8000
RADIX = 0x7F00
REPLACEMENT = 0xFFFD

NUMERIC_KINDS = (1, 2, 3, 4, 5, 6, 13, 14, 15)
LITERAL_KINDS = (7, 8, 9)
TEXT_KINDS = (10, 11, 12)


# Values ----------------------------------------------------------------------

def value_words(n):
    """The shortest chain of a non-negative number."""
    if n < 0:
        raise ValueError('negative number')
    digits = []
    while True:
        digits.append(n % RADIX)
        n //= RADIX
        if n == 0:
            break
    digits.reverse()
    return [d + VALUE_BASE + (MORE if i + 1 < len(digits) else 0) for i, d in enumerate(digits)]


def key_words(k):
    """The chain of a key: at least two words (a leading zero digit)."""
    words = value_words(k)
    if len(words) == 1:
        words = [VALUE_BASE | MORE] + words
    return words


def chain_value(words):
    v = 0
    for w in words:
        v = v * RADIX + (w & 0x7FFF) - VALUE_BASE
    return v


def is_value_word(w):
    return (w & 0x7FFF) >= VALUE_BASE


def is_chain(words):
    return (len(words) > 0 and all(is_value_word(w) for w in words)
            and all(w & MORE for w in words[:-1]) and not words[-1] & MORE)


# The tree ------------------------------------------------------------------------

class Raw:
    """A literal parameter given as the words it holds (no escaping)."""
    def __init__(self, units):
        self.units = list(units)

    def __eq__(self, other):
        return isinstance(other, Raw) and self.units == other.units


class Chain:
    """A number given as its chain words, as they stand."""
    def __init__(self, words):
        self.words = list(words)
        if not is_chain(self.words):
            raise ValueError('not a value chain: %s' % ' '.join('%04x' % w for w in self.words))

    def __eq__(self, other):
        return isinstance(other, Chain) and self.words == other.words


class Seg:
    """A segment: id, key (None: no key) and (kind, value) parameters. A
    numeric value is an int or a Chain, a literal one a str or a Raw, a
    nested one a Text."""
    def __init__(self, id, params=(), key=None):
        self.id = id
        self.key = key
        self.params = list(params)

    def __eq__(self, other):
        return (isinstance(other, Seg) and self.id == other.id and self.key == other.key
                and self.params == other.params)


class Lit:
    """A literal run: its UTF-16 units as they stand."""
    def __init__(self, units):
        self.units = list(units) if not isinstance(units, str) else to_units(units)

    def __eq__(self, other):
        return isinstance(other, Lit) and self.units == other.units


class Text:
    """Pieces; joins[i] tells whether word 2 stands before pieces[i] (for a
    segment after a literal run it may be absent; before a literal run it
    never stands; before the first piece it is a leading word 2)."""
    def __init__(self, pieces=(), joins=None):
        self.pieces = list(pieces)
        if joins is None:
            joins = [i > 0 and isinstance(p, Seg) for i, p in enumerate(self.pieces)]
        self.joins = list(joins)

    def __eq__(self, other):
        return isinstance(other, Text) and self.pieces == other.pieces and self.joins == other.joins


def to_units(s):
    data = s.encode('utf-16-le', 'surrogatepass')
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


# Encoding ------------------------------------------------------------------------

def escape_units(units):
    """A literal parameter's words: "[", "\\", "]" escaped, units 1-9 (which
    would be control words) written as U+FFFD."""
    out = []
    for u in units:
        if u < CHAR_FIRST:
            u = REPLACEMENT
        elif u in (0x5B, 0x5C, 0x5D):
            out.append(0x5C)
        out.append(u)
    return out


def number_words(v, bits):
    if isinstance(v, Chain):
        return list(v.words)
    if not 0 <= v < 1 << bits:
        raise ValueError('number out of range: %d' % v)
    return value_words(v)


def encode_seg(seg):
    out = number_words(seg.id, 32)
    if seg.key is not None:
        if isinstance(seg.key, Chain):
            if not seg.key.words[0] & MORE:
                raise ValueError('a key chain has at least two words')
            out += seg.key.words
        else:
            if not 0 <= seg.key < 1 << 64:
                raise ValueError('key out of range')
            out += key_words(seg.key)
    for kind, value in seg.params:
        out.append(VALUE_BASE + kind)
        if kind in NUMERIC_KINDS:
            out += number_words(value, 32)
        elif kind in LITERAL_KINDS:
            out += value.units if isinstance(value, Raw) else escape_units(to_units(value))
            out.append(INTERMEDIATE)
        elif kind in TEXT_KINDS:
            out += encode_pieces(value)
            out.append(INTERMEDIATE)
        else:
            raise ValueError('parameter kind %d' % kind)
    return out


def encode_pieces(text):
    out = []
    for piece, join in zip(text.pieces, text.joins):
        if isinstance(piece, Seg):
            if join:
                out.append(CONCAT)
            out += encode_seg(piece)
        else:
            out.append(LITERAL)
            out += piece.units
            out.append(INTERMEDIATE)
    return out


def encode_text(text):
    """The words of a whole text, its terminator included."""
    return encode_pieces(text) + [TERMINATOR]


def encode(readable):
    return encode_text(parse_readable(readable))


# Validation (the parser's tests, step by step) -------------------------------------

def skip_chain(w, p, end):
    while True:
        if p >= end or not is_value_word(w[p]):
            return None
        p += 1
        if not w[p - 1] & MORE:
            return p


def skip_literal(w, p, end):
    while True:
        if p >= end or not (w[p] == INTERMEDIATE or w[p] >= CHAR_FIRST):
            return None
        p += 1
        if w[p - 1] == INTERMEDIATE:
            return p


def parse_text(w, p, end):
    """Walks one text from p; returns the position after its end word, or
    None. Nested texts are tracked by depth, not recursion."""
    depth = 0
    while True:
        if p >= end:
            return None
        word = w[p]
        if word in (TERMINATOR, INTERMEDIATE):
            if word == INTERMEDIATE and not p + 1 < end:
                return None
            if word == TERMINATOR and p + 1 != end:
                return None
            p += 1
            if depth == 0:
                return p
            depth -= 1
        elif word == LITERAL:
            p = skip_literal(w, p + 1, end)
            if p is None:
                return None
            continue
        else:
            if word == CONCAT:
                p += 1
            p = skip_chain(w, p, end)
            if p is None:
                return None
            if p < end and w[p] & MORE:
                p = skip_chain(w, p, end)
                if p is None:
                    return None
        # parameter groups
        while True:
            if p >= end:
                return None
            word = w[p]
            if word <= LITERAL:
                break
            kind = word - VALUE_BASE
            if kind in TEXT_KINDS:
                p += 1
                depth += 1
                break
            if kind in LITERAL_KINDS:
                p = skip_literal(w, p + 1, end)
            elif kind in NUMERIC_KINDS:
                p = skip_chain(w, p + 1, end)
            else:
                return None
            if p is None:
                return None


def validate(words, begin=0, end=None):
    """The position parse_text reaches from begin (None on a fault); the
    words are valid when it is exactly end."""
    return parse_text(words, begin, len(words) if end is None else end)


def is_valid_encoded(words):
    """TextIsValidEncoded: a value word first, and a parse that reaches
    exactly one past the first 0 word."""
    if not words or not is_value_word(words[0]):
        return False
    try:
        end = words.index(TERMINATOR) + 1
    except ValueError:
        return False
    return validate(words, 0, end) == end


# Reading words into the tree -----------------------------------------------------------

def unescape(units):
    """The units of the string whose escaped form the units are, or None."""
    out = []
    i = 0
    while i < len(units):
        u = units[i]
        if u == 0x5C:
            if i + 1 >= len(units) or units[i + 1] not in (0x5B, 0x5C, 0x5D):
                return None
            out.append(units[i + 1])
            i += 2
        elif u in (0x5B, 0x5D):
            return None
        else:
            out.append(u)
            i += 1
    return out


def read_number(words, bits, key=False):
    v = chain_value(words)
    canonical = key_words(v) if key else value_words(v)
    if v < 1 << bits and words == canonical:
        return v
    return Chain(words)


def read_text(w, p):
    """Reads a text known to be valid from p; returns (Text, position after
    its end word)."""
    pieces, joins = [], []
    join = False
    while True:
        word = w[p]
        if word in (TERMINATOR, INTERMEDIATE):
            return Text(pieces, joins), p + 1
        if word == CONCAT:
            join = True
            p += 1
            continue
        if word == LITERAL:
            q = w.index(INTERMEDIATE, p + 1)
            pieces.append(Lit(w[p + 1:q]))
            joins.append(False)
            p = q + 1
            continue
        q = skip_chain(w, p, len(w))
        seg = Seg(read_number(w[p:q], 32))
        p = q
        if w[p] & MORE:
            q = skip_chain(w, p, len(w))
            seg.key = read_number(w[p:q], 64, key=True)
            p = q
        while w[p] > LITERAL:
            kind = w[p] - VALUE_BASE
            if kind in TEXT_KINDS:
                sub, p = read_text(w, p + 1)
                seg.params.append((kind, sub))
            elif kind in LITERAL_KINDS:
                q = w.index(INTERMEDIATE, p + 1)
                units = w[p + 1:q]
                s = unescape(units)
                seg.params.append((kind, Raw(units) if s is None else units_to_str(s)))
                p = q + 1
            else:
                q = skip_chain(w, p + 1, len(w))
                seg.params.append((kind, read_number(w[p + 1:q], 32)))
                p = q
        pieces.append(seg)
        joins.append(join)
        join = False


def parse_words(words):
    """The tree of a whole text (TextValidate must reach its end), or
    ValueError."""
    words = list(words)
    if validate(words) != len(words):
        raise ValueError('not a valid encoded text')
    text, _ = read_text(words, 0)
    return text


# Printing --------------------------------------------------------------------------------

def quote(units):
    out = ['"']
    for u in units:
        if u == 0x22:
            out.append('\\"')
        elif u == 0x5C:
            out.append('\\\\')
        elif 0x20 <= u <= 0x7E:
            out.append(chr(u))
        else:
            out.append('\\u%04x' % u)
    out.append('"')
    return ''.join(out)


def show_number(v, hex_form=False):
    if isinstance(v, Chain):
        return '<' + ' '.join('%04x' % w for w in v.words) + '>'
    return '0x%x' % v if hex_form else str(v)


def show_text(text):
    if not text.pieces:
        return '()'
    out = []
    for i, (piece, join) in enumerate(zip(text.pieces, text.joins)):
        if i == 0:
            if join:
                out.append('+ ')
        elif join or isinstance(piece, Lit):
            out.append(' + ')
        else:
            out.append(' ')
        if isinstance(piece, Lit):
            out.append(quote(piece.units))
        else:
            out.append(show_seg(piece))
    return ''.join(out)


def show_seg(seg):
    parts = [show_number(seg.id)]
    if seg.key is not None:
        parts.append('key=' + show_number(seg.key, hex_form=True))
    for kind, value in seg.params:
        if kind in NUMERIC_KINDS:
            parts.append('num%d=%s' % (kind, show_number(value)))
        elif kind in LITERAL_KINDS:
            if isinstance(value, Raw):
                parts.append('str%d=raw%s' % (kind, quote(value.units)))
            else:
                parts.append('str%d=%s' % (kind, quote(to_units(value))))
        else:
            parts.append('text%d=%s' % (kind, show_text(value)))
    return 'id(' + ', '.join(parts) + ')'


def dump(words):
    """The readable form of a whole text, or ValueError (also for texts
    nested deeper than Python's recursion limit, which this dumper does
    not follow)."""
    try:
        return show_text(parse_words(words))
    except RecursionError:
        raise ValueError('texts nested too deep for this dumper') from None


# Reading the readable form ---------------------------------------------------------------

class _Reader:
    def __init__(self, s):
        self.s = s
        self.i = 0

    def blank(self):
        while self.i < len(self.s) and self.s[self.i] in ' \t\n':
            self.i += 1

    def peek(self, token):
        self.blank()
        return self.s.startswith(token, self.i)

    def take(self, token):
        if not self.peek(token):
            raise ValueError('expected %r at %d in %r' % (token, self.i, self.s))
        self.i += len(token)

    def word(self):
        self.blank()
        j = self.i
        while j < len(self.s) and (self.s[j].isalnum() or self.s[j] == '_'):
            j += 1
        if j == self.i:
            raise ValueError('expected a word at %d in %r' % (self.i, self.s))
        w, self.i = self.s[self.i:j], j
        return w

    def number(self):
        self.blank()
        if self.peek('<'):
            self.take('<')
            j = self.s.index('>', self.i)
            words = [int(x, 16) for x in self.s[self.i:j].split()]
            self.i = j + 1
            return Chain(words)
        w = self.word()
        return int(w, 16) if w.lower().startswith('0x') else int(w, 10)

    def string(self):
        self.take('"')
        units = []
        while True:
            if self.i >= len(self.s):
                raise ValueError('unterminated string')
            c = self.s[self.i]
            self.i += 1
            if c == '"':
                return units
            if c == '\\':
                e = self.s[self.i]
                self.i += 1
                if e == 'u':
                    units.append(int(self.s[self.i:self.i + 4], 16))
                    self.i += 4
                elif e in '"\\':
                    units.append(ord(e))
                else:
                    raise ValueError('unknown escape \\%s' % e)
            else:
                units += to_units(c)

    def text(self, stops):
        """Pieces up to a stop character (not taken) or the end."""
        if self.peek('()'):
            self.take('()')
            return Text()
        pieces, joins = [], []
        sep = 'start'
        if self.peek('+'):
            self.take('+')
            sep = 'lead'
        while True:
            literal = self.peek('"')
            if sep == 'start':
                join = False
            elif sep in ('+', 'lead'):
                if literal and sep == 'lead':
                    raise ValueError('a leading "+" stands before a segment')
                join = not literal
            else:
                if literal or not isinstance(pieces[-1], Lit):
                    raise ValueError('pieces are joined by "+" (only a segment may follow a literal run without)')
                join = False
            pieces.append(Lit(self.string()) if literal else self.segment())
            joins.append(join)
            self.blank()
            if self.i >= len(self.s) or self.s[self.i] in stops:
                return Text(pieces, joins)
            if self.peek('+'):
                self.take('+')
                sep = '+'
            else:
                sep = 'blank'

    def segment(self):
        if self.word() != 'id':
            raise ValueError('expected id( at %d' % self.i)
        self.take('(')
        seg = Seg(self.number())
        while self.peek(','):
            self.take(',')
            name = self.word()
            self.take('=')
            if name == 'key':
                if seg.params or seg.key is not None:
                    raise ValueError('key= comes right after the id')
                seg.key = self.number()
                continue
            for prefix in ('num', 'str', 'text'):
                if name.startswith(prefix) and name[len(prefix):].isdigit():
                    kind = int(name[len(prefix):])
                    break
            else:
                raise ValueError('unknown parameter %r' % name)
            if prefix == 'num' and kind in NUMERIC_KINDS:
                seg.params.append((kind, self.number()))
            elif prefix == 'str' and kind in LITERAL_KINDS:
                if self.peek('raw'):
                    self.take('raw')
                    seg.params.append((kind, Raw(self.string())))
                else:
                    units = self.string()
                    seg.params.append((kind, units_to_str(units)))
            elif prefix == 'text' and kind in TEXT_KINDS:
                seg.params.append((kind, self.text(',)')))
            else:
                raise ValueError('parameter %r: wrong kind for its form' % name)
        self.take(')')
        return seg


def units_to_str(units):
    return b''.join(bytes((u & 0xFF, u >> 8)) for u in units).decode('utf-16-le', 'surrogatepass')


def parse_readable(s):
    r = _Reader(s)
    text = r.text('')
    r.blank()
    if r.i != len(s):
        raise ValueError('unexpected %r' % s[r.i:])
    return text


# Hex words -----------------------------------------------------------------------------------

def hex_words(words):
    return ' '.join('%04x' % w for w in words)


def parse_hex(args):
    words = []
    for a in args:
        for t in a.replace(',', ' ').split():
            v = int(t, 16)
            if not 0 <= v <= 0xFFFF:
                raise ValueError('not a 16-bit word: %s' % t)
            words.append(v)
    return words


def main(argv):
    if len(argv) >= 2 and argv[1] == 'encode' and len(argv) == 3:
        print(hex_words(encode(argv[2])))
        return 0
    if len(argv) >= 3 and argv[1] == 'dump':
        try:
            print(dump(parse_hex(argv[2:])))
        except ValueError as e:
            print('enctext: %s' % e, file=sys.stderr)
            return 1
        return 0
    if len(argv) >= 3 and argv[1] == 'valid':
        print(1 if is_valid_encoded(parse_hex(argv[2:])) else 0)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
