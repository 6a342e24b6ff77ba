#!/usr/bin/env python3
"""Three-way merge of a seed table kept as CSV, cell by cell.

The language tables grow a column for every new caption, so two branches
that each add captions change the same three lines and a line merge always
conflicts. Merging by (row key, column) instead only conflicts where both
sides changed the same cell differently.

Used as a git merge driver (see .gitattributes):
    git config merge.kiro-table.driver 'python3 scripts/merge-table.py %O %A %B'
The result is written over the second file; exit status 1 means a real
conflict, left with our value and reported on stderr.
"""
import csv
import io
import sys


def read(path):
    with open(path, newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f))
    if not rows:
        return [], [], {}
    header, body = rows[0], rows[1:]
    order = [r[0] for r in body if r]
    table = {r[0]: dict(zip(header, r)) for r in body if r}
    return header, order, table


def cell(v):
    # Quoted as the seed files quote: separators, quotes, line breaks and a
    # leading blank.
    if any(c in v for c in ',"\r\n') or v.startswith(' '):
        return '"' + v.replace('"', '""') + '"'
    return v


def line(values):
    return ','.join(cell(v) for v in values) + '\n'


def merged_order(base, ours, theirs):
    out = [x for x in ours if x in theirs or x not in base]
    out += [x for x in theirs if x not in ours and x not in base]
    return out


def main(base_path, ours_path, theirs_path):
    bh, bo, bt = read(base_path)
    oh, oo, ot = read(ours_path)
    th, to, tt = read(theirs_path)
    header = merged_order(bh, oh, th)
    keys = merged_order(bo, oo, to)
    conflicts = 0
    out = io.StringIO()
    out.write(line(header))
    for key in keys:
        row = []
        for col in header:
            b = bt.get(key, {}).get(col)
            o = ot.get(key, {}).get(col)
            t = tt.get(key, {}).get(col)
            if o == t or t == b:
                v = o
            elif o == b:
                v = t
            else:
                conflicts += 1
                print(f'{ours_path}: {key}/{col}: both changed ({o!r} / {t!r}); kept ours', file=sys.stderr)
                v = o
            row.append(v if v is not None else '')
        out.write(line(row))
    with open(ours_path, 'w', newline='', encoding='utf-8') as f:
        f.write(out.getvalue())
    return 1 if conflicts else 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:4]))
