#!/usr/bin/env python3
"""Writes the long seeds of every target's corpus: inputs of about 140000 bytes, lines
that straddle the line reader's 64 KiB block, and lines of 4095 and 4096 bytes (the
longest line the catalogues take, and one byte more); the line readers' corpora also get
lines of 4094, 4095, 4096 and 65536 bytes between records, and one of 130000 bytes. Run
from the repository's root."""
import os

BLOCK = 64 * 1024
TOTAL = 139000


def lines(record, total, first=0):
    """Lines of `record`, the first padded to `first` bytes, up to `total` bytes."""
    out = b""
    if first:
        out = (record * (first // len(record) + 1))[: first - 1] + b"\n"
    while len(out) < total:
        out += record + b"\n"
    return out[:total]


def straddle(record):
    # One line from just before the block's end to just after it.
    return lines(record, BLOCK + 4000, first=BLOCK - 50)


def long_lines(record):
    pad = (record * (4096 // len(record) + 1))
    return record + b"\n" + pad[:4095] + b"\n" + pad[:4096] + b"\n" + record + b"\n"


def write(target, name, data):
    folder = os.path.join("fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def text_seeds(target, record, prefix=b"", suffix=b""):
    write(target, "long-straddle", prefix + straddle(record) + suffix)
    write(target, "long-4095-4096", prefix + long_lines(record) + suffix)
    write(target, "long-max", prefix + lines(record, TOTAL) + suffix)


def between_long_lines(record, lengths):
    """Lines of `record` before and after a line of each of the lengths."""
    out = record + b"\n"
    for length in lengths:
        out += (record * (length // len(record) + 1))[:length] + b"\n" + record + b"\n"
    return out


def line_seeds(target, record, prefix=b"", suffix=b""):
    # The seeds of a line reader: nothing after a long line may be lost or taken for the end.
    text_seeds(target, record, prefix, suffix)
    write(target, "long-lines", prefix + between_long_lines(record, [4094, 4095, 4096, 65536]) + suffix)
    write(target, "long-one-line", prefix + between_long_lines(record, [130000]) + suffix)


RECORD = b"1|2020|Modello 730|http://downloads.example/zk/2020/|730.jar|"
line_seeds("fuzz_piped_records", RECORD)
line_seeds("fuzz_catalogues", b"730|2020|Modello 730|730.jar;common.jar|1|730Dgn|730Wri|1.6.0_20|")
line_seeds("fuzz_result_file", b"<OPERATION-RESULT CODE=\"404\">Not Found</OPERATION-RESULT>")
line_seeds("fuzz_key_value", b"PATH=/opt/host/bin", prefix=b"\x01\x05")
# The key set ("A") stands once, after lines too long to be entries.
write("fuzz_key_value", "long-before-the-key",
      b"\x00\x05C=1\n" + b"x" * 256 + b"\nB=2\n" + b"y=" * 40000 + b"\nA=3\nD=4\n")
line_seeds("fuzz_line_reader", b"2.0.1 \x00\r\tline")
line_seeds("fuzz_local_users", b"judged:x:65534:65534::/nonexistent:/usr/sbin/nologin")
text_seeds("fuzz_text_operations", b"a/b/c.txt ab", suffix=b"\x00ab\x00xyz")
text_seeds("fuzz_java_arguments", b'-cp "a b.jar" -Dx="y z" Main')
line_seeds("fuzz_java_log", b"\tat it.example.Engine.run(Engine.java:42)")
text_seeds("fuzz_json_writer", b"C:\\\\Programmi\\\\Host \xe8 \xc3\xa8 \"q\"\t", suffix=b"\x03")
# Catalogue lines of 4095 and 4096 bytes: "0|year|title|prefix|name|" with a long name,
# the fields of any bytes (the last byte 0).
for length in (4095, 4096):
    name = b"n" * (length - 20)
    write("fuzz_carrier_request", "long-%d" % length, b"2020\\|T\\|http://h/\\|" + name + b"\\|10000\\|r.txt\x00")
write("fuzz_carrier_request", "long-max",
      b"2020\\|" + b"t" * 30000 + b"\\|http://h/\\|" + b"n" * 39000 + b"\\|" + b"9" * 35000 + b"\\|r.txt" + b"x" * 30000 + b"\x00")
text_seeds("fuzz_command_line", b".quorvane-4242-0123456789abcdef.part dir/esito12.txt", suffix=b"\x00\x05")
