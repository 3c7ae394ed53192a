#include "forms/demo/demo.h"
