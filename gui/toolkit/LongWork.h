#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs work on a worker thread while the window's thread keeps every window painted, and
// returns when the work has ended; an exception of the work comes out here. Meanwhile the
// busy cursor shows and the windows take no input; a request to close a window is kept and
// made again once the work has ended. Work that lasts longer than the progress
// delay gets a modal progress dialog with a Cancel button; it follows the worker thread's
// TWork (base/Work.h), which the readers, writers and picture operations report to. Cancel
// marks the TWork cancelled; the work stops at its next check with TWorkCancelled, which then
// comes out of here once the work has ended, and the command leaves everything as it was.
// Work that had passed its last check (a save that has renamed its file) ends normally.
//
// The work must touch nothing of the windows: it reads what it was given and writes into
// objects of its own, which the caller puts in place once this returns.
void RunLongWork(QWidget* owner, const QString& label, const std::function<void()>& work);

// How long work runs before its progress dialog comes up: 500 ms. Tests set it to 0.
int ProgressDelay();
void SetProgressDelay(int milliseconds);

// For tests: runs on the worker thread just before each piece of work (none when empty), so
// a test can hold the work back until it has pressed Cancel.
void SetWorkGate(std::function<void()> gate);
