#!/bin/sh
# Runs a test program on an X display of its own with the openbox window manager, so that its
# windows get real frames: xvfb-run gives the display, openbox runs beside the program and is
# stopped when it ends. The program starts once openbox has announced itself on the display
# (at most 20 s; a program that needs frames checks them itself).
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    i=$((i + 1))
    [ $i -ge 200 ] && break
    sleep 0.1
done
"$@"
rc=$?
kill $wm 2>/dev/null
exit $rc' sh "$@"
