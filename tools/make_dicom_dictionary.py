#!/usr/bin/env python3
"""Generate workbench/series/dicom_dictionary_table.inc, the rows of DicomDictionary.

Tags, VRs and the edition come from DCMTK's dicom.dic (Debian libdcmtk17). That file names
elements by keyword only, so the English names are taken, by keyword, from the dictionary that
Debian's python3-pydicom ships (read as text, not imported); its repeater table also tells which
of DCMTK's concrete tags stand for a repeating family such as (0028,04x0).

A few retired elements have neither name nor keyword in the standard, and dicom.dic, which is
keyed by keyword, leaves them out. Their tags and VRs come from pydicom's table instead: a reader
of an implicit-VR file needs the VR of every element the standard lists.

Rows keep the standard's order: by tag, an "x" digit sorting after every hex digit, so that
(0028,04x0) follows (0028,0404) and (7Fxx,0010) follows (7FE0,0040). A repeating family is
stored once with its "x" digits as 0.

Usage: tools/make_dicom_dictionary.py [--dic PATH] [--names PATH] [--out PATH]
"""

import argparse
import ast
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Entries of the standard's data dictionary (PS3.6), retired ones included. DICONDE and DICOS
# entries marked DICOM are part of PS3.6 too; group 0000 is PS3.7's command set, not PS3.6.
KEPT_VERSIONS = {"DICOM", "DICOM/retired", "DICOM/DICONDE", "DICOM/DICOS"}

# DCMTK's pseudo-VRs for entries with alternatives: the first alternative is kept.
VR_MAP = {
    "ox": "OB",  # OB or OW
    "px": "OB",  # Pixel Data, OB or OW
    "xs": "US",  # US or SS
    "lt": "US",  # US or OW (LUT data)
    "up": "UL",  # directory offsets
    "na": "OB",  # item and delimiter tags have none
}

# Elements newer than the names file (PS3.6 2022b additions), named as in the standard.
NEWER_NAMES = {
    "CurrentFrameFunctionalGroupsSequence": "Current Frame Functional Groups Sequence",
    "AcquisitionUID": "Acquisition UID",
    "PyramidUID": "Pyramid UID",
    "PyramidDescription": "Pyramid Description",
    "PyramidLabel": "Pyramid Label",
}

# What the rows of elements the standard leaves unnamed show as their name.
UNNAMED = "Retired-blank"

# The only group length besides (0002,0000) that the workbench lists by name.
EXTRA_ROWS = [("0008", "0000", "UL", "Group Length")]


def parse_names(path):
    """From pydicom's generated dictionary: keyword -> (name, mask or None), and the rows
    (group, element, VR, name) of the elements that have no keyword."""
    text = Path(path).read_text(encoding="utf-8")
    names = {}
    unnamed = []
    for match in re.finditer(r"^(\w+): Dict\[[^\n]*\] = (\{.*?^\})", text, re.M | re.S):
        table = ast.literal_eval(match.group(2))
        repeaters = match.group(1) == "RepeatersDictionary"
        for tag, (vr, _vm, name, _retired, keyword) in table.items():
            if keyword:
                names[keyword] = (name, tag.upper() if repeaters else None)
            elif repeaters:
                sys.exit(f"{path}: repeating family {tag} without a keyword")
            else:
                unnamed.append((f"{tag >> 16:04X}", f"{tag & 0xFFFF:04X}", vr, UNNAMED))
    if not names:
        sys.exit(f"{path}: no dictionary found")
    for keyword, name in NEWER_NAMES.items():
        names.setdefault(keyword, (name, None))
    return names, unnamed


def range_pattern(text):
    """'5000-50FF' -> '50XX' (differing digits become X); '0010' stays."""
    parts = text.split("-")
    lo, hi = parts[0].upper(), parts[-1].upper()
    return "".join(a if a == b else "X" for a, b in zip(lo, hi))


def mask_matches(mask, tag):
    return all(m == "X" or m == t for m, t in zip(mask, tag))


def parse_dic(path, names):
    edition = None
    rows = []
    missing = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            found = re.search(r"PS ?3\.6-(\d{4}[a-z]?)", line)
            if found and edition is None:
                edition = found.group(1)
            continue
        if not line.strip():
            continue
        tag, vr, keyword, _vm, version = line.split("\t")
        if version not in KEPT_VERSIONS:
            continue
        group_text, element_text = tag.strip("()").split(",")
        group, element = range_pattern(group_text), range_pattern(element_text)
        if group == "0000":
            continue
        keyword = keyword.removeprefix("RETIRED_")
        if keyword not in names:
            missing.append(f"{tag} {keyword}")
            continue
        name, mask = names[keyword]
        if mask is not None:
            # DCMTK writes some families as one concrete tag; pydicom's mask is the family.
            if not mask_matches(mask, group + element):
                sys.exit(f"{tag} {keyword}: family {mask} does not match")
            group, element = mask[:4], mask[4:]
        rows.append((group, element, VR_MAP.get(vr, vr), name))
    if missing:
        sys.exit("no English name for:\n  " + "\n  ".join(missing))
    if edition is None:
        sys.exit(f"{path}: edition not stated")
    return edition, rows


def order_key(row):
    return tuple(16 if c == "X" else int(c, 16) for c in row[0] + row[1])


def c_string(text):
    if not text.isascii() or '"' in text or "\\" in text:
        sys.exit(f"unexpected name {text!r}")
    return f'"{text}"'


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dic", default="/usr/share/libdcmtk17/dicom.dic")
    parser.add_argument("--names", default="/usr/lib/python3/dist-packages/pydicom/_dicom_dict.py")
    parser.add_argument("--out", default=str(ROOT / "workbench/series/dicom_dictionary_table.inc"))
    args = parser.parse_args()

    names, unnamed = parse_names(args.names)
    edition, rows = parse_dic(args.dic, names)
    rows.extend(unnamed)
    rows.extend(EXTRA_ROWS)
    rows.sort(key=order_key)
    seen = set()
    for row in rows:
        if (row[0], row[1]) in seen:
            sys.exit(f"duplicate tag ({row[0]},{row[1]})")
        seen.add((row[0], row[1]))
        if len(row[2]) != 2 or not row[2].isupper():
            sys.exit(f"({row[0]},{row[1]}): bad VR {row[2]}")

    out = [
        "// Generated by tools/make_dicom_dictionary.py; do not edit.",
        f"// DICOM PS3.6 {edition} data dictionary (DCMTK dicom.dic); English names by keyword",
        f"// from python3-pydicom's dictionary, which also gives the elements left unnamed ({UNNAMED}).",
        f"// {len(rows)} rows: group, element, VR, name, index.",
    ]
    for index, (group, element, vr, name) in enumerate(rows):
        out.append(f"{{0x{group.replace('X', '0')}, 0x{element.replace('X', '0')}, "
                   f"\"{vr}\", {c_string(name)}, {index}}},")
    Path(args.out).write_text("\n".join(out) + "\n", encoding="utf-8")
    print(f"{args.out}: {len(rows)} rows, edition {edition}")


if __name__ == "__main__":
    main()
