/*
 * Sets SIGPIPE to be ignored for the whole process, every thread included.
 */
#include "app/brokenpipe.h"

#include <csignal>

void ignoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}
