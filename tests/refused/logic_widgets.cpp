// Compiled with the include roots of the main window's logic: its own headers are found, a
// widget header is not.
#include "forms/demo/logic/statusline.h"

#include <QWidget>
