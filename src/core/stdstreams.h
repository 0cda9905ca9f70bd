#pragma once

#include <string_view>

// The process's standard streams, made safe to write whatever they lead to: a descriptor closed
// at launch, a pipe whose reader has gone, a full disk.
namespace stdstreams {

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that the first file or
// socket the process opens does not become its standard input, output or error (and log lines
// are not written into the display's connection).
void openClosedDescriptors();

// A write to a pipe or socket whose reader has gone fails with EPIPE instead of ending the
// process. SIGPIPE is caught by a handler that does nothing, not set to SIG_IGN: for the process
// the two are the same, but exec resets a caught signal to its default action and keeps an
// ignored one ignored, so every program the process starts, through a shell too, gets the
// default action back.
void surviveClosedReaders();

// Both, first thing in main: before any thread starts and before anything opens a file.
void prepareProcess();

// Writes all of the text to the descriptor (a standard stream or any other), going on after
// partial writes and interruptions. 0, or the errno of the write that failed. Never throws, and
// once surviveClosedReaders has run never ends the process; async-signal-safe.
int writeAll(int fd, std::string_view text);

// The text and a line end, in one write where the descriptor takes it whole.
int writeLine(int fd, std::string_view text);

} // namespace stdstreams
