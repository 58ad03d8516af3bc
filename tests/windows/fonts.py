#!/usr/bin/python3
"""Fonts for the Wine prefix of the Windows tests, with Debian's fontTools.

  fonts.py alias SOURCE.ttf TARGET.ttf "OLD FAMILY" "NEW FAMILY"
      writes a copy of SOURCE under another family name: only the names that identify the face
      change (family, full, unique and PostScript names); the outlines, the metrics and the
      copyright and licence texts stay as they are.
  fonts.py registry FONT.ttf...
      prints each font's line for the registry's list of installed fonts, as Windows writes it:
      "Liberation Sans Bold (TrueType)"="LiberationSans-Bold.ttf"
"""
import os
import sys

from fontTools.ttLib import TTFont

# family, unique id, full name, PostScript name, typographic family, WWS family, variations'
# PostScript prefix
IDENTIFYING = {1, 3, 4, 6, 16, 18, 21, 25}


def alias(source, target, old, new):
    font = TTFont(source)
    changed = 0
    for record in font['name'].names:
        if record.nameID not in IDENTIFYING:
            continue
        text = record.toUnicode()
        renamed = text.replace(old, new).replace(old.replace(' ', ''), new.replace(' ', ''))
        if renamed != text:
            record.string = renamed
            changed += 1
    if not changed:
        sys.exit(f"fonts.py: {source} has no name with {old!r}")
    font.save(target)


def registry(paths):
    # One entry a name (the registry does not tell case in names): of two files with the same
    # face (Wine's Japanese copies) the first.
    seen = set()
    for path in paths:
        name = TTFont(path, lazy=True)['name'].getDebugName(4)
        if not name:
            sys.exit(f"fonts.py: {path} has no full name")
        # Windows leaves the regular face's style out of its entry.
        if name.endswith(' Regular'):
            name = name[:-len(' Regular')]
        if name.casefold() in seen:
            continue
        seen.add(name.casefold())
        quoted = name.replace('\\', '\\\\').replace('"', '\\"')
        print(f'"{quoted} (TrueType)"="{os.path.basename(path)}"')


if __name__ == '__main__':
    if len(sys.argv) == 6 and sys.argv[1] == 'alias':
        alias(*sys.argv[2:])
    elif len(sys.argv) >= 3 and sys.argv[1] == 'registry':
        registry(sys.argv[2:])
    else:
        sys.exit(__doc__)
