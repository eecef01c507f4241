// Planted for the layer check: watchers on one level know nothing of each other.
#include "process/ProcessWatcher.h"
#include "watch/DirectoryWatcher.h"
