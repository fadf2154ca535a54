#!/usr/bin/env python3
# Writes a compile database of single files from a unity build's one: each source file of a unity batch
# gets its batch's command, so clang-tidy can check that file alone.
# usage: tidy-db.py <repository top> <build folder> <output folder>
import json
import os
import re
import sys

top, build, out = sys.argv[1], sys.argv[2], sys.argv[3]
entries, seen = [], set()
for entry in json.load(open(os.path.join(build, 'compile_commands.json'))):
    batch = entry['file']
    sources = [entry['file']]
    command = entry['command']
    if '/unity' in batch and os.path.exists(batch):
        sources = [os.path.join(top, m.group(1)) for m in re.finditer(r'#include "([^"]+\.cpp)"', open(batch).read())]
    for source in sources:
        if source in seen:
            continue
        seen.add(source)
        entries.append({'directory': entry['directory'], 'file': source, 'command': command.replace(batch, source)})
os.makedirs(out, exist_ok=True)
json.dump(entries, open(os.path.join(out, 'compile_commands.json'), 'w'))
