#!/usr/bin/env python3
"""Lays out the DOV library of the demonstration data beside the program.

    make_dov_library.py <shipped documents> <product database sources> <library folder>

The library is a tree of two folder levels, <series>/<kind>/<document>, with
the start document DOV.PDF at its top. Every document name of the product
database's *Docs*.csv gets a file: the shipped document of that name when
there is one (it carries its own information block), else a one-page
placeholder written here. Each placeholder ends, after %%EOF, with the
information block the configurator reads (Author, Date as a day number,
Version). Files are only rewritten when their bytes change, so a rebuild
leaves the library's time stamps alone.
"""
import csv
import glob
import os
import shutil
import sys

KINDS = {'IOM': 'Manuals', 'DS': 'Data sheets', 'DIM': 'Drawings', 'CURVE': 'Curves', 'PIT': 'Drawings',
         'WIRE': 'Drawings', 'MAN': 'Manuals', 'PASS': 'Certificates'}


def escape(text):
    return text.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)')


def pdf(lines, author, date, version):
    content = 'BT\n' + ''.join(
        f'/F1 {size} Tf 1 0 0 1 60 {y} Tm ({escape(text)}) Tj\n' for size, y, text in lines) + 'ET\n'
    objects = [
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R '
        '/Resources << /Font << /F1 5 0 R >> >> >>',
        f'<< /Length {len(content.encode("latin-1"))} >>\nstream\n{content}endstream',
        '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    ]
    out = b'%PDF-1.4\n'
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f'{number} 0 obj\n{body}\nendobj\n'.encode('latin-1')
    xref = len(out)
    out += f'xref\n0 {len(objects) + 1}\n0000000000 65535 f \n'.encode('latin-1')
    out += ''.join(f'{o:010d} 00000 n \n' for o in offsets).encode('latin-1')
    out += f'trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n'.encode('latin-1')
    out += f'Author={author}\r\nDate={date}\r\nVersion={version}\r\n'.encode('latin-1')
    return out


def write_if_changed(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path) and open(path, 'rb').read() == data:
        return
    with open(path + '.part', 'wb') as f:
        f.write(data)
    os.replace(path + '.part', path)


def main():
    shipped, sources, library = sys.argv[1:4]
    texts = {}
    for row in csv.DictReader(open(os.path.join(sources, 'LangPDBDocs.csv'), encoding='utf-8')):
        texts[row['KeyWord']] = row['UK']
    documents = {}
    for name in sorted(glob.glob(os.path.join(sources, '*Docs*.csv'))):
        if os.path.basename(name).startswith('Lang'):
            continue
        for row in csv.DictReader(open(name, encoding='utf-8')):
            documents.setdefault(row['NAME'], (row['PUMPSERIE'], texts.get(row['DESCR'], row['DESCR'])))
    shipped_files = {f: os.path.join(shipped, f) for f in os.listdir(shipped)} if os.path.isdir(shipped) else {}
    for document, (series, description) in sorted(documents.items()):
        stem = os.path.splitext(document)[0]
        kind = KINDS.get(stem.split('_')[-1], 'Documents')
        if kind == 'Data sheets' or stem.split('_')[-1].startswith('DS'):
            kind = 'Data sheets'
        target = os.path.join(library, series, kind, document)
        if document in shipped_files:
            data = open(shipped_files[document], 'rb').read()
        else:
            data = pdf([(10, 780, 'ZEK document library (demonstration)'), (18, 740, description),
                        (14, 715, f'Series {series}'), (10, 690, f'Document {stem}, version 1.0'),
                        (10, 660, 'This is a placeholder for the document the library would hold.')],
                       'ZEK product support', 45992, '1.0')
        write_if_changed(target, data)
    write_if_changed(os.path.join(library, 'DOV.PDF'),
                     pdf([(10, 780, 'ZEK document library (demonstration)'), (22, 740, 'DOV - product documents'),
                          (12, 700, 'The documents of the ZEK range, by series and kind:'),
                          (12, 680, ', '.join(sorted({s for s, _ in documents.values()})))],
                         'ZEK product support', 45992, '1.0'))


if __name__ == '__main__':
    main()
