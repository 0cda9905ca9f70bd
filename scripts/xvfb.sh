#!/usr/bin/env bash
# Sourced: starts a private Xvfb display (unless one is already set) with Mesa's software
# OpenGL, and OpenAL Soft's null backend, for the tests that need a window or sound.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # Xvfb takes a free display number itself and writes it once it accepts connections: two
  # runs started at the same moment cannot pick the same one.
  # -noreset: by default an X server resets whenever its last client leaves, and a client
  # connecting meanwhile is dropped (SDL then finds no video device). Tests run side by side
  # come and go all the time; a test process that happened to connect as another one closed the
  # last connection failed its start.
  qln_xvfb_display=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$qln_xvfb_display" >/dev/null 2>&1 &
  QLN_XVFB_PID=$!
  # A loaded machine may take a while to start it: up to a minute, while it runs.
  for _ in $(seq 600); do
    [ -s "$qln_xvfb_display" ] && break
    kill -0 "$QLN_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$qln_xvfb_display" ]; then
    rm -f "$qln_xvfb_display"
    kill "$QLN_XVFB_PID" 2>/dev/null || true
    unset qln_xvfb_display QLN_XVFB_PID
    echo "xvfb.sh: Xvfb did not start: no display for the tests that need one" >&2
    return 1
  fi
  export DISPLAY=":$(tr -dc '0-9' < "$qln_xvfb_display")"
  rm -f "$qln_xvfb_display"
  unset qln_xvfb_display
  trap 'kill $QLN_XVFB_PID 2>/dev/null || true' EXIT
fi
export LIBGL_ALWAYS_SOFTWARE=1
# llvmpipe rasterises on the drawing thread: no driver threads of its own, which the thread
# sanitizer cannot see into.
export LP_NUM_THREADS=0
export ALSOFT_DRIVERS=null
# A fatal error's message box would wait for a click nobody makes.
export QUILLON_NO_MESSAGE_BOX=1
