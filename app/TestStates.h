#pragma once

// For the end-to-end tests, which drive the real program from outside: with PICTAVO_TEST_STATES
// set in the environment (only the tests set it), every change of what a person would wait
// for before the next key or click is written to standard error, one line each, so that a
// test waits for that line instead of for a while:
//   pictavo-state: shown CLASS NAME      a window, dialog, menu or list came up
//   pictavo-state: hidden CLASS NAME     it went away
//   pictavo-state: active CLASS NAME     a window took the keyboard
//   pictavo-state: inactive CLASS NAME   it gave it up
//   pictavo-state: enabled QAction NAME  a command became available
//   pictavo-state: disabled QAction NAME it was no longer available
// NAME is the object's name, or "-" for one without a name. Without the variable nothing is
// installed and nothing is written.
void ReportStatesForTests();
