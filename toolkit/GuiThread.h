#pragma once

#include <functional>

class QObject;

namespace toolkit {

bool isGuiThread();

// Queues `fn` to run on the GUI thread and returns at once; a worker never waits for the GUI.
// With a `context`, the call is dropped if that object is destroyed before it runs.
void postToGui(std::function<void()> fn);
void postToGui(QObject* context, std::function<void()> fn);

} // namespace toolkit
