#!/usr/bin/python3
# Plays a terminal's output (standard input, bytes) on pyte's emulated
# screen of ROWS x COLUMNS and prints the screen: each row without its
# trailing blanks, then "cursor ROW COLUMN". pyte, like xterm, never moves
# back over a line wrap with a backspace. Each further OFFSET:COLUMNS makes
# the screen that wide once the output up to byte OFFSET is played (like
# xterm, pyte cuts the rows and does not wrap them again).
import sys

import pyte

rows, columns = int(sys.argv[1]), int(sys.argv[2])
screen = pyte.Screen(columns, rows)
stream = pyte.ByteStream(screen)
output = sys.stdin.buffer.read()
played = 0
for change in sys.argv[3:]:
    offset, width = (int(part) for part in change.split(":"))
    stream.feed(output[played:offset])
    played = offset
    screen.resize(rows, width)
stream.feed(output[played:])
for line in screen.display:
    print(line.rstrip())
print("cursor", screen.cursor.y, screen.cursor.x)
