#!/usr/bin/python3
# Plays a terminal's output (standard input, bytes) on pyte's emulated
# screen of ROWS x COLUMNS and prints the screen: each row without its
# trailing blanks, then "cursor ROW COLUMN". pyte, like xterm, never moves
# back over a line wrap with a backspace.
import sys

import pyte

rows, columns = int(sys.argv[1]), int(sys.argv[2])
screen = pyte.Screen(columns, rows)
stream = pyte.ByteStream(screen)
stream.feed(sys.stdin.buffer.read())
for line in screen.display:
    print(line.rstrip())
print("cursor", screen.cursor.y, screen.cursor.x)
