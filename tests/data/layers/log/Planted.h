#pragma once

// Planted for the layer check: the log may not know the window.
#include "platform/FileOperations.h"
#include "ui/LogPanel.h"
