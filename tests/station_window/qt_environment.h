#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <functional>

namespace orvan::testing {

// One QApplication for the test program, made before the first test and
// removed after the last.
QApplication& TestApplication();

// Runs the event loop until done() or the deadline; true when done() was met.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

}  // namespace orvan::testing
