#!/usr/bin/env bash
# Sourced: starts a private Xvfb display (unless one is already set) with Mesa's software
# OpenGL, and OpenAL Soft's null backend, for the tests that need a window or sound.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 130); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    QLN_XVFB_PID=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    trap 'kill $QLN_XVFB_PID 2>/dev/null || true' EXIT
    break
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
# llvmpipe rasterises on the drawing thread: no driver threads of its own, which the thread
# sanitizer cannot see into.
export LP_NUM_THREADS=0
export ALSOFT_DRIVERS=null
# A fatal error's message box would wait for a click nobody makes.
export QUILLON_NO_MESSAGE_BOX=1
