# The 0 to 360 picture in gnuplot, drawn as sinkos draws it on a 640 x 480
# screen: black background, the two axes (the x axis along row 329 from
# column 40 to the right edge, the y axis along column 50 from the top to row
# 339), the sine as a white line and the cosine as red dots at 500 samples in
# the box of columns 51 to 550 and rows 229 to 429, and nothing else (no
# border, tics or key), so that both do the same work. compare.sh sets the
# terminal and the output before loading this file. Screen coordinates run
# from 0 to 1 over pixels 0 to 639 (x) and 479 to 0 (y).
unset border
unset tics
unset key
set angles degrees
set samples 500
set xrange [0:360]
set yrange [-1:1]
set lmargin at screen 50.0/639
set rmargin at screen 550.0/639
set tmargin at screen (479.0-229)/479
set bmargin at screen (479.0-429)/479
set arrow 1 from screen 40.0/639, (479.0-329)/479 to screen 1, (479.0-329)/479 nohead linecolor rgb '#FFFFFF'
set arrow 2 from screen 50.0/639, 1 to screen 50.0/639, (479.0-339)/479 nohead linecolor rgb '#FFFFFF'
plot sin(x) with lines linecolor rgb '#FFFFFF', cos(x) with dots linecolor rgb '#AA0000'
