# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks that play the show in a terminal on a virtual X
# server of 1280 x 800.
#
#   start_x_server WORK              the server (xvfb_pid), DISPLAY set to it
#   start_x_terminal TERMINAL CMD    kitty (1280 x 800, its graphics protocol)
#                                    or xterm as a VT340 with 256 colour
#                                    registers (160 x 50 cells, sixel) running
#                                    CMD (terminal_pid)

start_x_server() {
  exec 3>"$1/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$1/display" ] && break; sleep 0.05; done
  DISPLAY=":$(head -n1 "$1/display")"
  export DISPLAY
}

start_x_terminal() {
  if [ "$1" = kitty ]; then
    LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o initial_window_width=1280 \
      -o initial_window_height=800 -o remember_window_size=no sh -c "$2" &
  else
    xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -geometry 160x50+0+0 -e sh -c "$2" &
  fi
  terminal_pid=$!
}
