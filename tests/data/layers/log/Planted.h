#pragma once

// Planted for the layer check: the log may not know the window.
#include "ui/LogPanel.h"
#include "platform/FileOperations.h"
