"""Reader of the symbol table of packed string records (ConstTextPack.txt)."""
from ConstTablesGen import Problem, cxx_array, expect, kind, string


@kind('packsymbols')
def read_packsymbols(table):
    if len(table.rows) != 1:
        raise Problem(table.line, 'the symbol table is one quoted string')
    row = table.rows[0]
    expect(row, 1, 'one quoted string')
    symbols = string(row.tokens[0])
    for i, c in enumerate(symbols):
        code = ord(c)
        if code < 0x20 or code > 0xFFFF or 0xD800 <= code <= 0xDFFF:
            raise Problem(row, 'symbol %d (U+%04X) is not a printable character of one UTF-16 unit' % (i + 1, code))
        if c in symbols[:i]:
            raise Problem(row, 'symbol %d (%r) is listed twice' % (i + 1, c))
    table.size = len(symbols)
    table.data = symbols
    return cxx_array('char16_t', 'kConstTextPackSymbols', [ord(c) for c in symbols], 8)
