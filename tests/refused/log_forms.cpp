// Compiled with the include roots of the session log: its own headers are found, a form's
// header is not.
#include "log/sessionlog.h"

#include "forms/demo/demo.h"
